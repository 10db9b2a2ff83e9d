// The frame step: history update, landscape, oscilloscope, tunnel, one present.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/frame.h"
#include "engine/vis_module.h"
#include "support/recording_gl.h"
#include "support/scene_fixture.h"

namespace {

// The stand-in for SwapBuffers: counts the presents and notes where in the
// GL call log each one came.
struct Presents {
  static int count;
  static size_t atCall;  // log size when the last present came
  static void present() {
    ++count;
    atCall = recordingGl::calls().size();
  }
};
int Presents::count = 0;
size_t Presents::atCall = 0;

// Where each pass began in the call log: the landscape by its colour and
// depth clear, the oscilloscope by its line batches, the tunnel by its
// depth-only clear. SIZE_MAX for a pass that did not run.
struct PassMarks {
  size_t landscape = SIZE_MAX, scope = SIZE_MAX, tunnel = SIZE_MAX;
  int landscapes = 0, tunnels = 0;
};
PassMarks passMarks() {
  PassMarks marks;
  const std::vector<recordingGl::Call>& calls = recordingGl::calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name != "glClear") continue;
    const int mask = calls[i].i(0);
    if (mask == (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)) {
      ++marks.landscapes;
      if (marks.landscape == SIZE_MAX) marks.landscape = i;
    } else if (mask == GL_DEPTH_BUFFER_BIT) {
      ++marks.tunnels;
      if (marks.tunnel == SIZE_MAX) marks.tunnel = i;
    }
  }
  for (const recordingGl::Batch& batch : recordingGl::batches())
    if (batch.mode == GL_LINES && marks.scope == SIZE_MAX) marks.scope = batch.begin;
  return marks;
}

class FrameStep : public ::testing::Test {
 protected:
  void SetUp() override {
    recordingGl::reset();
    Presents::count = 0;
    Presents::atCall = 0;
    std::memset(&module, 0, sizeof(module));
    module.nCh = 2;
    settings()->displayMode = SolidPolygons;  // the landscape draws strips, the scope lines
  }
  // One frame through frameStep with the counting present.
  void frame() { EXPECT_EQ(frameStep(&module, Presents::present), 0); }
  SceneState scene;
  winampVisModule module;
};

}  // namespace

TEST_F(FrameStep, AllPassesInOrderThenOnePresentAfterTheLast) {
  scopeOn() = 1;
  tunnelOn() = 1;
  cloudsOn() = 1;
  frame();
  PassMarks marks = passMarks();
  EXPECT_EQ(marks.landscapes, 1);
  EXPECT_EQ(marks.tunnels, 1);
  ASSERT_NE(marks.scope, SIZE_MAX);
  EXPECT_LT(marks.landscape, marks.scope);
  EXPECT_LT(marks.scope, marks.tunnel);
  EXPECT_EQ(Presents::count, 1);
  EXPECT_EQ(Presents::atCall, recordingGl::calls().size()) << "the present comes after the last GL call";
}

TEST_F(FrameStep, HistoryIsUpdatedBeforeTheLandscapeDraws) {
  for (int i = 0; i < 576; ++i) module.spectrumData[0][i] = 255;
  HistoryRow* before = leftSpectrumHistory().row[0];
  float newestAtClear = -1.0f;
  recordingGl::setHook([&](const recordingGl::Call& call) {
    if (call.name == "glClear" && newestAtClear < 0) newestAtClear = leftSpectrumHistory().row[0]->value[100];
  });
  frame();
  recordingGl::setHook({});
  EXPECT_EQ(leftSpectrumHistory().row[1], before) << "the rows moved on by one";
  EXPECT_GT(newestAtClear, 0.5f) << "the landscape pass sees this frame as row 0";
  EXPECT_EQ(Presents::count, 1);
}

TEST_F(FrameStep, OnlyTheLandscapeWhenScopeAndTunnelAreOff) {
  for (int clouds = 0; clouds < 2; ++clouds) {
    recordingGl::reset();
    Presents::count = 0;
    scopeOn() = 0;
    tunnelOn() = 0;
    cloudsOn() = clouds;
    frame();
    PassMarks marks = passMarks();
    EXPECT_EQ(marks.landscapes, 1);
    EXPECT_EQ(marks.scope, SIZE_MAX);
    EXPECT_EQ(marks.tunnels, 0);
    EXPECT_EQ(Presents::count, 1);
  }
}

TEST_F(FrameStep, TunnelConditionAgainstTheSinglePrecisionMinusPointEight) {
  struct Case {
    const char* name;
    int32_t tunnel, clouds;
    float altitude;
    bool drawn;
  };
  const float justAbove = std::nextafter(-0.8f, 0.0f);
  const Case cases[] = {
      {"start altitude, clouds on", 1, 1, -0.3f, true},
      {"exactly -0.8f, clouds on", 1, 1, -0.8f, false},
      {"just above -0.8f, clouds on", 1, 1, justAbove, true},
      {"-0.81, clouds on", 1, 1, -0.81f, false},
      {"far below, clouds on", 1, 1, -3.0f, false},
      {"-0.81, clouds off", 1, 0, -0.81f, true},
      {"exactly -0.8f, clouds off", 1, 0, -0.8f, true},
      {"tunnel off, start altitude", 0, 1, -0.3f, false},
      {"tunnel off, clouds off", 0, 0, -0.3f, false},
      {"tunnel off, deep", 0, 0, -2.0f, false},
      {"tunnel flag 5 counts as on", 5, 1, -0.3f, true},
      {"clouds flag 9 counts as on", 1, 9, -0.9f, false},
  };
  for (const Case& c : cases) {
    recordingGl::reset();
    Presents::count = 0;
    tunnelOn() = c.tunnel;
    cloudsOn() = c.clouds;
    scopeOn() = 0;
    camera() = CameraState{0.0f, 180.0f, 0.0f, 0, 0, 0, 0, c.altitude, 0.0f};
    EXPECT_EQ(tunnelThisFrame(), c.drawn) << c.name;
    frame();
    EXPECT_EQ(passMarks().tunnels, c.drawn ? 1 : 0) << c.name;
    EXPECT_EQ(Presents::count, 1) << c.name;
  }
}

TEST_F(FrameStep, TunnelConditionReadsTheAltitudeAfterTheLandscapeCameraStep) {
  // The landscape's camera step takes the altitude from just above -0.8f to
  // -0.81: the tunnel then stays hidden in this very frame.
  tunnelOn() = 1;
  cloudsOn() = 1;
  camera() = CameraState{0.0f, 180.0f, 0.0f, 0, 0, 0, -2, -0.8f + 0.0000001f, 0.0f};
  frame();
  EXPECT_LE(camera().altitude, -0.8f);
  EXPECT_EQ(passMarks().tunnels, 0);
}
