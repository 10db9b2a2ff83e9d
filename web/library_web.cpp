// library_web.cpp: the library's draws in a browser: each frame the engine
// recorded (library/library_record) replayed through the WebGL 2 back end
// (web/webgl_table) after the state it starts from, into the page's canvas
// or into a framebuffer of the library's that is read back.
#include <GLES3/gl3.h>
#include <emscripten/html5.h>

#include <new>
#include <vector>

#include "library/errors.h"
#include "library/library_instance.h"
#include "library/read_back.h"
#include "library/library_record.h"
#include "web/corvelle_web.h"
#include "web/webgl_table.h"

using libraryErrors::fail;

namespace libraryPlatform {

// The offscreen framebuffer an instance draws into, in the page's context.
class Offscreen {
 public:
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;  // the context its objects belong to
  GLuint framebuffer = 0, colour = 0, depth = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> readBuffer;  // glReadPixels' rows, kept from frame to frame
};

namespace {

// The frame replayed on the current context's bound framebuffer.
corvelle_status replayFrame(corvelle_instance* instance, double seconds, int width, int height) {
  if (emscripten_webgl_get_current_context() == 0)
    return fail(CORVELLE_ERROR_NO_GL, "no WebGL 2 context is current (corvelle_web_context makes one)");
  glStream::Section before;
  glStream::Section& frame = instance->drawn;
  if (!libraryRecord::recordFrame(instance, seconds, width, height, &before, &frame)) return CORVELLE_ERROR_GL;
  const char* why = nullptr;
  if (!webGl::startFrame(&why)) return fail(CORVELLE_ERROR_GL, "%s", why);
  while (glGetError() != GL_NO_ERROR) {
  }
  glStream::replay(webGl::table(), before);
  glStream::replay(webGl::table(), frame);
  webGl::endFrame();
  return glGetError() == GL_NO_ERROR ? CORVELLE_OK
                                     : fail(CORVELLE_ERROR_GL, "WebGL raised an error while drawing the frame");
}

// Frees an offscreen framebuffer's objects (in its own context only).
void dropObjects(Offscreen* o) {
  if (o->framebuffer != 0 && o->context == emscripten_webgl_get_current_context()) {
    glDeleteFramebuffers(1, &o->framebuffer);
    glDeleteRenderbuffers(1, &o->colour);
    glDeleteRenderbuffers(1, &o->depth);
  }
  o->framebuffer = o->colour = o->depth = 0;
}

// The instance's framebuffer of width x height in the current context, bound.
bool bindOffscreen(corvelle_instance* instance, int width, int height) {
  if (instance->offscreen == nullptr) instance->offscreen = new (std::nothrow) Offscreen();
  Offscreen* o = instance->offscreen;
  if (o == nullptr) return false;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE current = emscripten_webgl_get_current_context();
  if (o->framebuffer == 0 || o->context != current || o->width != width || o->height != height) {
    dropObjects(o);
    o->context = current;
    o->width = width, o->height = height;
    glGenFramebuffers(1, &o->framebuffer);
    glGenRenderbuffers(1, &o->colour);
    glGenRenderbuffers(1, &o->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, o->colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, o->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, o->framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, o->colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, o->depth);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, o->framebuffer);
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// A frame drawn into the instance's framebuffer and read into `target`,
// rows from the top, alpha 255.
corvelle_status drawOffscreen(corvelle_instance* instance, double seconds, int width, int height,
                              const DrawTarget& target) {
  if (emscripten_webgl_get_current_context() == 0)
    return fail(CORVELLE_ERROR_NO_GL, "no WebGL 2 context is current (corvelle_web_context makes one)");
  if (!bindOffscreen(instance, width, height)) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return fail(CORVELLE_ERROR_NO_GL, "WebGL gave no framebuffer of %dx%d", width, height);
  }
  corvelle_status drawn = replayFrame(instance, seconds, width, height);
  if (drawn == CORVELLE_OK) {
    const bool read = readBack::readFrame(width, height, target.rgba, target.stride, &instance->offscreen->readBuffer,
                                          [&](uint8_t* frame) {
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame);
    });
    if (!read) drawn = fail(CORVELLE_ERROR_NO_MEMORY, "no memory to read the frame");
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return drawn;
}

}  // namespace

corvelle_status draw(corvelle_instance* instance, double seconds, int width, int height, const DrawTarget& target) {
  if (target.rgba != nullptr) return drawOffscreen(instance, seconds, width, height, target);
  if (target.rectangle) return fail(CORVELLE_ERROR_NO_GL, "the web build draws into the whole canvas only");
  return replayFrame(instance, seconds, width, height);
}

// The page keeps no frame to show again: a paced draw with no step due steps.
bool showAgain(corvelle_instance*, int, int, const DrawTarget&, corvelle_status*) { return false; }

corvelle_status releaseGl(corvelle_instance*) { return libraryErrors::ok(); }

void release(corvelle_instance* instance) {
  libraryRecord::stop(instance);
  if (instance->offscreen == nullptr) return;
  dropObjects(instance->offscreen);
  delete instance->offscreen;
  instance->offscreen = nullptr;
}

}  // namespace libraryPlatform

extern "C" corvelle_status corvelle_web_context(const char* selector) {
  if (selector == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the canvas selector is null");
  EmscriptenWebGLContextAttributes attributes;
  emscripten_webgl_init_context_attributes(&attributes);
  attributes.majorVersion = 2;
  attributes.minorVersion = 0;
  attributes.alpha = EM_FALSE;
  attributes.depth = EM_TRUE;
  attributes.stencil = EM_FALSE;
  attributes.antialias = EM_FALSE;
  attributes.premultipliedAlpha = EM_FALSE;
  attributes.preserveDrawingBuffer = EM_TRUE;
  const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context(selector, &attributes);
  if (context <= 0) return fail(CORVELLE_ERROR_NO_GL, "the browser gave no WebGL 2 context on %.64s", selector);
  if (emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS)
    return fail(CORVELLE_ERROR_NO_GL, "the WebGL 2 context on %.64s would not become current", selector);
  webGl::forgetContext();
  return libraryErrors::ok();
}
