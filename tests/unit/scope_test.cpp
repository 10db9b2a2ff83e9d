// The oscilloscope pass against the recording GL: rows, pairs, heights, the
// vertices left out for a value of 0, and the drift and counter afterwards.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/passes.h"
#include "support/recording_gl.h"
#include "support/scene_fixture.h"

namespace {

using recordingGl::Batch;
using recordingGl::Vertex;

// Column 144 sits at x = 0 and columns are 0.0016 apart, so column 0 lies at -0.2304.
float scopeX(int64_t column) { return static_cast<float>((column - 144) * static_cast<double>(0.0016f)); }
int traceColumnOf(const Vertex& v) { return static_cast<int>(std::lround(v.x / 0.0016 + 144)); }
// Each row adds 0.05 of alpha, from 0 in row 0 to 0.95 in row 19.
float rowAlpha(int i) { return static_cast<float>(i * static_cast<double>(0.025f) * 2); }
float traceRowZ(int i) { return static_cast<float>(i * static_cast<double>(0.03f) - static_cast<double>(0.5f)); }

// The columns of a trace's vertices, in order.
std::vector<int> traceColumnsOf(const Batch& trace) {
  std::vector<int> out;
  for (const Vertex& v : trace.vertices) out.push_back(traceColumnOf(v));
  return out;
}

// The walk's pairs (p, p + d) with the columns whose value is 0 removed.
std::vector<int> expectedColumns(int d, const float* row) {
  std::vector<int> out;
  // The test looks two steps ahead, so the walk stops one pair earlier than the row would allow.
  // With d = 4 the last p is 276 and the last pair is (276, 280), giving 70 pairs. Every column
  // between the first and last appears twice, as the end of one pair and the start of the next.
  for (int p = 0; p + 2 * d < 288; p += d)
    for (int c : {p, p + d})
      if (row[c] != 0.0f) out.push_back(c);
  return out;
}

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recordingGl::reset();
    // The + 1 keeps every value above 0, so no vertex is left out unless a test writes a 0 itself.
    // The two channels use different patterns, so swapping them would be noticed.
    SceneState::fill(leftWaveHistory(), [](int k, int c) { return static_cast<float>((c + k) % 200 + 1) / 256.0f; });
    SceneState::fill(rightWaveHistory(), [](int k, int c) { return static_cast<float>((c * 7 + k) % 255 + 1) / 256.0f; });
  }
  SceneState scene;
};

}  // namespace

TEST_F(ScopeTest, PairsPerTrace) {
  struct Case {
    int32_t dataSkip;
    int d;       // the step walked
    // Counts the p values with p + 2 * d < 288. A step of 143 leaves only p = 0, and 144 leaves
    // none because 288 is not below 288. INT_MAX must also give none, although twice that step
    // does not fit in 32 bits.
    int pairs;   // per trace
    int lastQ;   // the second column of the last pair
  } cases[] = {
      {1, 1, 286, 286}, {4, 4, 70, 280}, {5, 5, 56, 280}, {16, 16, 16, 256},
      {143, 143, 1, 143}, {144, 144, 0, 0}, {288, 288, 0, 0}, {INT_MAX, INT_MAX, 0, 0},
      {0, 1, 286, 286}, {-3, 1, 286, 286},  // below 1 walks as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dataSkip " + std::to_string(c.dataSkip));
    settings()->dataSkip = c.dataSkip;
    std::vector<Batch> traces = recordingGl::batchesOf(drawScope);
    ASSERT_EQ(traces.size(), 40u) << "a lower and an upper trace for each of 20 rows";
    for (const Batch& trace : traces) {
      EXPECT_EQ(trace.mode, static_cast<GLenum>(GL_LINES));
      ASSERT_EQ(trace.vertices.size(), 2u * c.pairs);
      for (int j = 0; j < c.pairs; ++j) {
        ASSERT_EQ(trace.vertices[2 * j].x, scopeX(int64_t(j) * c.d));
        ASSERT_EQ(trace.vertices[2 * j + 1].x, scopeX(int64_t(j + 1) * c.d));
      }
      // Steps of 144 and more leave the trace empty, and calling back() on an empty vector is
      // undefined.
      if (c.pairs > 0) {
        EXPECT_EQ(traceColumnOf(trace.vertices.back()), c.lastQ);
      }
    }
    EXPECT_EQ(recordingGl::count("glColor4f"), 40u * c.pairs) << "one colour per pair";
  }
}

TEST_F(ScopeTest, RowsAlphaDepthAndSides) {
  colourScheme().scopeColour = {0.2f, 0.4f, 0.6f};
  settings()->amplitude = 3;
  drawScope();
  std::vector<Batch> traces = recordingGl::batches();
  ASSERT_EQ(traces.size(), 40u);
  const float s = 3.0f * 0.0125f;
  // Guards the choice of row 5: if float arithmetic gave the same depth, the exact comparison of z
  // below could not tell which calculation was used.
  ASSERT_NE(traceRowZ(5), 5.0f * 0.03f - 0.5f) << "the depth tells double from float arithmetic";
  for (int i = 0; i < 20; ++i) {
    for (int side = 0; side < 2; ++side) {
      const Batch& trace = traces[2 * i + side];  // the right channel below, then the left above
      const History& history = side == 0 ? rightWaveHistory() : leftWaveHistory();
      for (const Vertex& v : trace.vertices) {
        // At amplitude 3, s is 0.0375. A value of 0.5 gives a lift of 0.009375, so the left trace
        // is at y = 0.034375 and the right one at -0.034375.
        const double lift = static_cast<double>(s) * history.row[i]->value[traceColumnOf(v)] * 0.5;
        ASSERT_EQ(v.y, static_cast<float>(side == 0 ? -0.025 - lift : lift + 0.025)) << i;
        ASSERT_EQ(v.z, traceRowZ(i));
        ASSERT_EQ(v.a, rowAlpha(i));
        ASSERT_EQ(v.r, 0.2f);
        ASSERT_EQ(v.g, 0.4f);
        ASSERT_EQ(v.b, 0.6f);
      }
    }
  }
  EXPECT_EQ(traces[0].vertices[0].a, 0.0f) << "row 0 is invisible";
  EXPECT_EQ(traces[0].vertices[0].z, -0.5f);
  EXPECT_NEAR(traces[39].vertices[0].a, 0.95, 1e-7);
  EXPECT_NEAR(traces[39].vertices[0].z, 0.07, 1e-7);
  // Index 27 is 2 * 13 + 1, the upper trace of row 13, where 13 * 0.05 gives 0.65.
  EXPECT_NEAR(traces[27].vertices[0].a, 0.65, 1e-7) << "row 13";
}

TEST_F(ScopeTest, HeightAtTheDefaultAmplitude) {
  SceneState::fill(leftWaveHistory(), [](int, int) { return 0.5f; });
  SceneState::fill(rightWaveHistory(), [](int, int) { return 0.5f; });
  drawScope();  // amplitude 4: s = 0.05
  std::vector<Batch> traces = recordingGl::batches();
  EXPECT_NEAR(traces[1].vertices[0].y, 0.0375, 1e-8) << "0.0125 above the base line at 0.025";
  EXPECT_NEAR(traces[0].vertices[0].y, -0.0375, 1e-8);
  EXPECT_EQ(traces[1].vertices[0].y, static_cast<float>(0.05f * 0.5 * 0.5 + 0.025));
}

TEST_F(ScopeTest, NoCameraAndNoClear) {
  // All four speeds are nonzero, so a single camera step during the pass would change the state
  // and fail the byte comparison at the end.
  camera() = CameraState{30.0f, 95.0f, 12.0f, 2, 2, 2, 2, -0.7f, 0.1f};
  const CameraState before = camera();
  drawScope();
  const auto& calls = recordingGl::calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(recordingGl::names(0, 3), (std::vector<std::string>{"glMatrixMode", "glLoadIdentity", "glBegin"}));
  EXPECT_EQ(calls[0].args, (std::vector<double>{GL_MODELVIEW}));
  for (const char* name : {"glClear", "glRotatef", "glTranslatef", "glPolygonMode", "glClearColor"})
    EXPECT_EQ(recordingGl::count(name), 0u) << name;
  EXPECT_TRUE(recordingGl::isIdentity(recordingGl::state().modelview));
  EXPECT_EQ(std::memcmp(&camera(), &before, sizeof before), 0) << "the camera is not stepped";
  EXPECT_TRUE(recordingGl::state().misuse.empty());
}

TEST_F(ScopeTest, ValuesOfZeroAreLeftOut) {
  settings()->dataSkip = 4;
  float* inner = leftWaveHistory().row[3]->value;
  // With a step of 4 column 40 ends the pair (36, 40) and starts (40, 44), so the full 140
  // vertices drop to 138.
  inner[40] = 0.0f;  // an inner column: both its copies go
  float* first = leftWaveHistory().row[5]->value;
  // Column 0 occurs only once, so the remaining vertices move up by one place and pair as (4, 4),
  // (8, 8) and so on, with a single 280 left at the end.
  first[0] = 0.0f;  // column 0: one vertex goes, every segment collapses
  float* last = rightWaveHistory().row[7]->value;
  last[280] = 0.0f;  // the walk's last column: an odd vertex at the end
  float* empty = rightWaveHistory().row[9]->value;
  for (int c = 0; c < 288; ++c) empty[c] = 0.0f;
  leftWaveHistory().row[11]->value[287] = 0.0f;  // never drawn anyway
  drawScope();
  std::vector<Batch> traces = recordingGl::batches();
  ASSERT_EQ(traces.size(), 40u);

  const Batch& innerTrace = traces[2 * 3 + 1];
  EXPECT_EQ(traceColumnsOf(innerTrace), expectedColumns(4, inner));
  ASSERT_EQ(innerTrace.vertices.size(), 138u);
  // Segments are consecutive vertex pairs: one joins 36 and 44, none touches 40.
  bool bridge = false;
  // Steps by two because GL_LINES takes vertices in separate pairs; stepping by one would also
  // test gaps between segments.
  for (size_t k = 0; k + 1 < innerTrace.vertices.size(); k += 2) {
    int a = traceColumnOf(innerTrace.vertices[k]), b = traceColumnOf(innerTrace.vertices[k + 1]);
    EXPECT_NE(a, 40);
    EXPECT_NE(b, 40);
    if (a == 36 && b == 44) bridge = true;
  }
  EXPECT_TRUE(bridge);

  const Batch& firstTrace = traces[2 * 5 + 1];
  ASSERT_EQ(firstTrace.vertices.size(), 139u);
  EXPECT_EQ(traceColumnOf(firstTrace.vertices[0]), 4);
  for (size_t k = 0; k + 1 < firstTrace.vertices.size(); k += 2)
    EXPECT_EQ(firstTrace.vertices[k].x, firstTrace.vertices[k + 1].x) << "zero-length segment " << k;

  const Batch& lastTrace = traces[2 * 7];
  ASSERT_EQ(lastTrace.vertices.size(), 139u);
  EXPECT_EQ(traceColumnsOf(lastTrace), expectedColumns(4, last));
  // Without column 280 the last full segment is (272, 276), and the first half of the pair (276,
  // 280) is left alone at index 138.
  EXPECT_EQ(traceColumnOf(lastTrace.vertices[136]), 272);
  EXPECT_EQ(traceColumnOf(lastTrace.vertices[137]), 276);
  EXPECT_EQ(traceColumnOf(lastTrace.vertices[138]), 276) << "the odd vertex that draws nothing";

  EXPECT_TRUE(traces[2 * 9].vertices.empty()) << "a row of zeros emits no vertex";
  EXPECT_EQ(traces[2 * 11 + 1].vertices.size(), 140u);
  // The pairs keep their colour calls even without vertices.
  EXPECT_EQ(recordingGl::count("glColor4f"), 40u * 70);

  // With a step of 1 the last pair is (285, 286); a 0 at 286 drops one vertex.
  settings()->dataSkip = 1;
  leftWaveHistory().row[2]->value[286] = 0.0f;
  traces = recordingGl::batchesOf(drawScope);
  // A step of 1 gives 286 pairs and 572 vertices. Column 286 is only the end of the last pair, so
  // just one vertex goes.
  EXPECT_EQ(traces[2 * 2 + 1].vertices.size(), 571u);
  EXPECT_EQ(traceColumnOf(traces[2 * 2 + 1].vertices.back()), 285);
  EXPECT_EQ(traceColumnOf(traces[2 * 2].vertices.back()), 286);
}

TEST_F(ScopeTest, DriftAndCounterAfterDrawing) {
  SceneState::fill(leftWaveHistory(), [](int, int) { return 0.0f; });
  SceneState::fill(rightWaveHistory(), [](int, int) { return 0.0f; });
  colourScheme().scopeColour = {0.5f, 0.5f, 0.5f};
  // Red lies below its target, green above and blue exactly on it, so one pass shows a step up, a
  // step down and no change.
  colourScheme().scopeTarget = {1.0f, 0.0f, 0.5f};
  colourScheme().scopeFrameCounter = 98;
  CountingRandom random(7);
  drawScope();
  EXPECT_EQ(colourScheme().scopeFrameCounter, 99);
  EXPECT_EQ(random.draws(), 0);
  EXPECT_EQ(colourScheme().scopeColour.r, static_cast<float>(0.5 + static_cast<double>(0.01f))) << "drifts with empty rows";
  EXPECT_EQ(colourScheme().scopeColour.g, static_cast<float>(0.5 - static_cast<double>(0.01f)));
  EXPECT_EQ(colourScheme().scopeColour.b, 0.5f);
  drawScope();
  EXPECT_EQ(colourScheme().scopeFrameCounter, 0) << "100 wraps to 0";
  // The wrap draws one number per channel, in the order red, green, blue: seed 7 supplies red and
  // the third draw, 9, supplies blue. The pass before it drew none.
  EXPECT_EQ(random.draws(), 3);
  EXPECT_EQ(colourScheme().scopeTarget.r, CountingRandom::unit(7));
  EXPECT_EQ(colourScheme().scopeTarget.b, CountingRandom::unit(9));
  // The colour of the pass is the one from before its own drift.
  recordingGl::reset();
  // Copied before the pass, because drawScope changes scopeColour and the colour it drew with
  // could not be read back afterwards.
  const Rgb atStart = colourScheme().scopeColour;
  drawScope();
  EXPECT_EQ(recordingGl::callsNamed("glColor4f").back().f(0), atStart.r);
  EXPECT_EQ(colourScheme().scopeFrameCounter, 1);
}
