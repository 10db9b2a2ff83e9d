// recording_gl.cpp: the GL 1.1 entry points for the native unit tests; each
// call is logged with its exact arguments and applied to a small state model.
#include "support/recording_gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace recordingGl {

namespace {

std::vector<Call> callLog;
State model;
std::function<void(const Call&)> hook;
std::vector<std::vector<double>> modelviewStack, projectionStack;

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The state GL starts with.
void resetModel() {
  model = State{};
  model.matrixMode = GL_MODELVIEW;
  std::memcpy(model.modelview, kIdentity, sizeof kIdentity);
  std::memcpy(model.projection, kIdentity, sizeof kIdentity);
  model.enabled = {GL_DITHER};
  model.polygonModeFront = model.polygonModeBack = GL_FILL;
  const float white[4] = {1, 1, 1, 1};
  std::memcpy(model.colour, white, sizeof white);
  model.fogDensity = 1.0f;
  model.fogMode = GL_EXP;
  model.lineWidth = model.pointSize = 1.0f;
  model.blendSource = GL_ONE;
  model.blendDestination = GL_ZERO;
  model.insideBegin = false;
  modelviewStack.clear();
  projectionStack.clear();
}

struct ModelInit {
  ModelInit() { resetModel(); }
} modelInit;

bool logging = true;  // off: only the state model and the misuse checks follow the calls

// Appends a call; notes a call that real GL would refuse between glBegin and glEnd.
void record(std::string_view name, std::initializer_list<double> args, bool allowedInsideBegin = false) {
  if (model.insideBegin && !allowedInsideBegin)
    model.misuse.push_back(std::string(name) + " between glBegin and glEnd");
  if (!logging) return;
  callLog.push_back(Call{name, std::vector<double>(args)});
  if (hook) {
    // The hook may record GL calls itself (not expected), so copy first.
    Call copy = callLog.back();
    hook(copy);
  }
}

// The matrix the current matrix mode works on.
double* currentMatrix() { return model.matrixMode == GL_PROJECTION ? model.projection : model.modelview; }

// current = current * m, column-major.
void multiply(const double m[16]) {
  double* c = currentMatrix();
  double out[16];
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += c[k * 4 + row] * m[col * 4 + k];
      out[col * 4 + row] = sum;
    }
  std::memcpy(c, out, sizeof out);
}

// Sets a capability on or off in the model.
void setEnabled(GLenum capability, bool on) {
  auto& e = model.enabled;
  auto it = std::find(e.begin(), e.end(), capability);
  if (on && it == e.end()) e.push_back(capability);
  if (!on && it != e.end()) e.erase(it);
}

void setColour(double r, double g, double b, double a) {
  model.colour[0] = static_cast<float>(r);
  model.colour[1] = static_cast<float>(g);
  model.colour[2] = static_cast<float>(b);
  model.colour[3] = static_cast<float>(a);
}

}  // namespace

uint32_t Call::bits(size_t i) const {
  float value = f(i);
  uint32_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

bool State::isEnabled(GLenum capability) const {
  return std::find(enabled.begin(), enabled.end(), capability) != enabled.end();
}

void reset() {
  callLog.clear();
  logging = true;
  hook = nullptr;
  resetModel();
}

void clearLog() { callLog.clear(); }

void setLogging(bool on) { logging = on; }

const std::vector<Call>& calls() { return callLog; }

size_t count(std::string_view name) {
  return static_cast<size_t>(std::count_if(callLog.begin(), callLog.end(), [&](const Call& c) { return c.name == name; }));
}

std::vector<std::string> names(size_t from, size_t to) {
  std::vector<std::string> out;
  for (size_t k = from; k < to && k < callLog.size(); ++k) out.emplace_back(callLog[k].name);
  return out;
}

std::vector<Call> callsNamed(std::string_view name) {
  std::vector<Call> out;
  for (const Call& c : callLog)
    if (c.name == name) out.push_back(c);
  return out;
}

size_t find(std::string_view name, size_t from) {
  for (size_t k = from; k < callLog.size(); ++k)
    if (callLog[k].name == name) return k;
  return SIZE_MAX;
}

std::vector<Batch> batches() {
  std::vector<Batch> out;
  bool open = false;
  Batch current{};
  float colour[4] = {1, 1, 1, 1};  // the colour is carried across batches, as in GL
  for (size_t k = 0; k < callLog.size(); ++k) {
    const Call& c = callLog[k];
    if (c.name == "glBegin") {
      current = Batch{static_cast<GLenum>(c.i(0)), k, k, {}};
      open = true;
    } else if (c.name == "glEnd") {
      if (open) {
        current.end = k;
        out.push_back(current);
      }
      open = false;
    } else if (c.name == "glColor3f" || c.name == "glColor3ub") {
      double scale = c.name == "glColor3ub" ? 1.0 / 255 : 1.0;
      for (int j = 0; j < 3; ++j) colour[j] = static_cast<float>(c.args[j] * scale);
      colour[3] = 1.0f;
    } else if (c.name == "glColor4f" || c.name == "glColor4ub") {
      double scale = c.name == "glColor4ub" ? 1.0 / 255 : 1.0;
      for (int j = 0; j < 4; ++j) colour[j] = static_cast<float>(c.args[j] * scale);
    } else if (open && (c.name == "glVertex3f" || c.name == "glVertex2f" || c.name == "glVertex3d")) {
      float z = c.args.size() > 2 ? static_cast<float>(c.args[2]) : 0.0f;
      current.vertices.push_back(Vertex{c.f(0), c.f(1), z, colour[0], colour[1], colour[2], colour[3], k});
    }
  }
  return out;
}

const State& state() { return model; }

void setHook(std::function<void(const Call&)> h) { hook = std::move(h); }

bool isIdentity(const double m[16]) {
  for (int k = 0; k < 16; ++k)
    if (m[k] != kIdentity[k]) return false;
  return true;
}

}  // namespace recordingGl

using namespace recordingGl;

// ---------------------------------------------------------------- the GL entry points

extern "C" {

void GLAPIENTRY glBegin(GLenum mode) {
  record("glBegin", {double(mode)});
  if (model.insideBegin) model.misuse.push_back("glBegin inside glBegin");
  model.insideBegin = true;
}

void GLAPIENTRY glEnd(void) {
  record("glEnd", {}, true);
  if (!model.insideBegin) model.misuse.push_back("glEnd without glBegin");
  model.insideBegin = false;
}

void GLAPIENTRY glVertex2f(GLfloat x, GLfloat y) { record("glVertex2f", {x, y}, true); }
void GLAPIENTRY glVertex3f(GLfloat x, GLfloat y, GLfloat z) { record("glVertex3f", {x, y, z}, true); }
void GLAPIENTRY glVertex3d(GLdouble x, GLdouble y, GLdouble z) { record("glVertex3d", {x, y, z}, true); }

void GLAPIENTRY glColor3f(GLfloat r, GLfloat g, GLfloat b) {
  record("glColor3f", {r, g, b}, true);
  setColour(r, g, b, 1.0);
}
void GLAPIENTRY glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  record("glColor4f", {r, g, b, a}, true);
  setColour(r, g, b, a);
}
void GLAPIENTRY glColor3ub(GLubyte r, GLubyte g, GLubyte b) {
  record("glColor3ub", {double(r), double(g), double(b)}, true);
  setColour(r / 255.0, g / 255.0, b / 255.0, 1.0);
}
void GLAPIENTRY glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
  record("glColor4ub", {double(r), double(g), double(b), double(a)}, true);
  setColour(r / 255.0, g / 255.0, b / 255.0, a / 255.0);
}

void GLAPIENTRY glMatrixMode(GLenum mode) {
  record("glMatrixMode", {double(mode)});
  model.matrixMode = mode;
}

void GLAPIENTRY glLoadIdentity(void) {
  record("glLoadIdentity", {});
  std::memcpy(currentMatrix(), kIdentity, sizeof kIdentity);
}

void GLAPIENTRY glLoadMatrixf(const GLfloat* m) {
  record("glLoadMatrixf", {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12],
                           m[13], m[14], m[15]});
  for (int k = 0; k < 16; ++k) currentMatrix()[k] = m[k];
}

void GLAPIENTRY glMultMatrixf(const GLfloat* m) {
  record("glMultMatrixf", {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12],
                           m[13], m[14], m[15]});
  double d[16];
  for (int k = 0; k < 16; ++k) d[k] = m[k];
  multiply(d);
}

void GLAPIENTRY glPushMatrix(void) {
  record("glPushMatrix", {});
  auto& stack = model.matrixMode == GL_PROJECTION ? projectionStack : modelviewStack;
  stack.emplace_back(currentMatrix(), currentMatrix() + 16);
}

void GLAPIENTRY glPopMatrix(void) {
  record("glPopMatrix", {});
  auto& stack = model.matrixMode == GL_PROJECTION ? projectionStack : modelviewStack;
  if (stack.empty()) {
    model.misuse.push_back("glPopMatrix on an empty stack");
    return;
  }
  std::copy(stack.back().begin(), stack.back().end(), currentMatrix());
  stack.pop_back();
}

void GLAPIENTRY glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  record("glFrustum", {l, r, b, t, n, f});
  const double m[16] = {2 * n / (r - l), 0, 0, 0,
                        0, 2 * n / (t - b), 0, 0,
                        (r + l) / (r - l), (t + b) / (t - b), -(f + n) / (f - n), -1,
                        0, 0, -2 * f * n / (f - n), 0};
  multiply(m);
}

void GLAPIENTRY glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  record("glOrtho", {l, r, b, t, n, f});
  const double m[16] = {2 / (r - l), 0, 0, 0,
                        0, 2 / (t - b), 0, 0,
                        0, 0, -2 / (f - n), 0,
                        -(r + l) / (r - l), -(t + b) / (t - b), -(f + n) / (f - n), 1};
  multiply(m);
}

void GLAPIENTRY glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  record("glRotatef", {angle, x, y, z});
  double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
  if (length == 0) return;
  double ux = x / length, uy = y / length, uz = z / length;
  double radians = angle * 3.14159265358979323846 / 180.0;
  double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
  const double m[16] = {ux * ux * k + c,      uy * ux * k + uz * s, ux * uz * k - uy * s, 0,
                        ux * uy * k - uz * s, uy * uy * k + c,      uy * uz * k + ux * s, 0,
                        ux * uz * k + uy * s, uy * uz * k - ux * s, uz * uz * k + c,      0,
                        0, 0, 0, 1};
  multiply(m);
}

void GLAPIENTRY glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  record("glTranslatef", {x, y, z});
  const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
  multiply(m);
}

void GLAPIENTRY glScalef(GLfloat x, GLfloat y, GLfloat z) {
  record("glScalef", {x, y, z});
  const double m[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
  multiply(m);
}

void GLAPIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  record("glViewport", {double(x), double(y), double(width), double(height)});
  model.viewport[0] = x;
  model.viewport[1] = y;
  model.viewport[2] = width;
  model.viewport[3] = height;
}

void GLAPIENTRY glEnable(GLenum capability) {
  record("glEnable", {double(capability)});
  setEnabled(capability, true);
}

void GLAPIENTRY glDisable(GLenum capability) {
  record("glDisable", {double(capability)});
  setEnabled(capability, false);
}

GLboolean GLAPIENTRY glIsEnabled(GLenum capability) {
  record("glIsEnabled", {double(capability)});
  return model.isEnabled(capability) ? GL_TRUE : GL_FALSE;
}

void GLAPIENTRY glClear(GLbitfield mask) { record("glClear", {double(mask)}); }

void GLAPIENTRY glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
  record("glClearColor", {r, g, b, a});
  model.clearColour[0] = r;
  model.clearColour[1] = g;
  model.clearColour[2] = b;
  model.clearColour[3] = a;
}

void GLAPIENTRY glClearDepth(GLclampd depth) { record("glClearDepth", {depth}); }
void GLAPIENTRY glDepthFunc(GLenum func) { record("glDepthFunc", {double(func)}); }
void GLAPIENTRY glDepthMask(GLboolean flag) { record("glDepthMask", {double(flag)}); }

void GLAPIENTRY glLineWidth(GLfloat width) {
  record("glLineWidth", {width});
  model.lineWidth = width;
}

void GLAPIENTRY glPointSize(GLfloat size) {
  record("glPointSize", {size});
  model.pointSize = size;
}

void GLAPIENTRY glFogf(GLenum pname, GLfloat param) {
  record("glFogf", {double(pname), param});
  if (pname == GL_FOG_DENSITY) model.fogDensity = param;
  if (pname == GL_FOG_MODE) model.fogMode = static_cast<GLenum>(param);
}

void GLAPIENTRY glFogi(GLenum pname, GLint param) {
  record("glFogi", {double(pname), double(param)});
  if (pname == GL_FOG_DENSITY) model.fogDensity = static_cast<float>(param);
  if (pname == GL_FOG_MODE) model.fogMode = static_cast<GLenum>(param);
}

void GLAPIENTRY glFogfv(GLenum pname, const GLfloat* params) {
  if (pname == GL_FOG_COLOR) {
    record("glFogfv", {double(pname), params[0], params[1], params[2], params[3]});
    std::memcpy(model.fogColour, params, sizeof model.fogColour);
  } else {
    record("glFogfv", {double(pname), params[0]});
    if (pname == GL_FOG_DENSITY) model.fogDensity = params[0];
    if (pname == GL_FOG_MODE) model.fogMode = static_cast<GLenum>(params[0]);
  }
}

void GLAPIENTRY glBlendFunc(GLenum source, GLenum destination) {
  record("glBlendFunc", {double(source), double(destination)});
  model.blendSource = source;
  model.blendDestination = destination;
}

void GLAPIENTRY glPolygonMode(GLenum face, GLenum mode) {
  record("glPolygonMode", {double(face), double(mode)});
  if (face == GL_FRONT || face == GL_FRONT_AND_BACK) model.polygonModeFront = mode;
  if (face == GL_BACK || face == GL_FRONT_AND_BACK) model.polygonModeBack = mode;
}

void GLAPIENTRY glShadeModel(GLenum mode) { record("glShadeModel", {double(mode)}); }
void GLAPIENTRY glHint(GLenum target, GLenum mode) { record("glHint", {double(target), double(mode)}); }
void GLAPIENTRY glFlush(void) { record("glFlush", {}); }
void GLAPIENTRY glFinish(void) { record("glFinish", {}); }

GLenum GLAPIENTRY glGetError(void) {
  record("glGetError", {});
  return GL_NO_ERROR;
}

void GLAPIENTRY glGetIntegerv(GLenum pname, GLint* params) {
  record("glGetIntegerv", {double(pname)});
  switch (pname) {
    case GL_MATRIX_MODE: params[0] = static_cast<GLint>(model.matrixMode); break;
    case GL_VIEWPORT: std::memcpy(params, model.viewport, sizeof model.viewport); break;
    case GL_POLYGON_MODE:
      params[0] = static_cast<GLint>(model.polygonModeFront);
      params[1] = static_cast<GLint>(model.polygonModeBack);
      break;
    default: params[0] = 0; break;
  }
}

void GLAPIENTRY glGetFloatv(GLenum pname, GLfloat* params) {
  record("glGetFloatv", {double(pname)});
  switch (pname) {
    case GL_MODELVIEW_MATRIX:
      for (int k = 0; k < 16; ++k) params[k] = static_cast<float>(model.modelview[k]);
      break;
    case GL_PROJECTION_MATRIX:
      for (int k = 0; k < 16; ++k) params[k] = static_cast<float>(model.projection[k]);
      break;
    case GL_CURRENT_COLOR: std::memcpy(params, model.colour, sizeof model.colour); break;
    case GL_COLOR_CLEAR_VALUE: std::memcpy(params, model.clearColour, sizeof model.clearColour); break;
    case GL_FOG_COLOR: std::memcpy(params, model.fogColour, sizeof model.fogColour); break;
    case GL_FOG_DENSITY: params[0] = model.fogDensity; break;
    case GL_LINE_WIDTH: params[0] = model.lineWidth; break;
    case GL_POINT_SIZE: params[0] = model.pointSize; break;
    default: params[0] = 0; break;
  }
}

void GLAPIENTRY glPixelStorei(GLenum pname, GLint param) { record("glPixelStorei", {double(pname), double(param)}); }
void GLAPIENTRY glDrawBuffer(GLenum mode) { record("glDrawBuffer", {double(mode)}); }
void GLAPIENTRY glReadBuffer(GLenum mode) { record("glReadBuffer", {double(mode)}); }

// There are no pixels here: the buffer is left as it is.
void GLAPIENTRY glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                             GLvoid* pixels) {
  (void)pixels;
  record("glReadPixels", {double(x), double(y), double(width), double(height), double(format), double(type)});
}

}  // extern "C"
