// The colour scheme: the move rule, random components and their draw order,
// the presets, colour cycling and the scope colour's drift.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "engine/colours.h"
#include "engine/passes.h"
#include "support/recording_gl.h"
#include "support/scene_fixture.h"

namespace {

// Checks the colour scheme's rules by writing known values into it, calling one engine function
// and comparing colours, counters, numbers drawn and GL calls. The cases share the process-wide GL
// log and the current scheme, so the fixture resets both before a case and puts the scheme back
// afterwards. A CountingRandom replaces the generator where draws matter, which turns a colour
// into evidence of which draws filled it. This copy has to be taken at load because the fixture
// and the cases overwrite the scheme.
const ColourScheme schemeAtLoad = colourScheme();  // copied before main, i.e. at load

// Compares bytes, so it is stricter than rgbIs: 0.0f and -0.0f differ here but are equal there.
bool sameRgb(const Rgb& a, const Rgb& b) { return std::memcmp(&a, &b, sizeof(Rgb)) == 0; }

::testing::AssertionResult rgbIs(const Rgb& actual, float r, float g, float b) {
  // There is no tolerance, so an expected value must be rounded the same way as the engine's
  // result.
  if (actual.r == r && actual.g == g && actual.b == b) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << actual.r << ", " << actual.g << ", " << actual.b
                                       << " expected " << r << ", " << g << ", " << b;
}

// Three consecutive draws n, n + 1, n + 2 of the counting generator.
::testing::AssertionResult drawn(const Rgb& actual, int n) {
  // With n = 7 the colour must be 7/32768, 8/32768, 9/32768 in the order r, g, b.
  return rgbIs(actual, CountingRandom::unit(n), CountingRandom::unit(n + 1), CountingRandom::unit(n + 2));
}

// Gives a case an empty GL log and a value-initialised scheme, whose counters the cyclic cases
// rely on being 0.
class ColoursTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recordingGl::reset();
    // Must come before the next line, which overwrites the scheme.
    saved = colourScheme();
    colourScheme() = ColourScheme{};
  }
  // A SceneState or CountingRandom made in a test body is already destroyed here, so this writes
  // to the scheme SetUp saved.
  void TearDown() override { colourScheme() = saved; }
  ColourScheme saved;
};

}  // namespace

TEST_F(ColoursTest, AFirstStartFromTheSchemeAtLoadNeitherCyclesNorRenewsTheScopeTargetEarly) {
  // The first Init after the library is loaded: the colours stand still
  // until P (cycling off, no targets picked), and the scope target is
  // renewed only after the 100th scope frame (the counter starts at 0).
  SceneState scene;
  // SceneState's constructor has already set Earth colours and a fixed scope colour; this replaces
  // them with the true load-time values.
  colourScheme() = schemeAtLoad;
  // Made after the scene, because it hooks the generator of the instance bound at that moment. It
  // is also destroyed first, while that instance still exists.
  CountingRandom random(1);
  initColourScheme();
  // Three draws for the scope target and three for the scope colour. The later counts build on
  // this 6, hence the assertion that stops the test.
  ASSERT_EQ(random.draws(), 6);
  const ColourScheme started = colourScheme();
  settings()->dataSkip = 288;  // empty strips: only what the colours do matters here
  recordingGl::reset();
  // Has to follow reset(), which turns logging back on. The state model still follows the calls,
  // so the clear colour can be read below.
  recordingGl::setLogging(false);
  for (int frame = 1; frame <= 99; ++frame) {
    drawLandscape();
    drawScope();
  }
  recordingGl::setLogging(true);
  EXPECT_EQ(random.draws(), 6) << "no cycling targets and no scope target in 99 frames";
  // The model's clear colour is 0 after the reset. A cycling step would pass on the background's
  // red, which starts at 0.7 and moves by 0.01 at most, so it could not leave 0 here.
  EXPECT_EQ(recordingGl::state().clearColour[0], 0.0f) << "no cycling step set a clear colour";
  EXPECT_TRUE(sameRgb(colourScheme().backgroundColour, started.backgroundColour));
  EXPECT_TRUE(sameRgb(colourScheme().floorColour, started.floorColour));
  EXPECT_TRUE(sameRgb(colourScheme().peakColour, started.peakColour));
  EXPECT_TRUE(sameRgb(colourScheme().cloudColour, started.cloudColour));
  drawScope();  // the 100th
  EXPECT_EQ(random.draws(), 9) << "the scope target renewed after frame 100";
  // Six numbers went to the start, so the renewal receives 7, 8 and 9.
  EXPECT_TRUE(drawn(colourScheme().scopeTarget, 7));
}

TEST_F(ColoursTest, StepTowardThreshold) {
  // A float difference can never be exactly the double 0.01: the cases
  // bracket it. `below` and `above` sit between the single and the double
  // 0.01, where a single-precision threshold would move.
  const float justOver = std::nextafter(0.01f, 1.0f);
  // About 0.0001 and 0.0101. Hexadecimal literals fix the exact bits, since the gap between the
  // two thresholds is far too narrow for rounded decimals.
  const float a = 0x1.a36ec4p-14f, b = 0x1.4af4f2p-7f;  // b - a in (0.01f, 0.01]
  // These two checks prove that the pair really falls between the thresholds; otherwise its rows
  // could pass without testing which one is used.
  ASSERT_GT(static_cast<double>(b) - a, static_cast<double>(0.01f));
  ASSERT_LE(static_cast<double>(b) - a, 0.01);
  // A row gives the start, the target and the value after one step. Expected moves are calculated
  // in double and rounded to float once, as in 0.3f + 0.01f, because a float sum could differ in
  // the last bit.
  struct Case {
    float current, target, after;
    const char* what;
  } cases[] = {
      {0.0f, 0.01f, 0.0f, "0.01f apart: below the double 0.01"},
      {a, b, a, "between the single and the double 0.01: stays"},
      {b, a, b, "the same, downward"},
      {0.5f, 0.5f, 0.5f, "at the target"},
      {0.0f, justOver, 0.01f, "just over 0.01: one single-precision step"},
      {justOver, 0.0f, static_cast<float>(static_cast<double>(justOver) - static_cast<double>(0.01f)),
       "just over, downward"},
      // The step is the single-precision 0.01 added in double: a double step
      // would give 0x1.47ae16p-7 here.
      {0x1.0a3d72p-32f, 1.0f, 0x1.47ae14p-7f, "the step is the float 0.01"},
      {0.3f, 0.9f, static_cast<float>(static_cast<double>(0.3f) + static_cast<double>(0.01f)), "upward"},
      {0.9f, 0.3f, static_cast<float>(static_cast<double>(0.9f) - static_cast<double>(0.01f)), "downward"},
  };
  for (const Case& c : cases) {
    float value = c.current;
    stepToward(value, c.target);
    EXPECT_EQ(value, c.after) << c.what;
  }
  // Just over: one step, then it stays.
  float value = 0.0f;
  stepToward(value, justOver);
  // The first step leaves a gap of about 1e-9, far below the threshold, so this call must change
  // nothing.
  stepToward(value, justOver);
  EXPECT_EQ(value, 0.01f);
}

// After 99 steps, accumulated rounding leaves the value slightly over 0.01, so a 100th step is
// still taken and ends just above 0. Without that excess it would rest near 0.01.
TEST_F(ColoursTest, StepTowardSettlesFromOneToZeroIn100Steps) {
  float value = 1.0f;
  int moves = 0;
  // The 50 steps beyond the expected 100 show that the value has come to rest and does not
  // oscillate.
  for (int step = 0; step < 150; ++step) {
    float before = value;
    stepToward(value, 0.0f);
    if (value != before) ++moves;
  }
  EXPECT_EQ(moves, 100);
  EXPECT_GT(value, 0.0f);
  EXPECT_LT(value, 1e-6f) << "comes to rest less than a millionth above 0";
  float up = 0.0f;
  for (int step = 0; step < 150; ++step) stepToward(up, 1.0f);
  EXPECT_LT(up, 1.0f);
  // Rounding on the way up may stop the value a whole step short of 1, so a range is checked, not
  // a number of moves.
  EXPECT_GE(up, 1.0f - 0.01f);
}

TEST_F(ColoursTest, RandomUnitRange) {
  {
    // The inner scopes matter: the destructor puts the real generator back, which the long loop
    // below needs.
    CountingRandom random(0);
    EXPECT_EQ(randomUnit(), 0.0f);
  }
  {
    CountingRandom random(32767);
    EXPECT_EQ(randomUnit(), 32767.0f / 32768.0f);
    EXPECT_LT(32767.0f / 32768.0f, 1.0f);
  }
  // The runtime's generator, reduced to 15 bits: every value a multiple of
  // 1/32768 below 1, and both ends of the range reached.
  std::set<float> seen;
  // On average a value turns up about 12 times in 400000 uniform draws over 32768 values, so
  // missing either end by chance is about a 1 in 100000 event.
  for (int k = 0; k < 400000; ++k) {
    float v = randomUnit();
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
    // Multiplying by a power of two is exact, so a whole result proves v is a multiple of 1/32768.
    ASSERT_EQ(v * 32768.0f, std::floor(v * 32768.0f)) << v;
    seen.insert(v);
  }
  EXPECT_GT(seen.size(), 32000u) << "uniform over 15 bits";
  EXPECT_TRUE(seen.count(0.0f));
  EXPECT_TRUE(seen.count(32767.0f / 32768.0f));
}

TEST_F(ColoursTest, PresetTable) {
  struct Case {
    ColourPreset preset;
    float background[3], cloud[3], floor[3], peak[3];
  } cases[] = {
      {Earth, {0.7f, 1, 1}, {1, 1, 1}, {0.1f, 0.1f, 0.4f}, {0, 0.5f, 0}},
      {Hell, {1, 0, 0}, {1, 1, 0}, {0.7f, 0.7f, 0.1f}, {0.5f, 0, 0}},
      {Asteroid, {0, 0, 0}, {0, 0.5f, 0.5f}, {0.6f, 0, 0.6f}, {0, 0.5f, 1}},
      {Plutonium, {0, 1, 0}, {1, 0.5f, 0.5f}, {1, 0, 1}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    // Everything that is not a preset colour carries a mark that must survive.
    colourScheme().scopeColour = {0.11f, 0.12f, 0.13f};
    colourScheme().scopeTarget = {0.21f, 0.22f, 0.23f};
    colourScheme().backgroundTarget = colourScheme().floorTarget = {0.31f, 0.32f, 0.33f};
    colourScheme().peakTarget = colourScheme().cloudTarget = {0.41f, 0.42f, 0.43f};
    colourScheme().cycleFrameCounter = 37;
    colourScheme().scopeFrameCounter = 58;
    colourScheme().cyclingOn = 1;
    // A new generator per row restarts the draw count, so the 0 expected below belongs to this
    // preset alone.
    CountingRandom random;
    applyColourPreset(c.preset);
    EXPECT_TRUE(rgbIs(colourScheme().backgroundColour, c.background[0], c.background[1], c.background[2]));
    EXPECT_TRUE(rgbIs(colourScheme().cloudColour, c.cloud[0], c.cloud[1], c.cloud[2]));
    EXPECT_TRUE(rgbIs(colourScheme().floorColour, c.floor[0], c.floor[1], c.floor[2]));
    EXPECT_TRUE(rgbIs(colourScheme().peakColour, c.peak[0], c.peak[1], c.peak[2]));
    EXPECT_TRUE(rgbIs(colourScheme().scopeColour, 0.11f, 0.12f, 0.13f));
    EXPECT_TRUE(rgbIs(colourScheme().scopeTarget, 0.21f, 0.22f, 0.23f));
    EXPECT_TRUE(rgbIs(colourScheme().floorTarget, 0.31f, 0.32f, 0.33f));
    EXPECT_TRUE(rgbIs(colourScheme().cloudTarget, 0.41f, 0.42f, 0.43f));
    EXPECT_EQ(colourScheme().cycleFrameCounter, 37);
    EXPECT_EQ(colourScheme().scopeFrameCounter, 58);
    EXPECT_EQ(colourScheme().cyclingOn, 1);
    EXPECT_EQ(random.draws(), 0);
  }
  EXPECT_TRUE(recordingGl::calls().empty()) << "a preset makes no GL call of its own";

  // Taken while the last row's colours are in place, so falling back to one of the other presets
  // would show as a difference.
  const ColourScheme before = colourScheme();
  for (int notAPreset : {-1, 4, 1000}) applyColourPreset(static_cast<ColourPreset>(notAPreset));
  EXPECT_EQ(std::memcmp(&colourScheme(), &before, sizeof before), 0) << "no preset, no change";
}

TEST_F(ColoursTest, InitColourSchemeDrawsScopeTargetThenScopeColour) {
  colourScheme().backgroundTarget = {0.5f, 0.5f, 0.5f};
  colourScheme().cycleFrameCounter = 12;
  colourScheme().scopeFrameCounter = 34;
  colourScheme().cyclingOn = 1;
  // Starting from Hell makes the Earth colours checked below evidence that the initialisation
  // applied them.
  applyColourPreset(Hell);
  // Starting at 101 separates the two triples: the target must get 101 to 103 and the colour 104
  // to 106, so a swapped order fails.
  CountingRandom random(101);
  initColourScheme();
  EXPECT_EQ(random.draws(), 6);
  EXPECT_TRUE(drawn(colourScheme().scopeTarget, 101));
  EXPECT_TRUE(drawn(colourScheme().scopeColour, 104));
  EXPECT_TRUE(rgbIs(colourScheme().backgroundColour, 0.7f, 1, 1)) << "the Earth colours";
  EXPECT_TRUE(rgbIs(colourScheme().floorColour, 0.1f, 0.1f, 0.4f));
  EXPECT_TRUE(rgbIs(colourScheme().peakColour, 0, 0.5f, 0));
  EXPECT_TRUE(rgbIs(colourScheme().cloudColour, 1, 1, 1));
  EXPECT_TRUE(rgbIs(colourScheme().backgroundTarget, 0.5f, 0.5f, 0.5f)) << "targets carry over";
  EXPECT_EQ(colourScheme().cycleFrameCounter, 12);
  EXPECT_EQ(colourScheme().scopeFrameCounter, 34);
  EXPECT_EQ(colourScheme().cyclingOn, 1);
  EXPECT_TRUE(recordingGl::calls().empty()) << "no GL call";
}

TEST_F(ColoursTest, DrawOrders) {
  // Four colours of three draws each, in this order: background, cloud, floor, peak.
  struct Case {
    const char* what;
    void (*pick)();
    int first;  // the first number drawn
    // Pointers to members let one loop check both functions; entry k names the field that must
    // receive the k-th triple.
    Rgb ColourScheme::*order[4];
  } cases[] = {
      {"applyRandomColours", applyRandomColours, 1,
       {&ColourScheme::backgroundColour, &ColourScheme::cloudColour, &ColourScheme::floorColour,
        &ColourScheme::peakColour}},
      {"pickColourTargets", pickColourTargets, 201,
       {&ColourScheme::backgroundTarget, &ColourScheme::cloudTarget, &ColourScheme::floorTarget,
        &ColourScheme::peakTarget}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingRandom random(c.first);
    c.pick();
    EXPECT_EQ(random.draws(), 12);
    // For pickColourTargets and k = 2, the floor target must hold the draws 207, 208 and 209.
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(drawn(colourScheme().*c.order[k], c.first + 3 * k)) << "colour " << k;
  }
  {
    const Rgb scopeColourBefore = colourScheme().scopeColour;
    CountingRandom random(301);
    pickScopeTarget();
    EXPECT_EQ(random.draws(), 3);
    EXPECT_TRUE(drawn(colourScheme().scopeTarget, 301));
    EXPECT_TRUE(sameRgb(colourScheme().scopeColour, scopeColourBefore));
  }
  EXPECT_TRUE(recordingGl::calls().empty());
}

TEST_F(ColoursTest, StartAndStopCycling) {
  applyColourPreset(Asteroid);
  colourScheme().cycleFrameCounter = 40;
  CountingRandom random(1);
  startColourCycling();
  EXPECT_EQ(colourScheme().cyclingOn, 1);
  EXPECT_EQ(random.draws(), 12);
  EXPECT_TRUE(drawn(colourScheme().backgroundTarget, 1));
  // The peak is the last of four triples, so it starts at 1 + 3 * 3 = 10.
  EXPECT_TRUE(drawn(colourScheme().peakTarget, 10));
  EXPECT_EQ(colourScheme().cycleFrameCounter, 40) << "'P' keeps the counter";
  startColourCycling();  // 'P' again while cycling runs: twelve more at once
  EXPECT_EQ(random.draws(), 24);
  EXPECT_TRUE(drawn(colourScheme().backgroundTarget, 13));
  EXPECT_EQ(colourScheme().cycleFrameCounter, 40);

  // Moves the colours off the preset and the counter to 41, so a stop that reset either would be
  // noticed.
  stepColourCycle();
  const ColourScheme running = colourScheme();
  stopColourCycling();
  EXPECT_EQ(colourScheme().cyclingOn, 0);
  // The flag is the one permitted difference; putting it back lets a single comparison cover the
  // rest of the scheme.
  colourScheme().cyclingOn = running.cyclingOn;
  EXPECT_EQ(std::memcmp(&colourScheme(), &running, sizeof running), 0) << "'O' changes nothing else";
  EXPECT_EQ(random.draws(), 24);
}

TEST_F(ColoursTest, CycleStepMovesEachColourTowardItsOwnTarget) {
  colourScheme().backgroundColour = {0.5f, 0.5f, 0.5f};
  colourScheme().peakColour = {0.5f, 0.5f, 0.5f};
  colourScheme().cloudColour = {0.5f, 0.5f, 0.5f};
  colourScheme().floorColour = {0.5f, 0.5f, 0.5f};
  // The four targets give four different patterns of up, down and stay, so a colour stepped toward
  // another's target fails.
  colourScheme().backgroundTarget = {1, 0, 0.5f};
  colourScheme().peakTarget = {0, 1, 0.5f};
  colourScheme().cloudTarget = {0.5f, 1, 0};
  colourScheme().floorTarget = {0.5f, 0, 1};
  colourScheme().scopeColour = {0.5f, 0.5f, 0.5f};
  colourScheme().scopeTarget = {1, 1, 1};
  // The step is the float 0.01 widened to double, and the sum is rounded once, as
  // StepTowardThreshold requires.
  const float up = static_cast<float>(0.5 + static_cast<double>(0.01f));
  const float down = static_cast<float>(0.5 - static_cast<double>(0.01f));
  stepColourCycle();
  EXPECT_TRUE(rgbIs(colourScheme().backgroundColour, up, down, 0.5f));
  EXPECT_TRUE(rgbIs(colourScheme().peakColour, down, up, 0.5f));
  EXPECT_TRUE(rgbIs(colourScheme().cloudColour, 0.5f, up, down));
  EXPECT_TRUE(rgbIs(colourScheme().floorColour, 0.5f, down, up));
  EXPECT_TRUE(rgbIs(colourScheme().scopeColour, 0.5f, 0.5f, 0.5f)) << "the scope colour is not cycled";
  EXPECT_EQ(colourScheme().cycleFrameCounter, 1);

  // The GL calls: the clear colour, then the fog colour, both with alpha 0.
  using recordingGl::calls;
  // Stops the test if a call is absent, because the next lines index the log directly.
  ASSERT_EQ(recordingGl::names(), (std::vector<std::string>{"glClearColor", "glFogfv"}));
  // These are the background's values after the step, not the 0.5 it started from.
  EXPECT_EQ(calls()[0].args, (std::vector<double>{up, down, 0.5f, 0.0}));
  EXPECT_EQ(calls()[1].args, (std::vector<double>{GL_FOG_COLOR, up, down, 0.5f, 0.0}));
}

TEST_F(ColoursTest, CyclingRenewsTargetsEvery100Steps) {
  CountingRandom random(1);
  startColourCycling();  // counter 0, draws 1..12
  ASSERT_EQ(random.draws(), 12);
  for (int step = 1; step <= 99; ++step) stepColourCycle();
  EXPECT_EQ(colourScheme().cycleFrameCounter, 99);
  EXPECT_EQ(random.draws(), 12) << "no renewal before the 100th step";
  // The 100th step sets the counter back to 0 and draws 13 to 24 in the order background, cloud,
  // floor, peak.
  stepColourCycle();
  EXPECT_EQ(colourScheme().cycleFrameCounter, 0);
  EXPECT_EQ(random.draws(), 24);
  EXPECT_TRUE(drawn(colourScheme().backgroundTarget, 13));
  EXPECT_TRUE(drawn(colourScheme().cloudTarget, 16));
  EXPECT_TRUE(drawn(colourScheme().floorTarget, 19));
  EXPECT_TRUE(drawn(colourScheme().peakTarget, 22));
  for (int step = 1; step <= 100; ++step) stepColourCycle();
  EXPECT_EQ(random.draws(), 36);
  // Steps that renew the targets make their GL calls too, so 200 steps give 200 of each.
  EXPECT_EQ(recordingGl::count("glClearColor"), 200u);
  EXPECT_EQ(recordingGl::count("glFogfv"), 200u);

  // 'P' at a counter of 40: the next renewal comes 60 steps later.
  for (int step = 1; step <= 40; ++step) stepColourCycle();
  ASSERT_EQ(colourScheme().cycleFrameCounter, 40);
  startColourCycling();
  EXPECT_EQ(random.draws(), 48);
  // 40 + 59 = 99, one short of a renewal; the 12 extra draws so far came from the restart itself.
  for (int step = 1; step <= 59; ++step) stepColourCycle();
  EXPECT_EQ(random.draws(), 48);
  stepColourCycle();
  EXPECT_EQ(random.draws(), 60);
  EXPECT_EQ(colourScheme().cycleFrameCounter, 0);
}

TEST_F(ColoursTest, ScopeDriftIsOneStepPerComponent) {
  colourScheme().scopeColour = {0.2f, 0.8f, 0.5f};
  // Red moves up and green down, while blue is only 0.005 from its target, under the threshold,
  // and must stay.
  colourScheme().scopeTarget = {0.9f, 0.1f, 0.505f};
  colourScheme().backgroundColour = {0.3f, 0.3f, 0.3f};
  // Far from the background colour, so a drift that also stepped the background would be visible.
  colourScheme().backgroundTarget = {0.9f, 0.9f, 0.9f};
  CountingRandom random;
  driftScopeColour();
  EXPECT_TRUE(rgbIs(colourScheme().scopeColour, static_cast<float>(0.2f + static_cast<double>(0.01f)),
                    static_cast<float>(0.8f - static_cast<double>(0.01f)), 0.5f));
  EXPECT_TRUE(rgbIs(colourScheme().backgroundColour, 0.3f, 0.3f, 0.3f));
  EXPECT_EQ(random.draws(), 0);
  EXPECT_EQ(colourScheme().scopeFrameCounter, 0) << "the counter belongs to the passes";
  EXPECT_TRUE(recordingGl::calls().empty());
}
