// webgl_table.cpp: GL 1.1's state and its 21 calls over WebGL 2.
//
// Index (the sections below, in order):
//   state     the GL 1.1 state this back end keeps (its matrices as Mesa
//             computes them: web/webgl_matrix.h)
//   batch     the vertex buffer: runs turned into triangles and quads
//   drawing   the program, and one batch drawn with the state it was made in
//   calls     the entry points of the table
#include "web/webgl_table.h"

#include <GLES3/gl3.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "web/webgl_matrix.h"
#include "web/webgl_shaders.h"

// WebGL's calls that share a name with the call list: in this module
// those names are the recorder's (engine/recorder.cpp, where the engine's
// calls go), so WebGL's own are reached by emscripten's other names.
extern "C" {
void emscripten_glClear(GLbitfield mask);
void emscripten_glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
void emscripten_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void emscripten_glEnable(GLenum cap);
void emscripten_glDisable(GLenum cap);
void emscripten_glBlendFunc(GLenum source, GLenum destination);
}

namespace webGl {

namespace {

// ---------------------------------------------------------------- state

// Everything the call list can set, at GL's initial values.
struct State {
  Matrix modelView = kIdentity, projection = kIdentity;
  GLenum matrixMode = GL_MODELVIEW;
  bool depthTest = false, blend = false, fog = false, pointSmooth = false, lineSmooth = false;
  GLenum fogMode = GL_EXP;
  float fogDensity = 1, fogStart = 0, fogEnd = 1;
  float fogColour[4] = {0, 0, 0, 0};
  float clearColour[4] = {0, 0, 0, 0};
  GLenum blendSource = GL_ONE, blendDestination = GL_ZERO;
  GLenum frontMode = GL_FILL;
  float pointSize = 1, lineWidth = 1;
  float colour[4] = {1, 1, 1, 1};
  int viewport[4] = {0, 0, 0, 0};
};

State state;

// The matrix glMatrixMode chose (the texture matrix is never drawn with:
// textures are off, so its calls go to a matrix nothing reads).
Matrix& currentMatrix() {
  static Matrix texture = kIdentity;
  if (state.matrixMode == GL_MODELVIEW) return state.modelView;
  if (state.matrixMode == GL_PROJECTION) return state.projection;
  return texture;
}

// ---------------------------------------------------------------- batch

// One vertex of the buffer (see webgl_shaders.h).
struct Vertex {
  float position[3], otherEnd[3], colour[4], shape[3];
};
static_assert(sizeof(Vertex) == 13 * 4, "the buffer's layout");

// A vertex of the open run: where it is and its colour.
struct RunVertex {
  float position[3], colour[4];
};

std::vector<Vertex> batch;   // drawn with the state in force when it was made
float batchKind = 0;         // its vertices' kind: one kind to a batch
std::vector<RunVertex> run;  // the vertices of the open glBegin
GLenum runMode = GL_POINTS;

void flush();

// One vertex into the batch, the batch drawn first when it holds another kind.
void put(const RunVertex& v, const RunVertex* other, float cornerX, float cornerY, float kind) {
  if (!batch.empty() && kind != batchKind) flush();
  batchKind = kind;
  Vertex out;
  std::memcpy(out.position, v.position, sizeof(out.position));
  std::memcpy(out.otherEnd, (other != nullptr ? other : &v)->position, sizeof(out.otherEnd));
  std::memcpy(out.colour, v.colour, sizeof(out.colour));
  out.shape[0] = cornerX, out.shape[1] = cornerY, out.shape[2] = kind;
  batch.push_back(out);
}

// A triangle, filled.
void triangle(const RunVertex& a, const RunVertex& b, const RunVertex& c) {
  put(a, nullptr, 0, 0, 0);
  put(b, nullptr, 0, 0, 0);
  put(c, nullptr, 0, 0, 0);
}

// A point: two triangles about its centre.
void point(const RunVertex& p) {
  static const float kCorners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : kCorners) put(p, nullptr, c[0], c[1], 1);
}

// A line from a to b: two triangles about the segment.
void line(const RunVertex& a, const RunVertex& b) {
  put(a, &b, -1, 0, 2);
  put(a, &b, 1, 0, 2);
  put(b, &a, 1, 1, 2);
  put(a, &b, -1, 0, 2);
  put(b, &a, 1, 1, 2);
  put(b, &a, -1, 1, 2);
}

// A triangle as the polygon mode draws it: filled, its edges (in the order
// and directions Mesa's draw module gives them), or its corners.
void polygonTriangle(const RunVertex& a, const RunVertex& b, const RunVertex& c) {
  if (state.frontMode == GL_LINE) {
    line(c, a);
    line(a, b);
    line(b, c);
  } else if (state.frontMode == GL_POINT) {
    point(a);
    point(b);
    point(c);
  } else {
    triangle(a, b, c);
  }
}

// The closed run into the batch, by its primitive.
void assembleRun() {
  const std::vector<RunVertex>& v = run;
  const size_t n = v.size();
  switch (runMode) {
    case GL_POINTS:
      for (const RunVertex& p : v) point(p);
      break;
    case GL_LINES:
      for (size_t i = 0; i + 1 < n; i += 2) line(v[i], v[i + 1]);
      break;
    case GL_LINE_LOOP:
    case GL_LINE_STRIP:
      for (size_t i = 0; i + 1 < n; ++i) line(v[i], v[i + 1]);
      if (runMode == GL_LINE_LOOP && n > 2) line(v[n - 1], v[0]);
      break;
    case GL_TRIANGLES:
      for (size_t i = 0; i + 2 < n; i += 3) polygonTriangle(v[i], v[i + 1], v[i + 2]);
      break;
    case GL_TRIANGLE_STRIP:
      for (size_t i = 0; i + 2 < n; ++i)
        if (i % 2 == 0) polygonTriangle(v[i], v[i + 1], v[i + 2]);
        else polygonTriangle(v[i + 1], v[i], v[i + 2]);
      break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
      for (size_t i = 1; i + 1 < n; ++i) polygonTriangle(v[0], v[i], v[i + 1]);
      break;
    case GL_QUADS:
      for (size_t i = 0; i + 3 < n; i += 4) {
        polygonTriangle(v[i], v[i + 1], v[i + 2]);
        polygonTriangle(v[i], v[i + 2], v[i + 3]);
      }
      break;
    case GL_QUAD_STRIP:
      for (size_t i = 0; i + 3 < n; i += 2) {
        polygonTriangle(v[i], v[i + 1], v[i + 3]);
        polygonTriangle(v[i], v[i + 3], v[i + 2]);
      }
      break;
    default: break;
  }
  run.clear();
}

// ---------------------------------------------------------------- drawing

// One variant of the program (kVariants) and its uniforms' locations.
struct Program {
  GLuint program = 0;
  GLint modelView = -1, modelViewProjection = -1, viewportSize = -1, pointSize = -1, lineWidth = -1;
  GLint blendOver = -1, fogMode = -1, fogValues = -1, fogColour = -1;
};

// The programs and buffer in the current context, made on first use.
struct Objects {
  Program programs[kVariantCount];
  GLuint buffer = 0, vertexArray = 0;
};
Objects objects;

// One compiled shader of the variant `defines`, or 0.
GLuint compile(GLenum type, const char* defines, const char* source) {
  const GLuint shader = glCreateShader(type);
  const char* sources[] = {kShaderVersion, defines, source};
  glShaderSource(shader, 3, sources, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok) return shader;
  glDeleteShader(shader);
  return 0;
}

// Links the variant `defines` into *made; false when its shaders fail.
bool makeProgram(const char* defines, Program* made) {
  const GLuint vertex = compile(GL_VERTEX_SHADER, defines, kVertexShader);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, defines, kFragmentShader);
  if (vertex == 0 || fragment == 0) return false;
  Program o;
  o.program = glCreateProgram();
  glAttachShader(o.program, vertex);
  glAttachShader(o.program, fragment);
  const char* attributes[] = {"position", "otherEnd", "colour", "shape"};
  for (GLuint i = 0; i < 4; ++i) glBindAttribLocation(o.program, i, attributes[i]);
  glLinkProgram(o.program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(o.program, GL_LINK_STATUS, &linked);
  if (!linked) return false;
#define WEBGL_UNIFORM(name) o.name = glGetUniformLocation(o.program, #name);
  WEBGL_UNIFORM(modelView) WEBGL_UNIFORM(modelViewProjection) WEBGL_UNIFORM(viewportSize)
  WEBGL_UNIFORM(pointSize) WEBGL_UNIFORM(lineWidth) WEBGL_UNIFORM(blendOver)
  WEBGL_UNIFORM(fogMode) WEBGL_UNIFORM(fogValues) WEBGL_UNIFORM(fogColour)
#undef WEBGL_UNIFORM
  float nudges[256];
  tieNudges(nudges);
  glUseProgram(o.program);
  glUniform4fv(glGetUniformLocation(o.program, "tieNudge"), 64, nudges);
  *made = o;
  return true;
}

// Makes the programs, buffer and vertex layout; false when a shader fails.
bool makeObjects() {
  Objects o;
  for (int i = 0; i < kVariantCount; ++i)
    if (!makeProgram(kVariants[i], &o.programs[i])) return false;
  glGenVertexArrays(1, &o.vertexArray);
  glBindVertexArray(o.vertexArray);
  glGenBuffers(1, &o.buffer);
  glBindBuffer(GL_ARRAY_BUFFER, o.buffer);
  const GLint sizes[] = {3, 3, 4, 3};
  const size_t offsets[] = {offsetof(Vertex, position), offsetof(Vertex, otherEnd), offsetof(Vertex, colour),
                            offsetof(Vertex, shape)};
  for (GLuint i = 0; i < 4; ++i) {
    glEnableVertexAttribArray(i);
    glVertexAttribPointer(i, sizes[i], GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsets[i]));
  }
  objects = o;
  return true;
}

// The variant that draws a batch of `kind` with the smoothing in force.
int variantOf(float kind) {
  if (kind < 0.5f) return 0;
  if (kind < 1.5f) return state.pointSmooth ? 2 : 1;
  return state.lineSmooth ? 4 : 3;
}

// The fog mode's number in the fragment shader.
int fogModeNumber() {
  if (!state.fog) return 0;
  if (state.fogMode == GL_LINEAR) return 1;
  return state.fogMode == GL_EXP2 ? 3 : 2;
}

// Draws the batch with the state in force, and empties it.
void flush() {
  if (batch.empty()) return;
  const Program& o = objects.programs[variantOf(batchKind)];
  glUseProgram(o.program);
  const Matrix mvp = multiply(state.projection, state.modelView);
  glUniformMatrix4fv(o.modelView, 1, GL_FALSE, state.modelView.m);
  glUniformMatrix4fv(o.modelViewProjection, 1, GL_FALSE, mvp.m);
  glUniform2f(o.viewportSize, static_cast<float>(state.viewport[2]), static_cast<float>(state.viewport[3]));
  glUniform1f(o.pointSize, state.pointSize);
  glUniform1f(o.lineWidth, state.lineWidth);
  glUniform1i(o.blendOver, state.blend && state.blendSource == GL_SRC_ALPHA && state.blendDestination == GL_ONE_MINUS_SRC_ALPHA);
  glUniform1i(o.fogMode, fogModeNumber());
  // Mesa's folded fog constants, each rounded to single precision as it does.
  const float linear = state.fogEnd == state.fogStart ? 1.0f : -1.0f / (state.fogEnd - state.fogStart);
  glUniform4f(o.fogValues, linear, state.fogEnd * -linear, static_cast<float>(state.fogDensity * M_LOG2E),
              static_cast<float>(state.fogDensity * 1.201122408786449815));
  glUniform3f(o.fogColour, state.fogColour[0], state.fogColour[1], state.fogColour[2]);
  if (state.depthTest) emscripten_glEnable(GL_DEPTH_TEST);
  else emscripten_glDisable(GL_DEPTH_TEST);
  if (state.blend) emscripten_glEnable(GL_BLEND);
  else emscripten_glDisable(GL_BLEND);
  emscripten_glBlendFunc(state.blendSource, state.blendDestination);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch.size() * sizeof(Vertex)), batch.data(),
               GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(batch.size()));
  batch.clear();
}

// ---------------------------------------------------------------- calls

void GLAPIENTRY begin(GLenum mode) {
  runMode = mode;
  run.clear();
}

void GLAPIENTRY end() { assembleRun(); }

void GLAPIENTRY vertex(GLfloat x, GLfloat y, GLfloat z) {
  RunVertex v = {{x, y, z}, {state.colour[0], state.colour[1], state.colour[2], state.colour[3]}};
  run.push_back(v);
}

void GLAPIENTRY colour4(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  state.colour[0] = r, state.colour[1] = g, state.colour[2] = b, state.colour[3] = a;
}

void GLAPIENTRY colour3(GLfloat r, GLfloat g, GLfloat b) { colour4(r, g, b, 1.0f); }

void GLAPIENTRY clear(GLbitfield mask) {
  flush();
  emscripten_glClearColor(state.clearColour[0], state.clearColour[1], state.clearColour[2], state.clearColour[3]);
  emscripten_glClear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
}

void GLAPIENTRY matrixMode(GLenum mode) { state.matrixMode = mode; }

// The state calls below draw what was batched first, with the state it was made in.
void GLAPIENTRY loadIdentity() {
  flush();
  currentMatrix() = kIdentity;
}

void GLAPIENTRY rotate(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  flush();
  currentMatrix() = multiply(currentMatrix(), rotation(angle, x, y, z));
}

void GLAPIENTRY translate(GLfloat x, GLfloat y, GLfloat z) {
  flush();
  float* m = currentMatrix().m;
  for (int i = 0; i < 4; ++i) m[12 + i] = m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

void GLAPIENTRY frustumCall(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
  flush();
  currentMatrix() = multiply(currentMatrix(), frustum(static_cast<float>(l), static_cast<float>(r),
                                                      static_cast<float>(b), static_cast<float>(t),
                                                      static_cast<float>(n), static_cast<float>(f)));
}

void GLAPIENTRY viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  flush();
  state.viewport[0] = x, state.viewport[1] = y, state.viewport[2] = width, state.viewport[3] = height;
  emscripten_glViewport(x, y, width, height);
}

void GLAPIENTRY clearColour(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
  const float c[4] = {r, g, b, a};
  for (int i = 0; i < 4; ++i) state.clearColour[i] = c[i] < 0 ? 0 : c[i] > 1 ? 1 : c[i];
}

// The flag of a capability this back end draws with, or null.
bool* capability(GLenum cap) {
  switch (cap) {
    case GL_DEPTH_TEST: return &state.depthTest;
    case GL_BLEND: return &state.blend;
    case GL_FOG: return &state.fog;
    case GL_POINT_SMOOTH: return &state.pointSmooth;
    case GL_LINE_SMOOTH: return &state.lineSmooth;
    default: return nullptr;
  }
}

void GLAPIENTRY enable(GLenum cap) {
  flush();
  if (bool* flag = capability(cap)) *flag = true;
}

void GLAPIENTRY disable(GLenum cap) {
  flush();
  if (bool* flag = capability(cap)) *flag = false;
}

void GLAPIENTRY polygonMode(GLenum face, GLenum mode) {
  // Nothing is culled and the engine sets both faces alike: the front's
  // mode draws every triangle.
  if (face == GL_FRONT || face == GL_FRONT_AND_BACK) state.frontMode = mode;
}

void GLAPIENTRY fogf(GLenum name, GLfloat value) {
  flush();
  switch (name) {
    case GL_FOG_MODE: state.fogMode = static_cast<GLenum>(value); break;
    case GL_FOG_DENSITY: state.fogDensity = value; break;
    case GL_FOG_START: state.fogStart = value; break;
    case GL_FOG_END: state.fogEnd = value; break;
    default: break;
  }
}

void GLAPIENTRY fogfv(GLenum name, const GLfloat* values) {
  flush();
  if (name != GL_FOG_COLOR) return;
  for (int i = 0; i < 4; ++i) state.fogColour[i] = values[i] < 0 ? 0 : values[i] > 1 ? 1 : values[i];
}

void GLAPIENTRY lineWidth(GLfloat width) {
  flush();
  state.lineWidth = width;
}

void GLAPIENTRY pointSize(GLfloat size) {
  flush();
  state.pointSize = size;
}

void GLAPIENTRY blendFunc(GLenum source, GLenum destination) {
  flush();
  state.blendSource = source, state.blendDestination = destination;
}

}  // namespace

const glStream::Table& table() {
  static const glStream::Table t = [] {
    glStream::Table made;
    made.glBegin = begin, made.glEnd = end, made.glVertex3f = vertex, made.glColor3f = colour3;
    made.glColor4f = colour4, made.glClear = clear, made.glMatrixMode = matrixMode;
    made.glLoadIdentity = loadIdentity, made.glRotatef = rotate, made.glTranslatef = translate;
    made.glFrustum = frustumCall, made.glViewport = viewport, made.glClearColor = clearColour;
    made.glEnable = enable, made.glDisable = disable, made.glPolygonMode = polygonMode, made.glFogf = fogf;
    made.glFogfv = fogfv, made.glLineWidth = lineWidth, made.glPointSize = pointSize, made.glBlendFunc = blendFunc;
    return made;
  }();
  return t;
}

bool startFrame(const char** error) {
  if (objects.programs[0].program == 0 && !makeObjects()) {
    *error = "the WebGL 2 shader program did not compile";
    return false;
  }
  state = State();
  batch.clear();
  run.clear();
  glBindVertexArray(objects.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, objects.buffer);
  emscripten_glDisable(GL_DITHER);
  emscripten_glDisable(GL_CULL_FACE);
  emscripten_glDisable(GL_SCISSOR_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlendEquation(GL_FUNC_ADD);
  glClearDepthf(1.0f);
  glDepthRangef(0.0f, 1.0f);
  return true;
}

void endFrame() { flush(); }

void forgetContext() { objects = Objects(); }

}  // namespace webGl
