// caller_gl.cpp: the entry points and the framebuffer of an instance's
// draws into the caller's context.
#include "library/egl/caller_gl.h"

#include <GL/glext.h>

#include <new>

namespace libraryPlatform {

const libraryGl::Functions* CallerGl::functions(libraryGl::Loader loader, void* context, uint32_t serial,
                                                std::string* error) {
  // The system's entry points leave loaded_ alone; it serves only callers with a loader of their
  // own.
  if (loader == nullptr) return libraryGl::systemGl(error);
  if (loaded_ == nullptr || loadedSerial_ != serial) {
    // The table is allocated once and refilled in place for a new serial, so a pointer returned
    // earlier then shows the new entry points.
    if (loaded_ == nullptr) loaded_.reset(new (std::nothrow) libraryGl::Functions());
    if (loaded_ == nullptr) {
      *error = "no memory for the GL entry points";
      return nullptr;
    }
    loadError_.clear();
    // A failure is remembered like a success: until the serial changes, later calls return the
    // same error without asking the loader again.
    loadedOk_ = libraryGl::loaderGl(loader, context, loaded_.get(), &loadError_);
    loadedSerial_ = serial;
  }
  if (!loadedOk_) *error = loadError_;
  return loadedOk_ ? loaded_.get() : nullptr;
}

bool CallerGl::bind(const libraryGl::Functions& gl, int width, int height, std::string* error) {
  if (!hasSize(width, height)) {
    // The old objects must be deleted before glGen overwrites their names, or they would stay in
    // the caller's context with nothing left to delete them by.
    if (kept()) drop(gl);
    gl.glGenFramebuffers(1, &framebuffer_);
    gl.glGenRenderbuffers(1, &colour_);
    gl.glGenRenderbuffers(1, &depth_);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    width_ = width;
    height_ = height;
    // The new storage has no defined content, so no earlier picture may be taken as still there.
    picture = kNoPicture;
  }
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
  // Checked on every bind, including one that reuses the buffers.
  if (gl.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
  *error = "OpenGL cannot make a framebuffer of " + std::to_string(width) + "x" + std::to_string(height) +
           " in the caller's context (too large for it, or out of memory)";
  drop(gl);
  return false;
}

void CallerGl::copy(const libraryGl::Functions& gl, GLuint into, int x, int y) {
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
  gl.table.glDisable(GL_SCISSOR_TEST);
  // With only alpha writable, the clear makes the picture opaque and keeps its colours: a pixel
  // (10, 20, 30, 0) becomes (10, 20, 30, 255). This happens in the instance's own framebuffer,
  // before the copy.
  gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  gl.table.glClearColor(0, 0, 0, 1);
  gl.table.glClear(GL_COLOR_BUFFER_BIT);
  gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  blit(gl, into, x, y);
}

void CallerGl::blit(const libraryGl::Functions& gl, GLuint into, int x, int y) {
  // A copy passes the scissor test and sRGB encoding, nothing else of the
  // fragment stages: both off (the caller's state puts them back).
  gl.table.glDisable(GL_SCISSOR_TEST);
  gl.table.glDisable(GL_FRAMEBUFFER_SRGB);
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, into);
  // Source and destination have the same size, so nothing is scaled: 640x480 at (10, 20) fills up
  // to (650, 500).
  gl.glBlitFramebuffer(0, 0, width_, height_, x, y, x + width_, y + height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void CallerGl::drop(const libraryGl::Functions& gl) {
  if (framebuffer_ != 0) gl.glDeleteFramebuffers(1, &framebuffer_);
  const GLuint buffers[2] = {colour_, depth_};
  // Both renderbuffers are made together in bind, so testing one name covers the pair.
  if (colour_ != 0) gl.glDeleteRenderbuffers(2, buffers);
  forget();
}

}  // namespace libraryPlatform
