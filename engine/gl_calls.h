// gl_calls.h: the one list of the OpenGL 1.1 entry points the plug-in calls.
//
// Every GL stand-in and every consumer of a recorded call stream is made
// from this list: the recording GL of the unit tests, the benchmarks' null
// GL and trace GL, the call-stream operation codes and their sizes
// (engine/gl_stream.h), the replays, the native command recorder and the
// host's call tracer. Adding a call here adds it everywhere; a stand-in that
// is not made from the list does not build against it.
//
//   X(returnType, name, kind, (parameters), (arguments))
//
// kind says what the call is to a replay that skips another frame's drawing:
//   Begin, End   open and close a run of vertices (drawing)
//   Vertex       a vertex inside a run (drawing)
//   Colour       the current colour; allowed inside a run, and the last one of
//                a skipped run still has to be applied
//   Clear        drawing outside a run
//   State        everything else: applied by every replay, never inside a run
//
// The parameter types are those of <GL/gl.h>; a definition made from a line
// that disagrees with the header does not compile.
#pragma once

#include "engine/gl.h"

#define CORVELLE_GL_CALLS(X)                                                                               \
  X(void, glBegin, Begin, (GLenum mode), (mode))                                                           \
  X(void, glEnd, End, (void), ())                                                                          \
  X(void, glVertex3f, Vertex, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                                \
  X(void, glColor3f, Colour, (GLfloat red, GLfloat green, GLfloat blue), (red, green, blue))               \
  X(void, glColor4f, Colour, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha),                   \
    (red, green, blue, alpha))                                                                             \
  X(void, glClear, Clear, (GLbitfield mask), (mask))                                                       \
  X(void, glMatrixMode, State, (GLenum mode), (mode))                                                      \
  X(void, glLoadIdentity, State, (void), ())                                                               \
  X(void, glRotatef, State, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z))            \
  X(void, glTranslatef, State, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                               \
  X(void, glFrustum, State,                                                                                \
    (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar),         \
    (left, right, bottom, top, zNear, zFar))                                                               \
  X(void, glViewport, State, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))     \
  X(void, glClearColor, State, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha),             \
    (red, green, blue, alpha))                                                                             \
  X(void, glEnable, State, (GLenum cap), (cap))                                                            \
  X(void, glDisable, State, (GLenum cap), (cap))                                                           \
  X(void, glPolygonMode, State, (GLenum face, GLenum mode), (face, mode))                                  \
  X(void, glFogf, State, (GLenum pname, GLfloat param), (pname, param))                                    \
  X(void, glFogfv, State, (GLenum pname, const GLfloat* params), (pname, params))                          \
  X(void, glLineWidth, State, (GLfloat width), (width))                                                    \
  X(void, glPointSize, State, (GLfloat size), (size))                                                      \
  X(void, glBlendFunc, State, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))
