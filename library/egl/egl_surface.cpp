// egl_surface.cpp: EGL surfaceless display, contexts and framebuffers.
#include "library/egl/egl_surface.h"

#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace eglSurface {

namespace {

// EGL_NO_DISPLAY means not opened. The failure paths in openDisplay put it back, so a later call
// starts again from the beginning.
EGLDisplay display = EGL_NO_DISPLAY;
// Means something only while display is set: closeDisplay leaves the old value here, and notForked
// looks at display first.
pid_t displayProcess = 0;  // the process that opened it
std::mutex contextLock;  // EGL context creation, one at a time

// GL entry points beyond the call list that the framebuffer needs.
using GenFn = void(GLAPIENTRY*)(GLsizei, GLuint*);
using BindFn = void(GLAPIENTRY*)(GLenum, GLuint);
using StorageFn = void(GLAPIENTRY*)(GLenum, GLenum, GLsizei, GLsizei);
using AttachFn = void(GLAPIENTRY*)(GLenum, GLenum, GLenum, GLuint);
using StatusFn = GLenum(GLAPIENTRY*)(GLenum);
using DeleteFn = void(GLAPIENTRY*)(GLsizei, const GLuint*);
using ReadFn = void(GLAPIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
using StoreFn = void(GLAPIENTRY*)(GLenum, GLint);
using FinishFn = void(GLAPIENTRY*)(void);
using StringFn = const GLubyte*(GLAPIENTRY*)(GLenum);

// Gives null when EGL does not know the name, so callers test the result. A pointer that is not
// null does not prove that the current context supports the call, which is why the framebuffer's
// status is checked as well.
template <typename F>
F lookUp(const char* name) {
  return reinterpret_cast<F>(eglGetProcAddress(name));
}

constexpr GLenum kFramebuffer = 0x8D40, kRenderbuffer = 0x8D41, kColourAttachment = 0x8CE0,
                 kDepthAttachment = 0x8D00, kComplete = 0x8CD5, kRgba8 = 0x8058, kDepth16 = 0x81A5;

}  // namespace

// Passes while no display is open, so a child forked before openDisplay can still open one of its
// own.
bool notForked(std::string* error) {
  if (display == EGL_NO_DISPLAY || displayProcess == getpid()) return true;
  // Mesa's threads stayed in the parent: its display would hang here.
  *error = "this process was forked from one that had started OpenGL: offscreen drawing works only in that one";
  return false;
}

// Calls after a success return true at once. The fork check has to come before that shortcut: a
// forked child inherits a display that is set and would otherwise be told that it is usable.
bool openDisplay(std::string* error) {
  if (!notForked(error)) return false;
  if (display != EGL_NO_DISPLAY) return true;
  // Asked without a display, this lists what EGL itself can do. The answer is null where EGL has
  // no such client list, and strstr must not be given that.
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (clientExtensions == nullptr || std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless") == nullptr) {
    *error = "no headless EGL: this EGL has no surfaceless platform (install Mesa's EGL, libegl-mesa0)";
    return false;
  }
  display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    display = EGL_NO_DISPLAY;
    *error = "no EGL device: Mesa's surfaceless EGL would not start (install libegl-mesa0 and libgl1-mesa-dri)";
    return false;
  }
  // Context::open makes its context current with no draw or read surface, which EGL refuses
  // without this extension.
  const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
  if (extensions == nullptr || std::strstr(extensions, "EGL_KHR_surfaceless_context") == nullptr) {
    eglTerminate(display);
    display = EGL_NO_DISPLAY;
    *error = "no EGL device that draws without a window (EGL_KHR_surfaceless_context is missing)";
    return false;
  }
  // Only a test for desktop OpenGL here. The bound API belongs to the calling thread, so
  // Context::open binds it again on whichever thread it runs.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    eglTerminate(display);
    display = EGL_NO_DISPLAY;
    *error = "the EGL driver has no desktop OpenGL (only OpenGL ES)";
    return false;
  }
  displayProcess = getpid();
  return true;
}

// Contexts must be closed first, since Context::close still passes display to EGL.
// eglReleaseThread frees the EGL state of the calling thread alone. Afterwards openDisplay can
// open the display anew.
void closeDisplay() {
  if (display == EGL_NO_DISPLAY) return;
  eglTerminate(display);
  eglReleaseThread();
  display = EGL_NO_DISPLAY;
}

// GL_RENDERER can only be read with a context current, so a 16 x 16 one is opened for the
// question. The name is copied into the returned string before the probe's destructor closes that
// context, which leaves the calling thread with none current. The display must be open already.
std::string rendererName() {
  std::string error;
  Context probe;
  if (!probe.open(16, 16, &error)) return "unknown";
  auto getString = lookUp<StringFn>("glGetString");
  const GLubyte* name = getString ? getString(GL_RENDERER) : nullptr;
  return name ? reinterpret_cast<const char*>(name) : "unknown";
}

Context::~Context() { close(); }

// Works in order: config, context, entry points, framebuffer, read buffer. A failure after the
// context is current leaves context_ set and the objects made so far recorded, so close() or the
// destructor still frees them. The lock is held throughout, so nothing in here may call close(),
// which takes the same non-recursive lock.
bool Context::open(int width, int height, std::string* error) {
  std::lock_guard<std::mutex> hold(contextLock);
  // The frame lives in a framebuffer object, so any desktop GL configuration will do.
  const EGLint configWanted[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint found = 0;
  // eglChooseConfig can succeed with no match, so found is tested too. Without a match, a context
  // can still be made with no config where the driver has the extension for it, because no EGL
  // surface is ever drawn to.
  if (!eglChooseConfig(display, configWanted, &config, 1, &found) || found < 1) {
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (extensions == nullptr || std::strstr(extensions, "EGL_KHR_no_config_context") == nullptr) {
      *error = "the EGL device has no desktop OpenGL configuration";
      return false;
    }
    config = EGL_NO_CONFIG_KHR;
  }
  eglBindAPI(EGL_OPENGL_API);
  // The call list holds fixed-function calls such as glMatrixMode and glFogf, which a core profile
  // does not have.
  const EGLint contextWanted[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                  EGL_NONE};
  context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, contextWanted);
  if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
    context_ = nullptr;
    *error = "the EGL driver would not make a desktop OpenGL compatibility context";
    return false;
  }
// The call list is expanded twice: this pass fills each entry of table_, and the next returns
// false at the first null one, naming it.
#define EGL_SURFACE_LOOKUP(ret, name, kind, params, args) \
  table_.name = reinterpret_cast<ret(GLAPIENTRY*) params>(eglGetProcAddress(#name));
  CORVELLE_GL_CALLS(EGL_SURFACE_LOOKUP)
#undef EGL_SURFACE_LOOKUP
#define EGL_SURFACE_CHECK(ret, name, kind, params, args) \
  if (table_.name == nullptr) {                          \
    *error = "the OpenGL driver lacks " #name;           \
    return false;                                        \
  }
  CORVELLE_GL_CALLS(EGL_SURFACE_CHECK)
#undef EGL_SURFACE_CHECK
  auto gen = lookUp<GenFn>("glGenFramebuffers");
  auto bind = lookUp<BindFn>("glBindFramebuffer");
  auto genRender = lookUp<GenFn>("glGenRenderbuffers");
  auto bindRender = lookUp<BindFn>("glBindRenderbuffer");
  auto storage = lookUp<StorageFn>("glRenderbufferStorage");
  auto attach = lookUp<AttachFn>("glFramebufferRenderbuffer");
  auto status = lookUp<StatusFn>("glCheckFramebufferStatus");
  if (!gen || !bind || !genRender || !bindRender || !storage || !attach || !status) {
    *error = "the OpenGL driver has no framebuffer objects";
    return false;
  }
  gen(1, &framebuffer_);
  // Stays bound for drawing and reading once open returns, so a replay draws into it and readRgb
  // reads from it without binding anything.
  bind(kFramebuffer, framebuffer_);
  genRender(1, &colour_);
  bindRender(kRenderbuffer, colour_);
  storage(kRenderbuffer, kRgba8, width, height);
  attach(kFramebuffer, kColourAttachment, kRenderbuffer, colour_);
  genRender(1, &depth_);
  bindRender(kRenderbuffer, depth_);
  storage(kRenderbuffer, kDepth16, width, height);
  attach(kFramebuffer, kDepthAttachment, kRenderbuffer, depth_);
  // A renderbuffer whose storage could not be made leaves the framebuffer incomplete, so this one
  // test covers both the colour and the depth allocation.
  if (status(kFramebuffer) != kComplete) {
    *error = "the OpenGL driver cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
             " framebuffer (too large for it, or out of memory)";
    return false;
  }
  flush_ = lookUp<FinishFn>("glFlush");
  auto store = lookUp<StoreFn>("glPixelStorei");
  if (store) store(GL_PACK_ALIGNMENT, 1);
  width_ = width;
  height_ = height;
  // The cast comes first so that the product is computed as size_t: 32768 x 32768 x 4 is
  // 4294967296, more than a 32-bit int holds.
  rgba_ = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * height * 4));
  if (rgba_ == nullptr) {
    *error = "out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " frame";
    return false;
  }
  return true;
}

// Must run on the thread where this context is current, after open has succeeded. The entry point
// is looked up at the first call and then shared by every Context.
void Context::readRgb(unsigned char* out) {
  static const ReadFn readPixels = lookUp<ReadFn>("glReadPixels");
  readPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba_);
  const size_t rowIn = static_cast<size_t>(width_) * 4, rowOut = static_cast<size_t>(width_) * 3;
  for (int y = 0; y < height_; ++y) {
    // GL gives the bottom row first, so rows are taken from the end: with height_ 4, output row 0
    // comes from input row 3 and output row 3 from input row 0. The inner loop drops each pixel's
    // alpha.
    const unsigned char* in = rgba_ + rowIn * static_cast<size_t>(height_ - 1 - y);
    unsigned char* o = out + rowOut * static_cast<size_t>(y);
    for (int x = 0; x < width_; ++x, in += 4, o += 3) {
      o[0] = in[0];
      o[1] = in[1];
      o[2] = in[2];
    }
  }
}

// Call it on the thread where the context is current: the deletions act on the current context. A
// second call returns at the first line, so an explicit close followed by the destructor is fine.
void Context::close() {
  if (context_ == nullptr) return;
  std::lock_guard<std::mutex> hold(contextLock);
  auto deleteFramebuffers = lookUp<DeleteFn>("glDeleteFramebuffers");
  auto deleteRenderbuffers = lookUp<DeleteFn>("glDeleteRenderbuffers");
  if (deleteFramebuffers && framebuffer_) deleteFramebuffers(1, &framebuffer_);
  if (deleteRenderbuffers && colour_) deleteRenderbuffers(1, &colour_);
  if (deleteRenderbuffers && depth_) deleteRenderbuffers(1, &depth_);
  // Released only after the GL objects are deleted, which needs it current, and before it is
  // destroyed, since EGL puts off destroying a context that is still current.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, context_);
  context_ = nullptr;
  std::free(rgba_);
  rgba_ = nullptr;
}

}  // namespace eglSurface
