// The landscape pass against the recording GL: order of the pass, strips,
// column walks, colours, heights and the clouds.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "engine/passes.h"
#include "support/recording_gl.h"
#include "support/scene_fixture.h"

namespace {

using recordingGl::Batch;
using recordingGl::Vertex;

// Column 144 lies at x = 0 with 0.015 between columns, so column 0 is at about -2.16 and column
// 286 at about 2.13. The tests compare positions exactly, so the constant has to be the float
// 0.015f widened to double, not the double 0.015.
float columnX(int64_t i) { return static_cast<float>((i - 144) * static_cast<double>(0.015f)); }
// Row 0, the newest, is nearest at z = 3.96; row 20 is at 0 and row 39 at about -3.76.
float rowZ(int k) { return static_cast<float>((20 - k) * static_cast<double>(0.198f)); }
// Brightness of a column: its index plus the skip s, times 0.003472. With s = 4, column 0 gets
// about 0.0139 and column 280 about 0.986, so the ramp never starts at black.
float ramp(int64_t i, int64_t s) { return static_cast<float>((i + s) * static_cast<double>(0.003472f)); }
// The product of two floats is exact in double, so the result is rounded once, on the way back to
// float.
float times(float colour, float factor) { return static_cast<float>(static_cast<double>(colour) * factor); }
// Inverse of columnX. It rounds to the nearest integer because x went through float, and the
// quotient can fall just below a whole number, where truncation would give the column before.
int columnOf(const Vertex& v) { return static_cast<int>(std::lround(v.x / 0.015 + 144)); }

// The columns a strip visits, from its vertex pairs.
std::vector<int> columnsOf(const Batch& strip) {
  std::vector<int> out;
  // A column emits two vertices with the same x, one per row, so the first of each pair is enough.
  // Testing k + 1 against the size keeps an empty strip out of the loop; size() - 1 would wrap
  // around.
  for (size_t k = 0; k + 1 < strip.vertices.size(); k += 2) out.push_back(columnOf(strip.vertices[k]));
  return out;
}

class LandscapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recordingGl::reset();
    // Positive everywhere, so each landscape vertex takes the ramped peak colour unless a test
    // puts other values in. The clouds read the right history, filled with a different value
    // below.
    SceneState::fill(leftSpectrumHistory(), [](int, int) { return 0.5f; });
    SceneState::fill(rightSpectrumHistory(), [](int, int) { return 0.25f; });
  }
  SceneState scene;
};

}  // namespace

// The walk starts at column 0 and goes on while the column is below 288 minus the step, which
// gives 287 / step columns. Step 4 ends below 284: columns 0 to 280, 71 of them. Step 143 ends
// below 145 and draws 0 and 143; step 287 draws column 0 alone; from 288 on nothing is drawn.
TEST_F(LandscapeTest, ColumnWalkPerDataSkip) {
  // Three different channels, so swapped components would be noticed.
  colourScheme().peakColour = {1.0f, 0.5f, 0.3f};
  struct Case {
    int32_t dataSkip;
    int64_t step;  // the step the walk takes
    int columns;   // per strip
    int last;      // last column drawn
  } cases[] = {
      {1, 1, 287, 286}, {4, 4, 71, 280}, {5, 5, 57, 280}, {16, 16, 17, 256}, {288, 288, 0, 0},
      // below 1, as from a damaged file: walks as 1
      {0, 1, 287, 286}, {-7, 1, 287, 286}, {INT_MIN, 1, 287, 286},
      {INT_MAX, INT_MAX, 0, 0}, {287, 287, 1, 0}, {143, 143, 2, 143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dataSkip " + std::to_string(c.dataSkip));
    settings()->dataSkip = c.dataSkip;
    std::vector<Batch> strips = recordingGl::batchesOf(drawLandscape);
    ASSERT_EQ(strips.size(), 78u) << "39 landscape strips, then 39 cloud strips";
    size_t vertices = 0;
    for (int s = 0; s < 78; ++s) {
      const Batch& strip = strips[s];
      // Strip number within its layer: s = 40 is the second cloud strip, t = 1. Strip t joins
      // history rows t and t + 1, which is why 40 rows give 39 strips.
      const int t = s % 39;
      const bool cloud = s >= 39;
      ASSERT_EQ(strip.vertices.size(), 2u * c.columns) << "strip " << s;
      vertices += strip.vertices.size();
      for (int j = 0; j < c.columns; ++j) {
        const int64_t i = j * c.step;
        const Vertex& a = strip.vertices[2 * j];
        const Vertex& b = strip.vertices[2 * j + 1];
        ASSERT_EQ(a.x, columnX(i));
        ASSERT_EQ(b.x, columnX(i));
        ASSERT_EQ(a.z, rowZ(t));
        ASSERT_EQ(b.z, rowZ(t + 1));
        // Cloud vertices carry the plain cloud colour without a ramp; CloudHeightsAndColour checks
        // that.
        if (cloud) continue;
        const float r = ramp(i, c.step);
        ASSERT_EQ(a.r, times(1.0f, r));
        ASSERT_EQ(a.g, times(0.5f, r));
        ASSERT_EQ(a.b, times(0.3f, r));
        ASSERT_EQ(b.g, times(0.5f, r)) << "both vertices share the ramp";
      }
      // back() on an empty vector is undefined, and the rows with 0 columns have no last column to
      // compare.
      if (c.columns > 0) {
        EXPECT_EQ(columnOf(strip.vertices.back()), c.last);
      }
    }
    // For dataSkip 4 this is 2 layers x 39 strips x 2 vertices x 71 columns = 11076.
    EXPECT_EQ(vertices, 2u * 39 * 2 * c.columns) << "39 x 2 x (287 / d) per layer";
  }
}

TEST_F(LandscapeTest, RampsOfTheFirstAndLastColumns) {
  // With a white peak, the red component of a vertex is the ramp itself.
  colourScheme().peakColour = {1.0f, 1.0f, 1.0f};
  cloudsOn() = 0;
  // The last ramp is the last column plus the skip: 286 + 1 = 287, 280 + 4 = 284, 256 + 16 = 272.
  struct Case {
    int32_t dataSkip;
    float firstRamp, lastRamp;
    size_t columns;  // of the strip
  } cases[] = {
      {1, 1 * 0.003472f, 287 * 0.003472f, 287},
      {4, 4 * 0.003472f, 284 * 0.003472f, 71},
      {16, 16 * 0.003472f, 272 * 0.003472f, 17},
  };
  for (const Case& c : cases) {
    settings()->dataSkip = c.dataSkip;
    const std::vector<Batch> strips = recordingGl::batchesOf(drawLandscape);
    ASSERT_EQ(strips.size(), 39u) << "the landscape's strips, no clouds";
    const Batch& strip = strips[0];
    ASSERT_EQ(strip.vertices.size(), 2 * c.columns) << c.dataSkip;
    EXPECT_FLOAT_EQ(strip.vertices.front().r, c.firstRamp) << c.dataSkip;
    EXPECT_FLOAT_EQ(strip.vertices.back().r, c.lastRamp) << c.dataSkip;
    EXPECT_GT(strip.vertices.front().r, 0.0f) << "the first column's ramp is not 0";
  }
}

// Values outside the known modes, here 7 and -1, must draw as TimeLines does.
TEST_F(LandscapeTest, PrimitiveAndPolygonModePerDisplayMode) {
  struct Case {
    int32_t displayMode;
    GLenum polygonMode;  // 0: no glPolygonMode call
    GLenum primitive;
  } cases[] = {
      {Points, 0, GL_POINTS},
      {TimeLines, 0, GL_LINES},
      {Wireframe, GL_LINE, GL_TRIANGLE_STRIP},
      {SolidPolygons, GL_FILL, GL_TRIANGLE_STRIP},
      {7, 0, GL_LINES},
      {-1, 0, GL_LINES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("displayMode " + std::to_string(c.displayMode));
    recordingGl::reset();
    glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);  // a mode no pass sets
    // Drops the call just made from the log but keeps the GL state, so the counts below cover the
    // pass alone while the GL_POINT polygon mode is still in force.
    recordingGl::clearLog();
    settings()->displayMode = c.displayMode;
    drawLandscape();
    const auto& calls = recordingGl::calls();
    std::vector<Batch> strips = recordingGl::batches();
    ASSERT_EQ(strips.size(), 78u);
    for (const Batch& strip : strips) {
      EXPECT_EQ(strip.mode, c.primitive);
      EXPECT_EQ(strip.vertices.size(), 2u * 71);
      // The call right before this strip's glBegin. The polygon mode is set anew for each strip,
      // not once per pass.
      const recordingGl::Call& before = calls[strip.begin - 1];
      if (c.polygonMode != 0) {
        ASSERT_EQ(before.name, "glPolygonMode");
        EXPECT_EQ(before.args, (std::vector<double>{GL_FRONT_AND_BACK, double(c.polygonMode)}));
      } else {
        EXPECT_NE(before.name, "glPolygonMode");
      }
    }
    EXPECT_EQ(recordingGl::count("glPolygonMode"), c.polygonMode != 0 ? 78u : 0u);
    // Modes that draw points or lines must leave the GL_POINT set above untouched.
    const GLenum left = c.polygonMode != 0 ? c.polygonMode : GLenum(GL_POINT);
    EXPECT_EQ(recordingGl::state().polygonModeFront, left) << "the polygon mode left behind";
    EXPECT_EQ(recordingGl::state().polygonModeBack, left);
    EXPECT_TRUE(recordingGl::state().misuse.empty());
    EXPECT_EQ(recordingGl::count("glColor3f"), recordingGl::count("glVertex3f")) << "a colour per vertex";
  }
}

// The choice is a plain "greater than 0" made per vertex from its own row. Negative values, -0 and
// NaN all fail that test and take the floor colour, which is used as it is, without the ramp.
TEST_F(LandscapeTest, ZeroTakesTheFloorColourAnyPositiveValueThePeak) {
  colourScheme().peakColour = {0.5f, 1.0f, 0.25f};
  colourScheme().floorColour = {0.1f, 0.2f, 0.3f};
  // The smallest float above 0, to show that no threshold larger than 0 is applied.
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Row 0 (newer edge of strip 0) and row 1 (older edge), column by column (dataSkip 4).
  const float newer[] = {0.0f, tiny, -0.5f, nan, 1.0f, 0.0f};
  // Set against the newer row so that some columns mix both colours: column 0 has floor at the
  // newer edge and peak at the older one, column 4 the reverse.
  const float older[] = {tiny, 0.0f, 0.0f, 0.75f, -0.0f, 0.0f};
  for (int j = 0; j < 6; ++j) {
    leftSpectrumHistory().row[0]->value[4 * j] = newer[j];
    leftSpectrumHistory().row[1]->value[4 * j] = older[j];
  }
  drawLandscape();
  const std::vector<Batch> strips = recordingGl::batches();
  ASSERT_EQ(strips.size(), 78u) << "39 landscape strips, then 39 cloud strips";
  const Batch& strip = strips[0];
  ASSERT_EQ(strip.vertices.size(), 2u * 71) << "dataSkip 4: 71 columns";
  // Height per unit of value: amplitude 4 x 0.05 = 0.2.
  const float h = static_cast<float>(4 * static_cast<double>(0.05f));
  for (int j = 0; j < 6; ++j) {
    const float r = ramp(4 * j, 4);
    for (int edge = 0; edge < 2; ++edge) {
      const float v = edge == 0 ? newer[j] : older[j];
      const Vertex& vertex = strip.vertices[2 * j + edge];
      SCOPED_TRACE("column " + std::to_string(4 * j) + " edge " + std::to_string(edge));
      if (v > 0) {
        EXPECT_EQ(vertex.r, times(0.5f, r));
        EXPECT_EQ(vertex.g, times(1.0f, r));
        EXPECT_EQ(vertex.b, times(0.25f, r));
      } else {
        EXPECT_EQ(vertex.r, 0.1f);
        EXPECT_EQ(vertex.g, 0.2f);
        EXPECT_EQ(vertex.b, 0.3f);
      }
      // NaN never compares equal to itself, so its height cannot be checked with EXPECT_EQ.
      if (!std::isnan(v)) {
        EXPECT_EQ(vertex.y, h * v);
      }
    }
  }
  // Vertices 2 and 3 belong to the second column drawn, column 4; vertex 2 is its newer edge,
  // where the value is tiny.
  EXPECT_EQ(strip.vertices[2].r, times(0.5f, ramp(4, 4))) << "the smallest positive value is a peak";
  EXPECT_EQ(strip.vertices[0].r, 0.1f) << "exactly 0 is floor";
}

TEST_F(LandscapeTest, HeightsFollowTheAmplitude) {
  // Neighbouring rows and neighbouring columns hold different values, so a height read from the
  // wrong cell does not match.
  SceneState::fill(leftSpectrumHistory(), [](int k, int c) { return static_cast<float>((c * 3 + k) % 256) / 255.0f; });
  // 16, 0 and -2 lie outside what the amplitude keys reach by themselves. The pass must use them
  // unclamped: 0 gives flat ground and -2 turns peaks into valleys.
  for (int32_t amplitude : {1, 3, 4, 16, 0, -2}) {
    recordingGl::reset();
    settings()->amplitude = amplitude;
    cloudsOn() = 0;
    drawLandscape();
    const float h = static_cast<float>(amplitude * static_cast<double>(0.05f));
    std::vector<Batch> strips = recordingGl::batches();
    ASSERT_EQ(strips.size(), 39u) << "the landscape's strips, no clouds";
    for (int t = 0; t < 39; ++t)
      for (size_t k = 0; k < strips[t].vertices.size(); ++k) {
        const Vertex& v = strips[t].vertices[k];
        // Vertices alternate between the two rows, so an even k reads row t and an odd k reads row
        // t + 1.
        const float value = leftSpectrumHistory().row[t + k % 2]->value[columnOf(v)];
        ASSERT_EQ(v.y, static_cast<float>(static_cast<double>(h) * value)) << amplitude;
      }
  }
}

TEST_F(LandscapeTest, CloudHeightsAndColour) {
  colourScheme().cloudColour = {0.9f, 0.6f, 0.3f};
  SceneState::fill(rightSpectrumHistory(), [](int k, int c) { return static_cast<float>((c + 5 * k) % 288) / 287.0f; });
  rightSpectrumHistory().row[0]->value[0] = 0.0f;
  rightSpectrumHistory().row[1]->value[0] = 1.0f;
  // Makes h equal 0.8f exactly, since multiplying by 16 loses no bits; a value of 1 then lands on
  // exactly 0.
  settings()->amplitude = 16;
  drawLandscape();
  std::vector<Batch> strips = recordingGl::batches();
  ASSERT_EQ(strips.size(), 78u);
  EXPECT_EQ(strips[39].vertices[0].y, 0.8f) << "a value of 0 hangs at 0.8";
  EXPECT_EQ(strips[39].vertices[1].y, 0.0f) << "a value of 1 at amplitude 16 reaches 0";
  const float h = static_cast<float>(16 * static_cast<double>(0.05f));
  int differsFromFloatArithmetic = 0;
  for (int t = 0; t < 39; ++t)
    for (size_t k = 0; k < strips[39 + t].vertices.size(); ++k) {
      const Vertex& v = strips[39 + t].vertices[k];
      const float value = rightSpectrumHistory().row[t + k % 2]->value[columnOf(v)];
      // Clouds hang down from 0.8 by h times the value. The product and the difference are both
      // taken in double and rounded to float at the end; float arithmetic would round the product
      // first and can differ in the last bit.
      const float y = static_cast<float>(static_cast<double>(0.8f) - static_cast<double>(h) * value);
      ASSERT_EQ(v.y, y);
      if (y != 0.8f - h * value) ++differsFromFloatArithmetic;
      ASSERT_EQ(v.r, 0.9f);
      ASSERT_EQ(v.g, 0.6f);
      ASSERT_EQ(v.b, 0.3f);
      ASSERT_EQ(v.z, rowZ(t + k % 2));
    }
  EXPECT_GT(differsFromFloatArithmetic, 0) << "the values tell one rounding from two";
  // Every cloud vertex has a glColor3f of its own.
  const auto& calls = recordingGl::calls();
  // Index v.call is the vertex's place in the log, so the entry before it must be its colour.
  for (const Vertex& v : strips[50].vertices) EXPECT_EQ(calls[v.call - 1].name, "glColor3f");

  recordingGl::reset();
  cloudsOn() = 0;
  drawLandscape();
  EXPECT_EQ(recordingGl::batches().size(), 39u) << "no clouds when they are off";
}

TEST_F(LandscapeTest, OrderOfThePass) {
  // The set-up's own calls, as the window's creation makes them.
  recordingGl::reset();
  // The expected set-up is recorded from a real run, so this test need not change when the
  // set-up's calls do.
  setupGlState();
  const std::vector<std::string> setup = recordingGl::names();
  // An empty list would make the prefix comparison below pass without checking anything.
  ASSERT_FALSE(setup.empty());

  // Requests a set-up, which the next pass must carry out once and then clear the flag.
  glSetupPending().store(1);
  startColourCycling();
  camera().yawSpeed = 2;
  camera().altitudeSpeed = 3;
  recordingGl::reset();
  drawLandscape();
  EXPECT_EQ(glSetupPending().load(), 0);
  const auto& calls = recordingGl::calls();
  const size_t frustum = recordingGl::find("glFrustum");
  const size_t clear = recordingGl::find("glClear");
  ASSERT_LT(frustum, clear) << "the pending set-up runs before the clear";
  EXPECT_EQ(recordingGl::names(0, setup.size()), setup) << "the whole set-up comes first";
  // After the set-up: the cycling step's clear and fog colours, then the clear.
  const size_t after = setup.size();
  std::vector<std::string> expected = {"glClearColor", "glFogfv", "glClear", "glMatrixMode", "glLoadIdentity",
                                       "glRotatef",    "glRotatef", "glRotatef", "glTranslatef", "glPolygonMode",
                                       "glBegin"};
  EXPECT_EQ(recordingGl::names(after, after + expected.size()), expected);
  EXPECT_EQ(calls[clear].args, (std::vector<double>{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}));
  EXPECT_EQ(calls[clear + 1].args, (std::vector<double>{GL_MODELVIEW}));
  EXPECT_EQ(calls[after].args[0], colourScheme().backgroundColour.r) << "cycled before the clear";
  // The camera was stepped once and then applied.
  EXPECT_EQ(camera().yawAngle, static_cast<float>(180.0f + 2 * static_cast<double>(0.1f)));
  EXPECT_EQ(camera().yawSpeed, 1);
  EXPECT_EQ(camera().altitude, -0.3f) << "clamped";
  // Counted from the clear: +1 matrix mode, +2 identity, +3 to +5 the three rotations with yaw in
  // the middle, +6 the translation.
  EXPECT_EQ(calls[clear + 4].args, (std::vector<double>{camera().yawAngle, 0, 1, 0}));
  EXPECT_EQ(calls[clear + 6].args, (std::vector<double>{camera().swayOffset, -0.3f, 0}));
  EXPECT_EQ(colourScheme().cycleFrameCounter, 1);
  EXPECT_EQ(recordingGl::state().matrixMode, static_cast<GLenum>(GL_MODELVIEW));
  EXPECT_FALSE(recordingGl::isIdentity(recordingGl::state().modelview)) << "the camera stays loaded";

  // No request, no cycling: the pass starts with the clear.
  stopColourCycling();
  recordingGl::reset();
  drawLandscape();
  EXPECT_EQ(recordingGl::calls()[0].name, "glClear");
  EXPECT_EQ(recordingGl::count("glFrustum"), 0u);
  EXPECT_EQ(recordingGl::count("glClearColor"), 0u);
  // The first pass took the speed from 2 to 1, this second one to 0.
  EXPECT_EQ(camera().yawSpeed, 0) << "every pass steps the camera";
}

TEST_F(LandscapeTest, EmptyStripsStillClearAndStepTheCamera) {
  // The walk's end is 288 - 288 = 0, so not even column 0 is drawn, yet each strip still opens and
  // closes its glBegin pair.
  settings()->dataSkip = 288;
  camera().pitchSpeed = -2;
  drawLandscape();
  EXPECT_EQ(recordingGl::count("glVertex3f"), 0u);
  EXPECT_EQ(recordingGl::count("glBegin"), 78u);
  EXPECT_EQ(recordingGl::count("glEnd"), 78u);
  EXPECT_EQ(recordingGl::count("glClear"), 1u);
  EXPECT_EQ(camera().pitchSpeed, -1);
}

TEST_F(LandscapeTest, SettingsChangedDuringThePass) {
  // The display mode is read for every strip; the step at every column, while
  // the end test and the ramp keep the skip the pass started with.
  colourScheme().peakColour = {1.0f, 1.0f, 1.0f};
  cloudsOn() = 0;
  int ends = 0, vertices = 0;
  // The hook runs inside the pass as GL calls are made, so a setting can change at an exact
  // vertex. The thresholds add up the columns drawn so far, two vertices each: 10 in strip 0, 6 in
  // strip 1 and 284 in strip 2.
  recordingGl::setHook([&](const recordingGl::Call& call) {
    // The third glEnd closes strip 2, so strip 3 is the first drawn as points.
    if (call.name == "glEnd" && ++ends == 3) settings()->displayMode = Points;
    if (call.name == "glVertex3f") {
      ++vertices;
      // Vertex 10 completes the fifth pair, column 16. The next column is therefore 16 + 50 = 66,
      // and the walk runs on to 266, as 316 is past the end of 284.
      if (vertices == 10) settings()->dataSkip = 50;                // strip 0, column 16
      if (vertices == 2 * (10 + 6) + 2) settings()->dataSkip = 0;   // strip 2, first pair
      if (vertices == 2 * (10 + 6 + 284) + 2) settings()->dataSkip = INT_MAX;  // strip 3
    }
  });
  drawLandscape();
  std::vector<Batch> strips = recordingGl::batches();
  ASSERT_EQ(strips.size(), 39u);
  EXPECT_EQ(strips[0].mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
  EXPECT_EQ(strips[2].mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
  EXPECT_EQ(strips[3].mode, static_cast<GLenum>(GL_POINTS));
  EXPECT_EQ(strips[38].mode, static_cast<GLenum>(GL_POINTS));
  EXPECT_EQ(columnsOf(strips[0]), (std::vector<int>{0, 4, 8, 12, 16, 66, 116, 166, 216, 266}));
  // Vertex 10 is column 66, whose ramp is (66 + 4) x 0.003472, not (66 + 50) x 0.003472.
  EXPECT_EQ(strips[0].vertices[5 * 2].r, ramp(66, 4)) << "the ramp keeps the pass skip";
  EXPECT_EQ(columnsOf(strips[1]), (std::vector<int>{0, 50, 100, 150, 200, 250}));
  EXPECT_EQ(strips[2].vertices.size(), 2u * 284) << "a step of 0 walks as 1, ending below 288 - 4";
  EXPECT_EQ(columnsOf(strips[2]).back(), 283);
  // The step became INT_MAX after column 0 was drawn; adding it must end the walk, not overflow
  // into a negative column.
  EXPECT_EQ(columnsOf(strips[3]), (std::vector<int>{0}));
  EXPECT_EQ(columnsOf(strips[38]), (std::vector<int>{0})) << "a huge step ends each walk at once";
}
