// null_gl.cpp: an OpenGL 1.1 whose entry points do nothing, for the native
// benchmarks. Each is defined out of line, in this translation unit of its
// own and marked noinline, so the plug-in's calls and the floor's calls stay
// real calls with their arguments passed, as they would be to a driver.
#include "render/gl.h"

#define NULL_GL __attribute__((noinline, used)) GLAPIENTRY

extern "C" {

void NULL_GL glBegin(GLenum) {}
void NULL_GL glEnd(void) {}
void NULL_GL glVertex2f(GLfloat, GLfloat) {}
void NULL_GL glVertex3f(GLfloat, GLfloat, GLfloat) {}
void NULL_GL glVertex3d(GLdouble, GLdouble, GLdouble) {}
void NULL_GL glColor3f(GLfloat, GLfloat, GLfloat) {}
void NULL_GL glColor4f(GLfloat, GLfloat, GLfloat, GLfloat) {}
void NULL_GL glColor3ub(GLubyte, GLubyte, GLubyte) {}
void NULL_GL glColor4ub(GLubyte, GLubyte, GLubyte, GLubyte) {}
void NULL_GL glMatrixMode(GLenum) {}
void NULL_GL glLoadIdentity(void) {}
void NULL_GL glLoadMatrixf(const GLfloat*) {}
void NULL_GL glMultMatrixf(const GLfloat*) {}
void NULL_GL glPushMatrix(void) {}
void NULL_GL glPopMatrix(void) {}
void NULL_GL glFrustum(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) {}
void NULL_GL glOrtho(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) {}
void NULL_GL glRotatef(GLfloat, GLfloat, GLfloat, GLfloat) {}
void NULL_GL glTranslatef(GLfloat, GLfloat, GLfloat) {}
void NULL_GL glScalef(GLfloat, GLfloat, GLfloat) {}
void NULL_GL glViewport(GLint, GLint, GLsizei, GLsizei) {}
void NULL_GL glEnable(GLenum) {}
void NULL_GL glDisable(GLenum) {}
GLboolean NULL_GL glIsEnabled(GLenum) { return GL_FALSE; }
void NULL_GL glClear(GLbitfield) {}
void NULL_GL glClearColor(GLclampf, GLclampf, GLclampf, GLclampf) {}
void NULL_GL glClearDepth(GLclampd) {}
void NULL_GL glDepthFunc(GLenum) {}
void NULL_GL glDepthMask(GLboolean) {}
void NULL_GL glLineWidth(GLfloat) {}
void NULL_GL glPointSize(GLfloat) {}
void NULL_GL glFogf(GLenum, GLfloat) {}
void NULL_GL glFogi(GLenum, GLint) {}
void NULL_GL glFogfv(GLenum, const GLfloat*) {}
void NULL_GL glBlendFunc(GLenum, GLenum) {}
void NULL_GL glPolygonMode(GLenum, GLenum) {}
void NULL_GL glShadeModel(GLenum) {}
void NULL_GL glHint(GLenum, GLenum) {}
void NULL_GL glFlush(void) {}
void NULL_GL glFinish(void) {}
GLenum NULL_GL glGetError(void) { return GL_NO_ERROR; }
void NULL_GL glGetIntegerv(GLenum, GLint* params) { params[0] = 0; }
void NULL_GL glGetFloatv(GLenum, GLfloat* params) { params[0] = 0.0f; }
void NULL_GL glPixelStorei(GLenum, GLint) {}
void NULL_GL glDrawBuffer(GLenum) {}
void NULL_GL glReadBuffer(GLenum) {}
void NULL_GL glReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*) {}

}  // extern "C"
