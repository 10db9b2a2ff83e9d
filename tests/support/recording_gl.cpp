// recording_gl.cpp: the GL 1.1 entry points for the native unit tests; each
// call is logged with its exact arguments and applied to a small state model.
#include "support/recording_gl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "engine/gl_rules.h"
#include "engine/gl_stream.h"

namespace recordingGl {

// One log and state model, with its checks and hook.
struct Recorder {
  std::vector<Call> callLog;
  State model;
  glRules::Checker rules;  // what real GL would refuse, and whether a run is open
  std::function<void(const Call&)> hook;
  bool logging = true;  // off: only the state model and the misuse checks follow the calls
};

namespace {

Recorder sharedRecorder;                                 // every thread's calls, unless...
thread_local Recorder* threadRecorder = nullptr;         // ... the thread has its own (OwnRecorder)

// The recorder the calling thread's GL calls and queries reach.
Recorder& active() { return threadRecorder != nullptr ? *threadRecorder : sharedRecorder; }

const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The state GL starts with.
void resetModel() {
  State& model = active().model;
  model = State{};
  active().rules.reset();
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
}

struct ModelInit {
  ModelInit() { resetModel(); }
} modelInit;


// Appends a call; notes a call that real GL would refuse between glBegin and glEnd.
void record(std::string_view name, const std::vector<double>& args) {
  Recorder& recorder = active();
  if (!recorder.logging) return;
  recorder.callLog.push_back(Call{name, args});
  if (recorder.hook) {
    // The hook may record GL calls itself (not expected), so copy first.
    Call copy = recorder.callLog.back();
    recorder.hook(copy);
  }
}

// The matrix the current matrix mode works on.
double* currentMatrix() {
  State& model = active().model;
  return model.matrixMode == GL_PROJECTION ? model.projection : model.modelview;
}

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
  auto& e = active().model.enabled;
  auto it = std::find(e.begin(), e.end(), capability);
  if (on && it == e.end()) e.push_back(capability);
  if (!on && it != e.end()) e.erase(it);
}

void setColour(double r, double g, double b, double a) {
  active().model.colour[0] = static_cast<float>(r);
  active().model.colour[1] = static_cast<float>(g);
  active().model.colour[2] = static_cast<float>(b);
  active().model.colour[3] = static_cast<float>(a);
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
  active().callLog.clear();
  active().logging = true;
  active().hook = nullptr;
  resetModel();
}

void clearLog() { active().callLog.clear(); }

// A recorder of the thread's own, set up as GL starts; the shared one again at the end.
OwnRecorder::OwnRecorder() : recorder_(new Recorder), previous_(threadRecorder) {
  threadRecorder = recorder_;
  reset();
}

OwnRecorder::~OwnRecorder() {
  threadRecorder = previous_;
  delete recorder_;
}

void setLogging(bool on) { active().logging = on; }

const std::vector<Call>& calls() { return active().callLog; }

size_t count(std::string_view name) {
  return static_cast<size_t>(std::count_if(active().callLog.begin(), active().callLog.end(), [&](const Call& c) { return c.name == name; }));
}

std::vector<std::string> names(size_t from, size_t to) {
  std::vector<std::string> out;
  for (size_t k = from; k < to && k < active().callLog.size(); ++k) out.emplace_back(active().callLog[k].name);
  return out;
}

std::vector<Call> callsNamed(std::string_view name) {
  std::vector<Call> out;
  for (const Call& c : active().callLog)
    if (c.name == name) out.push_back(c);
  return out;
}

size_t find(std::string_view name, size_t from) {
  for (size_t k = from; k < active().callLog.size(); ++k)
    if (active().callLog[k].name == name) return k;
  return SIZE_MAX;
}

std::vector<Batch> batches() {
  std::vector<Batch> out;
  bool open = false;
  Batch current{};
  float colour[4] = {1, 1, 1, 1};  // the colour is carried across batches, as in GL
  for (size_t k = 0; k < active().callLog.size(); ++k) {
    const Call& c = active().callLog[k];
    if (c.name == "glBegin") {
      current = Batch{static_cast<GLenum>(c.i(0)), k, k, {}};
      open = true;
    } else if (c.name == "glEnd") {
      if (open) {
        current.end = k;
        out.push_back(current);
      }
      open = false;
    } else if (c.name == "glColor3f") {
      for (int j = 0; j < 3; ++j) colour[j] = static_cast<float>(c.args[j]);
      colour[3] = 1.0f;
    } else if (c.name == "glColor4f") {
      for (int j = 0; j < 4; ++j) colour[j] = static_cast<float>(c.args[j]);
    } else if (open && c.name == "glVertex3f") {
      current.vertices.push_back(Vertex{c.f(0), c.f(1), c.f(2), colour[0], colour[1], colour[2], colour[3], k});
    }
  }
  return out;
}

std::vector<Batch> batchesOf(const std::function<void()>& draw) {
  reset();
  draw();
  return batches();
}

const State& state() { return active().model; }

void setHook(std::function<void(const Call&)> h) { active().hook = std::move(h); }

bool isIdentity(const double m[16]) {
  for (int k = 0; k < 16; ++k)
    if (m[k] != kIdentity[k]) return false;
  return true;
}

}  // namespace recordingGl

namespace recordingGl {
void flatten(std::vector<double>& out, float v) { out.push_back(v); }
void flatten(std::vector<double>& out, double v) { out.push_back(v); }
void flatten(std::vector<double>& out, unsigned int v) { out.push_back(v); }
void flatten(std::vector<double>& out, int v) { out.push_back(v); }
void flatten(std::vector<double>& out, const float* v) {
  for (int k = 0; k < 4; ++k) out.push_back(v[k]);
}
}  // namespace recordingGl

using namespace recordingGl;

// ---------------------------------------------------------------- the GL entry points

namespace {

// What each call does to the state model, after it is logged.
void applyToModel(glStream::Op op, const std::vector<double>& a) {
  State& model = active().model;
  using glStream::Op;
  auto u = [&a](size_t k) { return static_cast<GLenum>(a[k]); };
  switch (op) {
    case Op::glBegin: break;
    case Op::glEnd: break;
    case Op::glVertex3f: break;
    case Op::glColor3f: setColour(a[0], a[1], a[2], 1.0); break;
    case Op::glColor4f: setColour(a[0], a[1], a[2], a[3]); break;
    case Op::glClear: break;
    case Op::glMatrixMode: model.matrixMode = u(0); break;
    case Op::glLoadIdentity: std::memcpy(currentMatrix(), kIdentity, sizeof kIdentity); break;
    case Op::glRotatef: {
      const double x = a[1], y = a[2], z = a[3];
      const double length = std::sqrt(x * x + y * y + z * z);
      if (length == 0) break;
      const double ux = x / length, uy = y / length, uz = z / length;
      const double radians = a[0] * 3.14159265358979323846 / 180.0;
      const double c = std::cos(radians), s = std::sin(radians), k = 1 - c;
      const double m[16] = {ux * ux * k + c,      uy * ux * k + uz * s, ux * uz * k - uy * s, 0,
                            ux * uy * k - uz * s, uy * uy * k + c,      uy * uz * k + ux * s, 0,
                            ux * uz * k + uy * s, uy * uz * k - ux * s, uz * uz * k + c,      0,
                            0, 0, 0, 1};
      multiply(m);
      break;
    }
    case Op::glTranslatef: {
      const double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, a[0], a[1], a[2], 1};
      multiply(m);
      break;
    }
    case Op::glFrustum: {
      const double l = a[0], r = a[1], b = a[2], t = a[3], n = a[4], f = a[5];
      const double m[16] = {2 * n / (r - l), 0, 0, 0,
                            0, 2 * n / (t - b), 0, 0,
                            (r + l) / (r - l), (t + b) / (t - b), -(f + n) / (f - n), -1,
                            0, 0, -2 * f * n / (f - n), 0};
      multiply(m);
      break;
    }
    case Op::glViewport:
      for (int k = 0; k < 4; ++k) model.viewport[k] = static_cast<int>(a[k]);
      break;
    case Op::glClearColor:
      for (int k = 0; k < 4; ++k) model.clearColour[k] = static_cast<float>(a[k]);
      break;
    case Op::glEnable: setEnabled(u(0), true); break;
    case Op::glDisable: setEnabled(u(0), false); break;
    case Op::glPolygonMode:
      if (u(0) == GL_FRONT || u(0) == GL_FRONT_AND_BACK) model.polygonModeFront = u(1);
      if (u(0) == GL_BACK || u(0) == GL_FRONT_AND_BACK) model.polygonModeBack = u(1);
      break;
    case Op::glFogf:
      if (u(0) == GL_FOG_DENSITY) model.fogDensity = static_cast<float>(a[1]);
      if (u(0) == GL_FOG_MODE) model.fogMode = static_cast<GLenum>(a[1]);
      break;
    case Op::glFogfv:
      for (int k = 0; k < 4; ++k) model.fogColour[k] = static_cast<float>(a[1 + k]);
      break;
    case Op::glLineWidth: model.lineWidth = static_cast<float>(a[0]); break;
    case Op::glPointSize: model.pointSize = static_cast<float>(a[0]); break;
    case Op::glBlendFunc:
      model.blendSource = u(0);
      model.blendDestination = u(1);
      break;
    default: break;
  }
}

// Logs one call and applies it to the model; what real GL would refuse
// (engine/gl_rules.h) is noted as misuse.
template <typename... A>
void entry(glStream::Op op, A... args) {
  // Scratch kept from call to call: once grown, a call allocates nothing
  // unless it is logged (the fuzz targets run millions of calls unlogged).
  static thread_local std::vector<double> flat;
  static thread_local std::vector<uint32_t> words;
  flat.clear();
  words.clear();
  (flatten(flat, args), ...);
  (glStream::putArg(words, args), ...);
  Recorder& recorder = active();
  if (const char* why = recorder.rules.check(op, words.data()))
    recorder.model.misuse.push_back(std::string(glStream::nameOf(op)) + ": " + why);
  recorder.model.insideBegin = recorder.rules.insideBegin();
  record(glStream::nameOf(op), flat);
  applyToModel(op, flat);
}

}  // namespace

extern "C" {

#define RECORDING_GL_ENTRY(ret, name, kind, params, args) \
  ret GLAPIENTRY name params { std::apply([](auto... a) { entry(glStream::Op::name, a...); }, std::make_tuple args); }
CORVELLE_GL_CALLS(RECORDING_GL_ENTRY)
#undef RECORDING_GL_ENTRY

}  // extern "C"
