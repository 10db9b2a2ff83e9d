// trace_gl.cpp: an OpenGL 1.1 that writes every call into a glTrace section,
// for the trace tool. Calls the trace format cannot hold are counted, so the
// tool can refuse a trace that would leave calls out of the ceiling.
#include "tests/bench/trace_gl.h"

namespace traceGl {
glTrace::Section* target = nullptr;
unsigned long unsupportedCalls = 0;
}  // namespace traceGl

using namespace glTrace;
using traceGl::target;

namespace {

void op(Op code) {
  if (target != nullptr) target->put(code);
}
void word(uint32_t w) {
  if (target != nullptr) target->word(w);
}
void real(float f) {
  if (target != nullptr) target->real(f);
}
void unsupported() { ++traceGl::unsupportedCalls; }

}  // namespace

extern "C" {

void GLAPIENTRY glBegin(GLenum mode) { op(Begin); word(mode); }
void GLAPIENTRY glEnd(void) { op(End); }
void GLAPIENTRY glVertex3f(GLfloat x, GLfloat y, GLfloat z) { op(Vertex3f); real(x); real(y); real(z); }
void GLAPIENTRY glColor3f(GLfloat r, GLfloat g, GLfloat b) { op(Color3f); real(r); real(g); real(b); }
void GLAPIENTRY glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  op(Color4f); real(r); real(g); real(b); real(a);
}
void GLAPIENTRY glMatrixMode(GLenum mode) { op(MatrixMode); word(mode); }
void GLAPIENTRY glLoadIdentity(void) { op(LoadIdentity); }
void GLAPIENTRY glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  op(Rotatef); real(angle); real(x); real(y); real(z);
}
void GLAPIENTRY glTranslatef(GLfloat x, GLfloat y, GLfloat z) { op(Translatef); real(x); real(y); real(z); }
void GLAPIENTRY glClear(GLbitfield mask) { op(Clear); word(mask); }
void GLAPIENTRY glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
  op(ClearColor); real(r); real(g); real(b); real(a);
}
void GLAPIENTRY glPolygonMode(GLenum face, GLenum mode) { op(PolygonMode); word(face); word(mode); }
void GLAPIENTRY glEnable(GLenum capability) { op(Enable); word(capability); }
void GLAPIENTRY glDisable(GLenum capability) { op(Disable); word(capability); }
void GLAPIENTRY glFogf(GLenum pname, GLfloat param) { op(Fogf); word(pname); real(param); }
void GLAPIENTRY glFogfv(GLenum pname, const GLfloat* params) {
  if (pname != GL_FOG_COLOR) return unsupported();
  op(FogColor); real(params[0]); real(params[1]); real(params[2]); real(params[3]);
}
// The plug-in's frustum bounds are single-precision values passed as doubles.
void GLAPIENTRY glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  for (double v : {l, r, b, t, n, f})
    if (static_cast<double>(static_cast<float>(v)) != v) return unsupported();
  op(Frustum);
  for (double v : {l, r, b, t, n, f}) real(static_cast<float>(v));
}
void GLAPIENTRY glLineWidth(GLfloat width) { op(LineWidth); real(width); }
void GLAPIENTRY glPointSize(GLfloat size) { op(PointSize); real(size); }
void GLAPIENTRY glBlendFunc(GLenum s, GLenum d) { op(BlendFunc); word(s); word(d); }
void GLAPIENTRY glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  op(Viewport); word(static_cast<uint32_t>(x)); word(static_cast<uint32_t>(y));
  word(static_cast<uint32_t>(w)); word(static_cast<uint32_t>(h));
}

// Entry points the plug-in does not use in a frame: counted, not traced.
void GLAPIENTRY glVertex2f(GLfloat, GLfloat) { unsupported(); }
void GLAPIENTRY glVertex3d(GLdouble, GLdouble, GLdouble) { unsupported(); }
void GLAPIENTRY glColor3ub(GLubyte, GLubyte, GLubyte) { unsupported(); }
void GLAPIENTRY glColor4ub(GLubyte, GLubyte, GLubyte, GLubyte) { unsupported(); }
void GLAPIENTRY glLoadMatrixf(const GLfloat*) { unsupported(); }
void GLAPIENTRY glMultMatrixf(const GLfloat*) { unsupported(); }
void GLAPIENTRY glPushMatrix(void) { unsupported(); }
void GLAPIENTRY glPopMatrix(void) { unsupported(); }
void GLAPIENTRY glOrtho(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) { unsupported(); }
void GLAPIENTRY glScalef(GLfloat, GLfloat, GLfloat) { unsupported(); }
GLboolean GLAPIENTRY glIsEnabled(GLenum) { unsupported(); return GL_FALSE; }
void GLAPIENTRY glClearDepth(GLclampd) { unsupported(); }
void GLAPIENTRY glDepthFunc(GLenum) { unsupported(); }
void GLAPIENTRY glDepthMask(GLboolean) { unsupported(); }
void GLAPIENTRY glFogi(GLenum, GLint) { unsupported(); }
void GLAPIENTRY glShadeModel(GLenum) { unsupported(); }
void GLAPIENTRY glHint(GLenum, GLenum) { unsupported(); }
void GLAPIENTRY glFlush(void) { unsupported(); }
void GLAPIENTRY glFinish(void) { unsupported(); }
GLenum GLAPIENTRY glGetError(void) { unsupported(); return GL_NO_ERROR; }
void GLAPIENTRY glGetIntegerv(GLenum, GLint* params) { unsupported(); params[0] = 0; }
void GLAPIENTRY glGetFloatv(GLenum, GLfloat* params) { unsupported(); params[0] = 0.0f; }
void GLAPIENTRY glPixelStorei(GLenum, GLint) { unsupported(); }
void GLAPIENTRY glDrawBuffer(GLenum) { unsupported(); }
void GLAPIENTRY glReadBuffer(GLenum) { unsupported(); }
void GLAPIENTRY glReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*) { unsupported(); }

}  // extern "C"
