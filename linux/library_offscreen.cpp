// library_offscreen.cpp: the instance's EGL context and its read-back.
#include "linux/library_offscreen.h"

#include <EGL/egl.h>

#include <mutex>

#include "library/read_back.h"

namespace libraryPlatform {

namespace {
std::mutex displayLock;  // the process's one EGL display is opened once
}  // namespace

// Runs on each way out of a draw, failed binds included. With no caller context there is no caller
// display to name either, so the offscreen context is released through its own display.
OffscreenBinding::~OffscreenBinding() {
  if (!saved_) return;
  if (context_ != EGL_NO_CONTEXT)
    eglMakeCurrent(display_, draw_, read_, context_);
  else if (offscreen_ != nullptr && offscreen_->eglContext != nullptr)
    eglMakeCurrent(offscreen_->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool OffscreenBinding::bind(Offscreen* offscreen, int width, int height, std::string* error) {
  display_ = eglGetCurrentDisplay();
  context_ = eglGetCurrentContext();
  draw_ = eglGetCurrentSurface(EGL_DRAW);
  read_ = eglGetCurrentSurface(EGL_READ);
  // Set before the first step that can fail, so the destructor puts the caller's context back even
  // when bind returns false.
  saved_ = true;
  offscreen_ = offscreen;
  {
    std::lock_guard<std::mutex> hold(displayLock);
    if (!eglSurface::openDisplay(error)) return false;
  }
  // A second 640x480 draw reuses the context; 640x481 rebuilds it.
  if (offscreen->eglContext == nullptr || offscreen->width != width || offscreen->height != height) {
    offscreen->context.close();
    // Cleared first: if open fails, the next bind sees null and builds again instead of making a
    // closed context current.
    offscreen->eglContext = nullptr;
    if (!offscreen->context.open(width, height, error)) {
      offscreen->context.close();
      return false;
    }
    // Relies on open leaving its new context current on this thread.
    offscreen->eglContext = eglGetCurrentContext();
    offscreen->eglDisplay = eglGetCurrentDisplay();
    offscreen->width = width;
    offscreen->height = height;
    return true;
  }
  if (!eglMakeCurrent(offscreen->eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, offscreen->eglContext)) {
    *error = "the library's offscreen context would not become current";
    return false;
  }
  return true;
}

// Needs a successful bind. False means only lack of memory; GL errors stay pending for the
// caller's takeErrors.
bool OffscreenBinding::read(const libraryGl::Functions& gl, uint8_t* rgba, size_t stride, std::string* error) {
  const int width = offscreen_->width, height = offscreen_->height;
  const bool read = readBack::readFrame(width, height, rgba, stride, [&](uint8_t* frame) {
    // The replayed frame may have left another alignment: at 8, a 3-pixel row of 12 bytes would be
    // padded to 16.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame);
  });
  if (!read) *error = "no memory to read the frame";
  return read;
}

}  // namespace libraryPlatform
