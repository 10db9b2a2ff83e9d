// The call list's stream format, its replay, the state a skipped frame
// leaves behind, and the rules of what real GL refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "engine/frame.h"
#include "engine/vis_module.h"
#include "engine/colours.h"
#include "engine/gl_rules.h"
#include "engine/gl_stream.h"
#include "engine/scene.h"
#include "support/recording_gl.h"
#include "support/scene_fixture.h"

namespace {

using glStream::Op;
using glStream::Section;

// What the recording GL should log for the call at `w`.
std::vector<double> expectedArgs(Op op, const uint32_t* w) {
  // Decodes the words without calling replay: the macro makes one case per entry point, and the
  // Decoder for that signature hands the typed arguments to collect, which flattens them to
  // doubles as the log holds them.
  std::vector<double> out;
  auto collect = [&out](auto... a) { (recordingGl::flatten(out, a), ...); };
  switch (op) {
#define EXPECTED_ARGS(ret, name, kind, params, args) \
  case Op::name:                                     \
    glStream::Decoder<glStream::signature::name>::call(collect, w); \
    break;
    CORVELLE_GL_CALLS(EXPECTED_ARGS)
#undef EXPECTED_ARGS
    default: break;
  }
  return out;
}

// The C types of a call's arguments, one letter each: f float, d double,
// i integer or enum, and four f for the array.
template <typename T> void argKind(std::string& out);
template <> void argKind<float>(std::string& out) { out += 'f'; }
template <> void argKind<double>(std::string& out) { out += 'd'; }
template <> void argKind<unsigned int>(std::string& out) { out += 'i'; }
template <> void argKind<int>(std::string& out) { out += 'i'; }
// The log holds the array's four values, not the pointer, so this one argument gives four letters
// and the letters still match the logged values one to one.
template <> void argKind<const float*>(std::string& out) { out += "ffff"; }
template <typename F> struct ArgKinds;
// Matching the signature as R(A...) exposes the parameter types; the fold then appends their
// letters in order, so glFogfv gives "iffff" and glFrustum "dddddd".
template <typename R, typename... A> struct ArgKinds<R(A...)> {
  static std::string get() {
    std::string out;
    (argKind<A>(out), ...);
    return out;
  }
};
std::string argKinds(Op op) {
  switch (op) {
#define ARG_KINDS(ret, name, kind, params, args) \
  case Op::name:                                 \
    return ArgKinds<glStream::signature::name>::get();
    CORVELLE_GL_CALLS(ARG_KINDS)
#undef ARG_KINDS
    default: return "";
  }
}

// The recording GL's log as a section again (the inverse of replaying it).
Section sectionOfLog() {
  // Logged doubles lose the argument types, so each call's letters from argKinds decide how a
  // value goes back into words.
  Section s;
  for (const recordingGl::Call& c : recordingGl::calls()) {
    int op = 0;
    while (op < glStream::kGlCallCount && c.name != glStream::nameOf(static_cast<Op>(op))) ++op;
    // An unknown name runs the search to kGlCallCount and fails here; the failure is not fatal,
    // and the loop goes on.
    EXPECT_LT(op, glStream::kGlCallCount) << c.name;
    s.ops.push_back(static_cast<uint8_t>(op));
    const std::string kinds = argKinds(static_cast<Op>(op));
    EXPECT_EQ(kinds.size(), c.args.size()) << c.name;
    // The second bound keeps a call with too few logged values from being read past its end.
    for (size_t k = 0; k < kinds.size() && k < c.args.size(); ++k) {
      // A float widened to double comes back unchanged. Integers go through int64_t first because
      // a negative double converted straight to uint32_t is undefined: -3 becomes 0xFFFFFFFD this
      // way, and large unsigned values fit as well.
      if (kinds[k] == 'f') glStream::putArg(s.words, static_cast<float>(c.args[k]));
      else if (kinds[k] == 'd') glStream::putArg(s.words, c.args[k]);
      else s.words.push_back(static_cast<uint32_t>(static_cast<int64_t>(c.args[k])));
    }
  }
  return s;
}

// Exact equality of two lists of doubles, NaN bits included (empty ones too).
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  // The empty check comes first because data() of an empty vector may be null, which memcmp may
  // not be given.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Exact equality of two logs, NaN bits included.
void expectSameLog(const std::vector<recordingGl::Call>& a, const std::vector<recordingGl::Call>& b) {
  // An ASSERT here leaves only this helper, not the test that called it. It guards the indexing of
  // b below.
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(a[k].name, b[k].name) << "call " << k;
    EXPECT_TRUE(sameBits(a[k].args, b[k].args)) << "call " << k << " " << a[k].name;
  }
}

// Every field of the state model that GL would carry into the next frame.
void expectSameState(const recordingGl::State& a, const recordingGl::State& b) {
  EXPECT_EQ(a.matrixMode, b.matrixMode);
  EXPECT_EQ(std::memcmp(a.modelview, b.modelview, sizeof a.modelview), 0);
  EXPECT_EQ(std::memcmp(a.projection, b.projection, sizeof a.projection), 0);
  // The order in which capabilities were switched on is not state, so sorted copies are compared.
  std::vector<GLenum> ea = a.enabled, eb = b.enabled;
  std::sort(ea.begin(), ea.end());
  std::sort(eb.begin(), eb.end());
  EXPECT_EQ(ea, eb);
  EXPECT_EQ(a.polygonModeFront, b.polygonModeFront);
  EXPECT_EQ(a.polygonModeBack, b.polygonModeBack);
  EXPECT_EQ(std::memcmp(a.colour, b.colour, sizeof a.colour), 0);
  EXPECT_EQ(std::memcmp(a.clearColour, b.clearColour, sizeof a.clearColour), 0);
  EXPECT_EQ(std::memcmp(a.fogColour, b.fogColour, sizeof a.fogColour), 0);
  EXPECT_EQ(a.fogDensity, b.fogDensity);
  EXPECT_EQ(a.lineWidth, b.lineWidth);
  EXPECT_EQ(a.pointSize, b.pointSize);
  EXPECT_EQ(a.blendSource, b.blendSource);
  EXPECT_EQ(a.blendDestination, b.blendDestination);
  EXPECT_EQ(std::memcmp(a.viewport, b.viewport, sizeof a.viewport), 0);
  EXPECT_EQ(a.insideBegin, b.insideBegin);
}

// One call of every entry point, with awkward values: negative zero, a NaN,
// a denormal, the largest float, enums, and doubles that are not floats.
Section everyCall() {
  // GlRules below also runs this section and expects no refusal, so the values may be awkward but
  // must stay legal: sizes not negative, widths above 0, glFrustum's near above 0, only colours
  // and vertices inside the run.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float fog[4] = {0.25f, -0.0f, 1e-40f, 1.0f};
  Section s;
  s.call(Op::glMatrixMode, GLenum{GL_PROJECTION});
  s.call(Op::glLoadIdentity);
  // Has to stay the third call, since the replay test reads it as log[2]. No later call goes back
  // to the modelview, so the rotation and translation below act on the projection as well.
  s.call(Op::glFrustum, -0.1, 0.1, -static_cast<double>(0.1f), 1.0 / 3.0, 0.1, 4.0);
  s.call(Op::glViewport, GLint{-3}, GLint{7}, GLsizei{640}, GLsizei{480});
  s.call(Op::glClearColor, 0.7f, -0.0f, nan, 1.0f);
  s.call(Op::glEnable, GLenum{GL_FOG});
  s.call(Op::glDisable, GLenum{GL_LINE_SMOOTH});
  // The four values are stored with the call as words, so the section can outlive the local array.
  s.call(Op::glFogfv, GLenum{GL_FOG_COLOR}, static_cast<const GLfloat*>(fog));
  s.call(Op::glFogf, GLenum{GL_FOG_DENSITY}, 0.8f);
  s.call(Op::glLineWidth, 1.01f);
  s.call(Op::glPointSize, 2.0f);
  s.call(Op::glBlendFunc, GLenum{GL_SRC_ALPHA}, GLenum{GL_ONE_MINUS_SRC_ALPHA});
  s.call(Op::glClear, GLbitfield{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
  s.call(Op::glRotatef, 180.0f, 0.0f, 1.0f, 0.0f);
  s.call(Op::glTranslatef, std::numeric_limits<float>::max(), -0.3f, 0.0f);
  s.call(Op::glPolygonMode, GLenum{GL_FRONT_AND_BACK}, GLenum{GL_LINE});
  s.call(Op::glBegin, GLenum{GL_TRIANGLE_STRIP});
  s.call(Op::glColor3f, 0.1f, 0.2f, 0.3f);
  s.call(Op::glVertex3f, -2.16f, 0.0f, 3.96f);
  s.call(Op::glColor4f, 0.4f, 0.5f, 0.6f, 0.005f);
  // 1e-45f rounds to the smallest denormal float, which a flush to zero on the way would turn into
  // 0.
  s.call(Op::glVertex3f, 1e-45f, -1e-45f, nan);
  s.call(Op::glEnd);
  return s;
}

TEST(GlStream, EveryCallOfTheListReplaysWithItsExactArguments) {
  const Section s = everyCall();
  // Fatal, because both replay and the loop below step through the words by each op's count.
  ASSERT_TRUE(s.consistent());
  // Each entry point of the list is in the fixture once at least.
  for (int op = 0; op < glStream::kGlCallCount; ++op)
    EXPECT_NE(std::find(s.ops.begin(), s.ops.end(), op), s.ops.end()) << glStream::nameOf(static_cast<Op>(op));
  recordingGl::reset();
  glStream::replay(glStream::linkedTable(), s);
  const std::vector<recordingGl::Call>& log = recordingGl::calls();
  ASSERT_EQ(log.size(), s.ops.size());
  // w moves in step with the ops: an op carries no length of its own, so wordsOf has to give
  // exactly what call stored, or the calls after it are decoded from the wrong place.
  const uint32_t* w = s.words.data();
  for (size_t k = 0; k < s.ops.size(); ++k) {
    const Op op = static_cast<Op>(s.ops[k]);
    EXPECT_EQ(log[k].name, glStream::nameOf(op));
    const std::vector<double> want = expectedArgs(op, w);
    EXPECT_TRUE(sameBits(log[k].args, want)) << log[k].name;
    w += glStream::wordsOf(op);
  }
  // The doubles of glFrustum keep every bit (1/3 is no float).
  EXPECT_EQ(log[2].args[3], 1.0 / 3.0);
  // This one is a widened float and would survive narrowing, unlike 1/3; it shows that the value
  // sits in its own place.
  EXPECT_EQ(log[2].args[2], -static_cast<double>(0.1f));
  EXPECT_TRUE(recordingGl::state().misuse.empty());
}

TEST(GlStream, WordCountsFollowTheArgumentTypes) {
  // A double takes two words, so glFrustum's six make 12. glFogfv is one enum and four floats, 5.
  // PassMark is no GL call but carries one word, which a walk over the words must skip.
  const struct {
    Op op;
    int words;
  } cases[] = {{Op::glBegin, 1},   {Op::glEnd, 0},      {Op::glVertex3f, 3},   {Op::glColor4f, 4},
               {Op::glFrustum, 12}, {Op::glViewport, 4}, {Op::glFogfv, 5},      {Op::glLoadIdentity, 0},
               {Op::glRotatef, 4},  {Op::glBlendFunc, 2}, {Op::PassMark, 1}};
  for (const auto& c : cases) EXPECT_EQ(glStream::wordsOf(c.op), c.words) << glStream::nameOf(c.op);
}

TEST(GlStream, StateOnlyKeepsStateCallsAndTheLastColourOfEachRun) {
  Section s;
  s.call(Op::glBegin, GLenum{GL_LINES});
  s.call(Op::glColor3f, 0.1f, 0.2f, 0.3f);
  s.call(Op::glVertex3f, 0.f, 0.f, 0.f);
  s.call(Op::glColor4f, 0.4f, 0.5f, 0.6f, 0.7f);  // the run's last colour
  s.call(Op::glVertex3f, 1.f, 0.f, 0.f);
  s.call(Op::glEnd);
  s.call(Op::glEnable, GLenum{GL_BLEND});
  s.call(Op::glBegin, GLenum{GL_POINTS});  // a run without a colour leaves the colour alone
  s.call(Op::glVertex3f, 1.f, 1.f, 0.f);
  s.call(Op::glEnd);
  s.call(Op::glClear, GLbitfield{GL_DEPTH_BUFFER_BIT});
  s.call(Op::glColor3f, 0.9f, 0.8f, 0.7f);  // outside a run: kept as it is
  s.call(Op::glBegin, GLenum{GL_TRIANGLE_STRIP});
  s.call(Op::glColor4f, 0.1f, 0.1f, 0.1f, 0.1f);
  s.call(Op::glColor3f, 0.2f, 0.2f, 0.2f);  // glColor3f last: alpha back to 1
  s.call(Op::glVertex3f, 0.f, 1.f, 0.f);
  s.call(Op::glEnd);
  s.mark(2);
  const Section state = glStream::stateOnly(s);
  ASSERT_TRUE(state.consistent());
  // Traced: the first run leaves its glColor4f, then comes glEnable; the point run, the clear and
  // the mark leave nothing; the colour outside a run stays although the last run overrides it;
  // that run leaves its glColor3f.
  const std::vector<uint8_t> ops = {static_cast<uint8_t>(Op::glColor4f), static_cast<uint8_t>(Op::glEnable),
                                    static_cast<uint8_t>(Op::glColor3f), static_cast<uint8_t>(Op::glColor3f)};
  EXPECT_EQ(state.ops, ops);
  // The first op is glColor4f with words 0 to 3, so words[3] is its alpha. The op has to be kept
  // as well as the numbers: the closing glColor3f is what sets alpha to 1.
  EXPECT_EQ(glStream::asFloat(state.words[3]), 0.7f);
  EXPECT_EQ(glStream::asFloat(state.words.back()), 0.2f);

  recordingGl::reset();
  glStream::replay(glStream::linkedTable(), s);
  const recordingGl::State full = recordingGl::state();
  recordingGl::reset();
  glStream::replay(glStream::linkedTable(), state);
  expectSameState(recordingGl::state(), full);
}

// Real frames of the plug-in in every display mode, with the oscilloscope,
// the tunnel, colour cycling and spins on: replaying only their state leaves
// GL exactly as replaying them whole.
TEST(GlStream, SkippingRealFramesLeavesTheStateAWholeReplayLeaves) {
  for (int32_t mode : {Points, TimeLines, Wireframe, SolidPolygons}) {
    SCOPED_TRACE(mode);
    SceneState scene;
    settings()->displayMode = mode;
    settings()->spinY = 1;
    scopeOn() = 1;
    startColourCycling();
    winampVisModule module;
    std::memset(&module, 0, sizeof(module));
    module.nCh = 2;
    for (int k = 0; k < 576; ++k) {
      // 7 and 13 are odd, so 256 successive entries take every byte value once, in a jagged order.
      module.spectrumData[0][k] = module.spectrumData[1][k] = static_cast<unsigned char>((k * 7) % 256);
      module.waveformData[0][k] = module.waveformData[1][k] = static_cast<unsigned char>((k * 13) % 256);
    }
    recordingGl::reset();
    // Three frames in one log: the later ones start from the state the earlier ones left.
    for (int f = 0; f < 3; ++f) frameStep(&module, [] {});
    const std::vector<recordingGl::Call> original = recordingGl::calls();
    const recordingGl::State whole = recordingGl::state();
    const Section frames = sectionOfLog();
    ASSERT_TRUE(frames.consistent());

    // Proves the section rebuilt from the log first; without this a loss in sectionOfLog could
    // look like a fault of stateOnly.
    recordingGl::reset();
    glStream::replay(glStream::linkedTable(), frames);
    expectSameLog(recordingGl::calls(), original);  // the stream holds every call exactly
    expectSameState(recordingGl::state(), whole);

    recordingGl::reset();
    const Section state = glStream::stateOnly(frames);
    glStream::replay(glStream::linkedTable(), state);
    expectSameState(recordingGl::state(), whole);
    // State calls must be under one in twenty: 40 of them need a log of more than 800 calls.
    EXPECT_LT(state.ops.size() * 20, frames.ops.size());  // a small part of the frame
    for (uint8_t op : state.ops) {
      const glStream::Kind kind = glStream::kindOf(static_cast<Op>(op));
      EXPECT_TRUE(kind == glStream::Kind::State || kind == glStream::Kind::Colour) << int(op);
    }
  }
}

TEST(GlStream, FilesGoThroughOneSectionAtATimeAndDamageIsCaught) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const Section setup = everyCall();
  Section frame;
  frame.call(Op::glClear, GLbitfield{GL_COLOR_BUFFER_BIT});
  glStream::Writer writer(f, 320, 240);
  writer.section(glStream::SetupSection, setup);
  writer.section(glStream::FrameSection, frame);
  // An empty section has to come back as a section with no ops, not be taken for the end of the
  // file.
  writer.section(glStream::FrameSection, Section());
  ASSERT_TRUE(writer.ok());
  std::fflush(f);
  const long size = std::ftell(f);

  // A stream last written to needs a reposition before it may be read.
  std::rewind(f);
  glStream::Reader reader(f);
  ASSERT_TRUE(reader.headerOk());
  EXPECT_EQ(reader.width, 320);
  EXPECT_EQ(reader.height, 240);
  glStream::SectionKind kind;
  Section s;
  ASSERT_TRUE(reader.next(&kind, &s));
  EXPECT_EQ(kind, glStream::SetupSection);
  EXPECT_EQ(s.ops, setup.ops);
  EXPECT_EQ(s.words, setup.words);
  ASSERT_TRUE(reader.next(&kind, &s));
  EXPECT_EQ(s.ops, frame.ops);
  // s still holds the previous frame here, so an empty result shows that next replaces its
  // contents.
  ASSERT_TRUE(reader.next(&kind, &s));
  EXPECT_TRUE(s.ops.empty());
  // next returns false both at the end and on damage; damaged() tells them apart.
  EXPECT_FALSE(reader.next(&kind, &s));
  EXPECT_FALSE(reader.damaged());

  // Cut short, an unknown operation, a word count that does not match.
  struct Damage {
    const char* what;
    long at;
    int byte;  // -1: cut the file at `at`
  };
  const long firstOp = 16 + 12;  // header, then the set-up's kind and counts
  // The last section is empty, so the cut falls in its counts. 200 is past the op list, which
  // everyCall covers with 22 calls. Those calls take 58 words, so a count holding the byte 0x7F
  // (127) cannot match.
  const Damage damages[] = {{"cut in the last section", size - 2, -1},
                            {"unknown operation", firstOp, 200},
                            {"word count", 16 + 8, 0x7F}};
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  std::rewind(f);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<unsigned char> copy = bytes;
    if (d.byte < 0) copy.resize(static_cast<size_t>(d.at));
    else copy[static_cast<size_t>(d.at)] = static_cast<unsigned char>(d.byte);
    FILE* g = std::tmpfile();
    std::fwrite(copy.data(), 1, copy.size(), g);
    std::rewind(g);
    glStream::Reader r(g);
    while (r.next(&kind, &s)) {
    }
    EXPECT_TRUE(r.damaged());
    std::fclose(g);
  }
}

TEST(GlRules, RefusesWhatRealGlRefuses) {
  const float fog[4] = {0, 0, 0, 0};
  struct Case {
    const char* what;
    Section calls;
    const char* reason;  // null: taken
  };
  // Lets a case build its section in place; the section is returned by value, so the table owns
  // it.
  auto make = [](auto fill) {
    Section s;
    fill(s);
    return s;
  };
  const Case cases[] = {
      {"a whole frame of the plug-in's kinds of call", everyCall(), nullptr},
      {"state inside a run", make([](Section& s) {
         s.call(Op::glBegin, GLenum{GL_LINES});
         s.call(Op::glPolygonMode, GLenum{GL_FRONT_AND_BACK}, GLenum{GL_FILL});
       }), "between glBegin and glEnd"},
      {"clear inside a run", make([](Section& s) {
         s.call(Op::glBegin, GLenum{GL_LINES});
         s.call(Op::glClear, GLbitfield{GL_DEPTH_BUFFER_BIT});
       }), "between glBegin and glEnd"},
      {"nested run", make([](Section& s) {
         s.call(Op::glBegin, GLenum{GL_LINES});
         s.call(Op::glBegin, GLenum{GL_LINES});
       }), "glBegin inside glBegin"},
      {"end without a run", make([](Section& s) { s.call(Op::glEnd); }), "glEnd without glBegin"},
      {"unknown primitive", make([](Section& s) { s.call(Op::glBegin, GLenum{0x1234}); }), "unknown primitive"},
      {"unknown capability", make([](Section& s) { s.call(Op::glEnable, GLenum{0x1234}); }), "unknown capability"},
      {"negative viewport", make([](Section& s) { s.call(Op::glViewport, 0, 0, -1, 10); }), "negative size"},
      {"zero line width", make([](Section& s) { s.call(Op::glLineWidth, 0.0f); }), "not above 0"},
      {"NaN point size", make([](Section& s) { s.call(Op::glPointSize, std::nanf("")); }), "not above 0"},
      {"frustum with near 0", make([](Section& s) { s.call(Op::glFrustum, -1.0, 1.0, -1.0, 1.0, 0.0, 4.0); }),
       "bad bounds"},
      {"fog array of another name", make([&](Section& s) {
         s.call(Op::glFogfv, GLenum{GL_FOG_DENSITY}, static_cast<const GLfloat*>(fog));
       }), "GL_FOG_COLOR"},
      {"negative fog density", make([](Section& s) { s.call(Op::glFogf, GLenum{GL_FOG_DENSITY}, -1.0f); }),
       "negative density"},
      {"unknown blend factor", make([](Section& s) { s.call(Op::glBlendFunc, GLenum{GL_SRC_ALPHA}, GLenum{7}); }),
       "unknown factor"},
      {"unknown clear bits", make([](Section& s) { s.call(Op::glClear, GLbitfield{0x10000000}); }),
       "unknown buffer bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new checker for each case, because it remembers across calls whether a run is open, and
    // several cases end inside one.
    glRules::Checker rules;
    const char* first = nullptr;
    const uint32_t* w = c.calls.words.data();
    for (uint8_t raw : c.calls.ops) {
      const Op op = static_cast<Op>(raw);
      const char* why = rules.check(op, w);
      if (first == nullptr) first = why;
      w += glStream::wordsOf(op);
    }
    if (c.reason == nullptr) {
      // first is streamed only when the check fails, when it is not null.
      EXPECT_EQ(first, nullptr) << first;
    } else {
      // Fatal, since strstr may not be given null.
      ASSERT_NE(first, nullptr);
      EXPECT_NE(std::strstr(first, c.reason), nullptr) << first;
    }
  }
  glRules::Checker open;
  const uint32_t lines = GL_LINES;
  EXPECT_EQ(open.check(Op::glBegin, &lines), nullptr);
  EXPECT_NE(open.endFrame(), nullptr);  // a frame may not end inside a run
}

}  // namespace
