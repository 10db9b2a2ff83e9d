// recording_gl.h: a stand-in OpenGL 1.1 for the native unit tests.
//
// recording_gl.cpp defines the GL entry points the plug-in calls (the list
// in engine/gl_calls.h), with C linkage and the <GL/gl.h> signatures, so the
// portable code links against it instead of a real GL. Every call is appended to a log with its exact
// arguments, and a small model of the GL state follows the calls (matrix mode
// and matrices, current colour, capabilities, polygon mode, clear and fog
// values), so a test can ask both "what was called" and "what would GL hold".
//
// Arguments are kept as doubles: every GLfloat, GLdouble and GLenum argument
// fits a double exactly, so `call.f(0) == 1.01f` and `call.bits(0)` compare to
// the last bit. Array arguments are flattened into the list: glFogfv(pname, v)
// records pname followed by v's four floats.
//
// Typical use:
//   recordingGl::reset();                    // empty log, GL initial state
//   drawLandscape();
//   EXPECT_EQ(recordingGl::count("glClear"), 1u);
//   for (const recordingGl::Batch& b : recordingGl::batches()) ...  // glBegin..glEnd
//   EXPECT_TRUE(recordingGl::state().misuse.empty());
//
// One log and state model for the whole process, not thread-safe: call GL
// from one thread at a time (as the plug-in does). A thread that makes an
// OwnRecorder logs into a log of its own instead, for that recorder's life,
// and its queries read that log:
//   std::thread t([] { recordingGl::OwnRecorder mine; drawLandscape(); ... recordingGl::calls() ... });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gl.h"

namespace recordingGl {

// One recorded call.
struct Call {
  std::string_view name;     // "glVertex3f"
  std::vector<double> args;  // in the order of the C signature, arrays flattened
  float f(size_t i) const { return static_cast<float>(args.at(i)); }  // a GLfloat argument
  int i(size_t i) const { return static_cast<int>(args.at(i)); }      // a GLenum/GLint argument
  uint32_t bits(size_t i) const;                                        // a GLfloat's bit pattern
};

// One vertex of a glBegin..glEnd batch, with the colour current when it was given.
struct Vertex {
  float x, y, z;
  float r, g, b, a;
  size_t call;  // index of the glVertex call in the log
};

// One glBegin..glEnd pair and what was given between them.
struct Batch {
  GLenum mode;                   // the primitive given to glBegin
  size_t begin, end;             // log indices of the glBegin and glEnd calls
  std::vector<Vertex> vertices;  // in the order given
};

// The part of the GL state the model follows. Starts at GL's initial values.
struct State {
  GLenum matrixMode;          // GL_MODELVIEW at start
  double modelview[16];       // column-major, as glGetDoublev would give it
  double projection[16];
  std::vector<GLenum> enabled;  // capabilities switched on, in no particular order
  GLenum polygonModeFront, polygonModeBack;  // GL_FILL at start
  float colour[4];            // current colour; 1, 1, 1, 1 at start
  float clearColour[4];       // 0, 0, 0, 0 at start
  float fogColour[4];         // 0, 0, 0, 0 at start
  float fogDensity;           // 1 at start
  GLenum fogMode;             // GL_EXP at start
  float lineWidth, pointSize; // 1 and 1 at start
  GLenum blendSource, blendDestination;  // GL_ONE, GL_ZERO at start
  int viewport[4];            // 0, 0, 0, 0 at start
  bool insideBegin;           // between glBegin and glEnd
  std::vector<std::string> misuse;  // calls real GL would reject (engine/gl_rules.h), with the reason
  bool isEnabled(GLenum capability) const;
};

struct Recorder;
// The calling thread's own log and state model (empty, GL's initial state),
// until it goes; then the thread reaches what it reached before.
class OwnRecorder {
 public:
  OwnRecorder();
  ~OwnRecorder();
  OwnRecorder(const OwnRecorder&) = delete;
  OwnRecorder& operator=(const OwnRecorder&) = delete;

 private:
  Recorder* recorder_;
  Recorder* previous_;
};

// Empties the log and puts the state model back to GL's initial values; the hook is removed.
void reset();
// Empties the log only; the state model stays.
void clearLog();
// Turns the log on or off (on after every reset); while off, only the state
// model and the misuse checks follow the calls, for long runs such as fuzzing.
void setLogging(bool on);

// Every call since the last reset or clearLog, in order.
const std::vector<Call>& calls();
// Number of logged calls with this name.
size_t count(std::string_view name);
// The names of the logged calls from index `from` to `to` (exclusive), in order.
std::vector<std::string> names(size_t from = 0, size_t to = SIZE_MAX);
// The logged calls with this name, in order.
std::vector<Call> callsNamed(std::string_view name);
// Index of the first call with this name at or after `from`; SIZE_MAX if none.
size_t find(std::string_view name, size_t from = 0);
// Every complete glBegin..glEnd pair in the log, in order.
std::vector<Batch> batches();
// Resets (as reset()), runs `draw` and gives the batches it made; the log
// and the state model stay as `draw` left them.
std::vector<Batch> batchesOf(const std::function<void()>& draw);

// The state model after the calls so far.
const State& state();

// A function run after each call has been logged (e.g. to act "while" a
// routine runs); an empty function removes it.
void setHook(std::function<void(const Call&)> hook);

// Appends one argument as the log keeps it: its exact value as a double;
// glFogfv's array as its four floats.
void flatten(std::vector<double>& out, float v);
void flatten(std::vector<double>& out, double v);
void flatten(std::vector<double>& out, unsigned int v);
void flatten(std::vector<double>& out, int v);
void flatten(std::vector<double>& out, const float* v);

// Column-major identity, for comparing with State matrices.
bool isIdentity(const double m[16]);

}  // namespace recordingGl
