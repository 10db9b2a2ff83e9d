// The tunnel pass against the recording GL: ring positions and indices, the
// gap, depth and sway, colours, the camera offset it leaves, and the counter.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/passes.h"
#include "support/recording_gl.h"
#include "support/scene_fixture.h"

namespace {

using recordingGl::Batch;
using recordingGl::Vertex;

// This is 0.2f widened to double. A plain 0.2 would differ in the later digits and could upset the
// exact comparisons below.
constexpr double kRadius = 0.20000000298023224;
// 576 positions make one turn: 576 * 0.0109083078125 = 6.2831853, about 7e-9 short of 2 pi. That
// is why the closing of the ring is tested with a tolerance.
constexpr double kRadiansPerPosition = 0.0109083078125;

// Values that name their channel, column and row: alpha carries the value.
float leftValue(int k, int c) { return 0.5f + static_cast<float>(c + 1) / 1024.0f + static_cast<float>(k) / 65536.0f; }
float rightValue(int k, int c) { return static_cast<float>(c + 1) / 1024.0f + static_cast<float>(k) / 65536.0f; }

struct Sample {
  bool left;
  int column, row;
};
// Undoes leftValue and rightValue. Right column 3, row 2 has alpha 4/1024 + 2/65536; times 1024
// that is 4.03125, whose whole part less one gives column 3 and whose rest times 64 gives row 2.
// The 1e-4 catches a product just under a whole number and is far too small to lift row 39 (39/64)
// into the next column.
Sample sampleOf(const Vertex& v) {
  const bool left = v.a >= 0.5f;
  const double scaled = (left ? v.a - 0.5 : v.a) * 1024.0;
  const int column = static_cast<int>(std::floor(scaled + 1e-4)) - 1;
  const int row = static_cast<int>(std::lround((scaled - (column + 1)) * 64.0));
  return Sample{left, column, row};
}

// Row 0 lies at 3.86, row 20 at -0.1 and row 39 at -3.862. The product is rounded to float before
// the subtraction; doing both in double changes the last bit at row 0, which
// DepthIsFormedInSinglePrecision relies on.
float ringDepth(int k) {
  const float scaled = static_cast<float>(20 - k) * 0.198f;
  return scaled - 0.1f;
}
float ringY(int64_t p) { return static_cast<float>(kRadius * std::sin(p * kRadiansPerPosition)); }
// The sway is added in double and the sum rounded once. Rounding the cosine term first could miss
// the exact comparison by a bit.
float ringX(int64_t p, double sway) { return static_cast<float>(kRadius * std::cos(p * kRadiansPerPosition) + sway); }
// One step of n turns the phase by 4 * 2 pi / 99, so 99 steps make four whole waves. 4 * n is
// formed in 64 bits because n goes up to INT_MAX + 20.
double sway(int64_t n) { return kRadius * std::sin(static_cast<double>(4 * n) * 0.06346651818181819); }

class TunnelTest : public ::testing::Test {
 protected:
  // Clears the calls recorded so far and gives each history cell a value that sampleOf can trace
  // back; tests about other values fill the histories again.
  void SetUp() override {
    recordingGl::reset();
    SceneState::fill(leftWaveHistory(), leftValue);
    SceneState::fill(rightWaveHistory(), rightValue);
  }
  SceneState scene;
};

}  // namespace

// The ring is walked in steps of twice dataSkip, the left half from 0 while p + step < 288 and the
// right half from 288 through 576. With dataSkip 5 the step is 10: 28 left pairs end at 270, as
// 280 + 10 is too far, and 29 right pairs end at 568. From 144 up the left half has no pairs.
TEST_F(TunnelTest, PositionsAndIndicesPerBand) {
  struct Case {
    int32_t dataSkip;
    int64_t step;
    int leftPairs;
    int64_t leftLast;
    int rightPairs;
    int64_t rightLast;
    std::vector<int64_t> zeroIndex;  // right-half positions that show column 0
  } cases[] = {
      {1, 2, 143, 284, 145, 576, {574, 576}},
      {4, 8, 35, 272, 37, 576, {568, 576}},
      {5, 10, 28, 270, 29, 568, {568}},
      {16, 32, 8, 224, 10, 576, {544, 576}},
      {144, 288, 0, 0, 2, 576, {288, 576}},
      {288, 576, 0, 0, 1, 288, {288}},
      {INT_MAX, 2 * int64_t(INT_MAX), 0, 0, 1, 288, {288}},
      {0, 2, 143, 284, 145, 576, {574, 576}},  // below 1 walks as 1
      {-9, 2, 143, 284, 145, 576, {574, 576}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dataSkip " + std::to_string(c.dataSkip));
    settings()->dataSkip = c.dataSkip;
    // The sway phase is the counter plus the row, so from 0 the expected phase is simply k + edge.
    // It is set for each case because a pass may advance it.
    colourScheme().scopeFrameCounter = 0;
    std::vector<Batch> bands = recordingGl::batchesOf(drawTunnel);
    // 39 bands join 40 rows: band k runs from row k to row k + 1, so neighbouring bands share a
    // row.
    ASSERT_EQ(bands.size(), 39u);
    for (int k = 0; k < 39; ++k) {
      const Batch& band = bands[k];
      ASSERT_EQ(band.mode, static_cast<GLenum>(GL_TRIANGLE_STRIP));
      ASSERT_EQ(band.vertices.size(), 2u * (c.leftPairs + c.rightPairs)) << "band " << k;
      std::vector<int64_t> positions;
      for (int j = 0; j < c.leftPairs; ++j) positions.push_back(j * c.step);
      for (int j = 0; j < c.rightPairs; ++j) positions.push_back(288 + j * c.step);
      // Without left pairs there is no last left position, and the index would be -1.
      if (c.leftPairs > 0) {
        ASSERT_EQ(positions[c.leftPairs - 1], c.leftLast);
      }
      ASSERT_EQ(positions.back(), c.rightLast);
      for (size_t j = 0; j < positions.size(); ++j) {
        const int64_t p = positions[j];
        const bool left = static_cast<int>(j) < c.leftPairs;
        bool zero = false;
        for (int64_t z : c.zeroIndex) zero = zero || z == p;
        // The right half counts its columns backwards, 287 at position 288 down towards 0.
        // Positions with p + step >= 576 show column 0 instead; at 576 the formula would give -1.
        const int column = left ? static_cast<int>(p) : zero ? 0 : static_cast<int>(575 - p);
        for (int edge = 0; edge < 2; ++edge) {
          // Each position gives two vertices, the front edge and then the back edge, so pair j
          // starts at 2 * j.
          const Vertex& v = band.vertices[2 * j + edge];
          const Sample s = sampleOf(v);
          ASSERT_EQ(s.left, left) << "position " << p;
          ASSERT_EQ(s.column, column) << "position " << p;
          ASSERT_EQ(s.row, k + edge) << "position " << p;
          ASSERT_EQ(v.y, ringY(p)) << "position " << p;
          ASSERT_EQ(v.x, ringX(p, sway(k + edge))) << "position " << p;
          ASSERT_EQ(v.z, ringDepth(k + edge));
        }
      }
    }
  }
}

TEST_F(TunnelTest, HalvesMeetAndTheRingCloses) {
  settings()->dataSkip = 1;
  drawTunnel();
  const Batch band = recordingGl::batches().at(0);
  // The left half ends at 284 (left columns 285 to 287 unseen); the right half
  // starts with column 287 at position 288 and shows column 0 twice at its end.
  EXPECT_EQ(sampleOf(band.vertices[2 * 142]).column, 284);
  EXPECT_EQ(sampleOf(band.vertices[2 * 143]).column, 287);
  EXPECT_FALSE(sampleOf(band.vertices[2 * 143]).left);
  ASSERT_EQ(band.vertices.size(), 2u * 288);
  EXPECT_EQ(sampleOf(band.vertices[2 * 285]).column, 3) << "position 572";
  EXPECT_EQ(sampleOf(band.vertices[2 * 286]).column, 0) << "position 574";
  EXPECT_EQ(sampleOf(band.vertices[2 * 287]).column, 0) << "position 576";
  EXPECT_FALSE(sampleOf(band.vertices[2 * 287]).left) << "the right channel's column 0";
  EXPECT_NEAR(band.vertices[2 * 287].y, 0.0, 1e-7) << "position 576 meets position 0";
  EXPECT_NEAR(band.vertices[2 * 287].x, band.vertices[0].x, 1e-7);

  // With dataSkip 5 the right half stops at 568: a gap before position 0.
  settings()->dataSkip = 5;
  const Batch gap = recordingGl::batchesOf(drawTunnel).at(0);
  EXPECT_EQ(gap.vertices.back().y, ringY(568));
  // Position 568 is 8 positions short of the full turn, about 0.087 radians, which puts y near
  // -0.0174.
  EXPECT_LT(gap.vertices.back().y, -0.01f) << "the strip does not come back to angle 0";
}

TEST_F(TunnelTest, TransformAndTheSwayOffsetItLeaves) {
  // The last two values are the altitude and the sway offset left by an earlier pass.
  camera() = CameraState{5.0f, 190.0f, 3.0f, 0, 0, 0, 0, -0.45f, 0.07f};
  colourScheme().scopeFrameCounter = 37;
  drawTunnel();
  const auto& calls = recordingGl::calls();
  EXPECT_EQ(recordingGl::names(0, 8),
            (std::vector<std::string>{"glMatrixMode", "glLoadIdentity", "glClear", "glRotatef", "glRotatef",
                                      "glRotatef", "glTranslatef", "glPolygonMode"}));
  EXPECT_EQ(calls[0].args, (std::vector<double>{GL_MODELVIEW}));
  EXPECT_EQ(calls[2].args, (std::vector<double>{GL_DEPTH_BUFFER_BIT})) << "the colour buffer is kept";
  EXPECT_EQ(calls[3].args, (std::vector<double>{5.0f, 1, 0, 0}));
  EXPECT_EQ(calls[4].args, (std::vector<double>{190.0f, 0, 1, 0}));
  EXPECT_EQ(calls[5].args, (std::vector<double>{3.0f, 0, 0, 1}));
  const float lifted = static_cast<float>(-0.45f + static_cast<double>(0.3f));
  EXPECT_EQ(calls[6].args, (std::vector<double>{0.07f, lifted, 0})) << "the old offset, altitude + 0.3";
  // 37 * 4 + 80 is 4 * (37 + 20), the phase of row 20, whose depth of -0.1 is the nearest to zero.
  // The stored offset is that row's sway negated, so the next translation moves against it.
  EXPECT_EQ(camera().swayOffset, static_cast<float>(std::sin((37 * 4 + 80) * 0.06346651818181819) * -kRadius));
  EXPECT_EQ(camera().altitude, -0.45f) << "the pass does not step the camera";
  EXPECT_EQ(recordingGl::count("glClear"), 1u);
  EXPECT_EQ(recordingGl::count("glPolygonMode"), 39u);
  for (const Batch& band : recordingGl::batches()) {
    // `begin` is the place of the band's first call, so the one before it must be that band's own
    // fill mode.
    EXPECT_EQ(calls[band.begin - 1].name, "glPolygonMode");
    EXPECT_EQ(calls[band.begin - 1].args, (std::vector<double>{GL_FRONT_AND_BACK, GL_FILL}));
  }
  EXPECT_TRUE(recordingGl::state().misuse.empty());

  // The bands sway with the phase counter + k (front) and + k + 1 (back).
  const Batch band = recordingGl::batches().at(10);
  EXPECT_EQ(band.vertices[0].x, ringX(0, sway(37 + 10)));
  EXPECT_EQ(band.vertices[1].x, ringX(0, sway(37 + 11)));

  // The next pass translates by the new offset.
  recordingGl::reset();
  // Read before drawing, since the pass translates by this value and then overwrites it.
  const float offset = camera().swayOffset;
  drawTunnel();
  EXPECT_EQ(recordingGl::calls()[6].f(0), offset);
}

TEST_F(TunnelTest, DepthIsFormedInSinglePrecision) {
  drawTunnel();
  const Batch band = recordingGl::batches().at(0);
  EXPECT_EQ(band.vertices[0].z, ringDepth(0));
  EXPECT_NEAR(band.vertices[0].z, 3.86, 1e-6);
  // Guards the test itself: if both ways of calculating gave the same float, the exact check above
  // would prove nothing.
  ASSERT_NE(ringDepth(0), static_cast<float>(20 * static_cast<double>(0.198f) - static_cast<double>(0.1f)))
      << "row 0 tells single from double arithmetic";
  EXPECT_EQ(recordingGl::batches().at(38).vertices[1].z, ringDepth(39));
  EXPECT_NEAR(ringDepth(39), -19 * 0.198 - 0.1, 1e-6);
}

TEST_F(TunnelTest, SwayFunctionAndItsWrap) {
  EXPECT_EQ(tunnelSway(0), 0.0);
  for (int64_t n : {1, 20, 57, 99, 119, -3}) EXPECT_EQ(tunnelSway(n), sway(n)) << n;
  EXPECT_NEAR(tunnelSway(1), 0.2 * std::sin(4 * 2 * M_PI / 99), 1e-7);
  // The phase repeats after 99 steps, so a counter wrapping from 99 to 1
  // (tunnel alone) moves on as if it had reached 100.
  for (int64_t n = 0; n < 200; ++n) EXPECT_NEAR(tunnelSway(n + 99), tunnelSway(n), 1e-8) << n;
  EXPECT_NEAR(tunnelSway(1 + 20), tunnelSway(100 + 20), 1e-8);
  EXPECT_EQ(tunnelSway(int64_t(INT_MAX) + 20), sway(int64_t(INT_MAX) + 20)) << "4n formed without overflow";
}

TEST_F(TunnelTest, EmptyRowsAreDrawnAt0005) {
  SceneState::fill(leftWaveHistory(), [](int, int) { return 0.0f; });
  // Just one cell is filled, 0.5 in the newest right row at column 287, so a lit vertex and an
  // empty one can be compared across a single band.
  SceneState::fill(rightWaveHistory(), [](int k, int c) { return k == 0 && c == 287 ? 128.0f / 256 : 0.0f; });
  colourScheme().scopeColour = {0.9f, 0.3f, 0.7f};
  drawTunnel();
  const Batch band = recordingGl::batches().at(0);
  const float v = 0.005f;
  for (const Vertex& vertex : {band.vertices[0], band.vertices[1], band.vertices.back()}) {
    EXPECT_EQ(vertex.a, v);
    EXPECT_EQ(vertex.r, static_cast<float>(static_cast<double>(0.9f) * v));
    EXPECT_EQ(vertex.g, static_cast<float>(static_cast<double>(0.3f) * v));
    EXPECT_EQ(vertex.b, static_cast<float>(static_cast<double>(0.7f) * v));
  }
  // With step 8 the left half has 35 pairs, 0 to 272, so pair 35 is the first of the right half.
  const Vertex& right287 = band.vertices[2 * 35];  // dataSkip 4: position 288, front edge
  EXPECT_EQ(right287.a, 0.5f);
  EXPECT_EQ(right287.r, 0.45f);
  EXPECT_EQ(band.vertices[2 * 35 + 1].a, v) << "its back edge, row 1, is empty";
}

TEST_F(TunnelTest, CounterOnlyWithoutTheOscilloscope) {
  struct Case {
    int32_t scopeOn;
    int32_t before, after;
    int draws;
  } cases[] = {
      {0, 0, 1, 0}, {0, 98, 99, 0}, {0, 99, 1, 3},  // alone: 99 -> 100 -> 1
      {1, 0, 0, 0}, {1, 99, 99, 0}, {5, 42, 42, 0},  // with the oscilloscope: left alone
  };
  // Any non-zero scopeOn counts as on, as the 5 shows. Passing 99 restarts the counter at 1 and
  // draws three random numbers for a new target; the other cases draw none.
  for (const Case& c : cases) {
    scopeOn() = c.scopeOn;
    colourScheme().scopeFrameCounter = c.before;
    colourScheme().scopeColour = {0.5f, 0.5f, 0.5f};
    colourScheme().scopeTarget = {0.0f, 0.5f, 1.0f};
    CountingRandom random(11);
    drawTunnel();
    EXPECT_EQ(colourScheme().scopeFrameCounter, c.after) << c.scopeOn << " " << c.before;
    EXPECT_EQ(random.draws(), c.draws);
    if (c.draws) {
      // The generator starts at 11, and green is expected to hold the number belonging to 12.
      EXPECT_EQ(colourScheme().scopeTarget.g, CountingRandom::unit(12));
    }
    // From 0.5, red moves 0.01 down towards 0 and blue 0.01 up towards 1, whether or not the
    // counter moved.
    EXPECT_EQ(colourScheme().scopeColour.r, static_cast<float>(0.5 - static_cast<double>(0.01f))) << "drift always";
    EXPECT_EQ(colourScheme().scopeColour.b, static_cast<float>(0.5 + static_cast<double>(0.01f)));
  }
}

TEST_F(TunnelTest, FramesWithAndWithoutTheOscilloscope) {
  // Tunnel alone from 97: 98, 99, 1, 2 (a new target every 99 frames).
  scopeOn() = 0;
  colourScheme().scopeFrameCounter = 97;
  std::vector<int> seen;
  for (int frame = 0; frame < 4; ++frame) {
    drawTunnel();
    seen.push_back(colourScheme().scopeFrameCounter);
  }
  EXPECT_EQ(seen, (std::vector<int>{98, 99, 1, 2}));

  // Both passes: the oscilloscope counts, the tunnel leaves the counter
  // alone; the colour takes two steps a frame.
  scopeOn() = 1;
  colourScheme().scopeFrameCounter = 50;
  colourScheme().scopeColour = {0.5f, 0.5f, 0.5f};
  colourScheme().scopeTarget = {1.0f, 1.0f, 1.0f};
  CountingRandom random;
  drawScope();
  drawTunnel();
  EXPECT_EQ(colourScheme().scopeFrameCounter, 51);
  // Rounded to float after the first step, as the stored colour is between the two passes; adding
  // 0.02 at once could give another last bit.
  const float once = static_cast<float>(0.5 + static_cast<double>(0.01f));
  EXPECT_EQ(colourScheme().scopeColour.g, static_cast<float>(once + static_cast<double>(0.01f)));
  colourScheme().scopeFrameCounter = 99;
  drawScope();
  drawTunnel();
  // The oscilloscope pass restarts at 0, where the tunnel alone restarts at 1. A tunnel that
  // counted as well would leave 1 here.
  EXPECT_EQ(colourScheme().scopeFrameCounter, 0) << "99 -> 100 -> 0 in the oscilloscope pass";
  // The frame from 50 to 51 draws nothing, so the three draws belong to the wrap in the second
  // frame, with none added by the tunnel.
  EXPECT_EQ(random.draws(), 3);
}
