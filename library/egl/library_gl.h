// library_gl.h: the real GL the library replays its frames on: the entry
// points of the call list and those the library itself needs, looked up by
// name (never the program's own gl* symbols, which inside the library are
// the recorder's), the GL state a frame starts from, and the caller's state
// kept around a frame drawn in the caller's context.
#pragma once

#include <string>

#include "engine/gl_stream.h"

namespace libraryGl {

// The entry points beyond the call list (null where the GL lacks one of the
// optional ones: glUseProgram, glBlendEquation, glActiveTexture).
struct Functions {
  glStream::Table table;
#define LIBRARY_GL_EXTRAS(X)                                                           \
  X(const GLubyte*, glGetString, (GLenum))                                            \
  X(GLenum, glGetError, (void))                                                       \
  X(void, glGetIntegerv, (GLenum, GLint*))                                            \
  X(void, glGetFloatv, (GLenum, GLfloat*))                                            \
  X(GLboolean, glIsEnabled, (GLenum))                                                 \
  X(void, glPushAttrib, (GLbitfield))                                                 \
  X(void, glPopAttrib, (void))                                                        \
  X(void, glLoadMatrixf, (const GLfloat*))                                            \
  X(void, glDepthFunc, (GLenum))                                                      \
  X(void, glDepthMask, (GLboolean))                                                   \
  X(void, glColorMask, (GLboolean, GLboolean, GLboolean, GLboolean))                  \
  X(void, glShadeModel, (GLenum))                                                     \
  X(void, glFrontFace, (GLenum))                                                      \
  X(void, glClearDepth, (GLdouble))                                                   \
  X(void, glDepthRange, (GLdouble, GLdouble))                                         \
  X(void, glFogi, (GLenum, GLint))                                                    \
  X(void, glHint, (GLenum, GLenum))                                                   \
  X(void, glReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))      \
  X(void, glPixelStorei, (GLenum, GLint))
#define LIBRARY_GL_OPTIONAL(X)            \
  X(void, glUseProgram, (GLuint))         \
  X(void, glBlendEquation, (GLenum))      \
  X(void, glActiveTexture, (GLenum))
// Framebuffer objects (OpenGL 3.0, GL_ARB_framebuffer_object): all or none.
#define LIBRARY_GL_FRAMEBUFFER(X)                                                                  \
  X(void, glGenFramebuffers, (GLsizei, GLuint*))                                                 \
  X(void, glDeleteFramebuffers, (GLsizei, const GLuint*))                                        \
  X(void, glBindFramebuffer, (GLenum, GLuint))                                                   \
  X(GLenum, glCheckFramebufferStatus, (GLenum))                                                  \
  X(void, glGenRenderbuffers, (GLsizei, GLuint*))                                                \
  X(void, glDeleteRenderbuffers, (GLsizei, const GLuint*))                                       \
  X(void, glBindRenderbuffer, (GLenum, GLuint))                                                  \
  X(void, glRenderbufferStorage, (GLenum, GLenum, GLsizei, GLsizei))                             \
  X(void, glFramebufferRenderbuffer, (GLenum, GLenum, GLenum, GLuint))                           \
  X(void, glBlitFramebuffer, (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))
#define LIBRARY_GL_POINTER(ret, name, params) ret(GLAPIENTRY* name) params = nullptr;
  LIBRARY_GL_EXTRAS(LIBRARY_GL_POINTER)
  LIBRARY_GL_OPTIONAL(LIBRARY_GL_POINTER)
  LIBRARY_GL_FRAMEBUFFER(LIBRARY_GL_POINTER)
#undef LIBRARY_GL_POINTER
};

// A host's lookup of GL entry points by name (corvelle_gl_loader's shape).
using Loader = void* (*)(void* context, const char* name);

// The entry points of the system's libOpenGL.so.0 (or libGL.so.1), for the
// caller's current context; null with a one-line reason when there is none.
const Functions* systemGl(std::string* error);

// The entry points from eglGetProcAddress, for the library's own context.
const Functions* eglGl(std::string* error);

// The entry points from a host's loader into *gl; false with the first
// missing one named in *error.
bool loaderGl(Loader loader, void* context, Functions* gl, std::string* error);

// Whether the current context has framebuffer objects (OpenGL 3.0 or
// GL_ARB_framebuffer_object, and every entry point of them found).
bool hasFramebuffers(const Functions& gl);

// Whether a context is current on the calling thread (GL answers).
bool contextCurrent(const Functions& gl);

// Puts every piece of GL state the frames depend on to GL's initial value
// (what a fresh context holds), so a frame draws alike in any context.
void startState(const Functions& gl);

// The caller's GL state around one frame drawn in its context: all
// attribute groups, the three matrices, the current program and the few
// enables no attribute group holds; with framebuffer objects also the read
// and draw framebuffer and the renderbuffer bound (put back first, so the
// attributes' draw and read buffers go back to the caller's framebuffer).
class CallerState {
 public:
  // Saves it; false (nothing changed) when the attribute stack is full.
  bool save(const Functions& gl);
  // The caller's draw framebuffer (0 without framebuffer objects).
  GLuint drawFramebuffer() const { return static_cast<GLuint>(drawFramebuffer_); }
  // Puts it back.
  void restore();

 private:
  const Functions* gl_ = nullptr;
  GLint mode_ = 0, program_ = 0, activeTexture_ = 0;
  bool framebuffers_ = false;
  GLint drawFramebuffer_ = 0, readFramebuffer_ = 0, renderbuffer_ = 0;
  GLfloat matrices_[3][16] = {};
  GLboolean loose_[3] = {};  // the enables of kLooseCaps
};

// Drops the GL errors raised so far; true when there were none.
bool takeErrors(const Functions& gl);

}  // namespace libraryGl
