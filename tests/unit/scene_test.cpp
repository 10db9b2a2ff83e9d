// Scene state: the camera rules, the GL set-up's call stream and the set-up
// request handed over between threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "engine/scene.h"
#include "support/recording_gl.h"
#include "support/scene_fixture.h"

namespace {

// Copied before main, i.e. as the library is loaded.
const CameraState cameraAtLoad = camera();
// Like cameraAtLoad, these are copies and not references, so tests that change the toggles still
// have the starting values to compare against.
const int32_t scopeOnAtLoad = scopeOn(), tunnelOnAtLoad = tunnelOn(), cloudsOnAtLoad = cloudsOn();
const int32_t glSetupPendingAtLoad = glSetupPending().load();

// Works the sum in double and rounds to float once, at the end. For plus(180.0f, 2, 0.1f) the
// widened factor gives about 180.200000003, and only that result is rounded, so the tests can
// compare floats exactly instead of with a tolerance.
float plus(float value, int32_t speed, float factor) {
  return static_cast<float>(value + speed * static_cast<double>(factor));
}

// GoogleTest builds a new fixture object for every test, so scene is constructed afresh each time,
// before SetUp runs. The GL recording lives outside the fixture and has to be emptied separately.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { recordingGl::reset(); }
  SceneState scene;
};

}  // namespace

TEST_F(SceneTest, LoadTimeValues) {
  // Comparing bytes is stricter than comparing values: 0.0f and -0.0f would count as different
  // here.
  EXPECT_EQ(std::memcmp(&cameraAtLoad, &kCameraAtLoad, sizeof(CameraState)), 0);
  EXPECT_EQ(scopeOnAtLoad, kScopeOnAtLoad);
  EXPECT_EQ(tunnelOnAtLoad, kTunnelOnAtLoad);
  EXPECT_EQ(cloudsOnAtLoad, kCloudsOnAtLoad);
  // And the values themselves.
  expectCamera(cameraAtLoad, CameraState{0.0f, 180.0f, 0.0f, 0, 0, 0, 0, -0.3f, 0.0f});
  EXPECT_EQ(scopeOnAtLoad, 0);
  EXPECT_EQ(tunnelOnAtLoad, 1);
  EXPECT_EQ(cloudsOnAtLoad, 1);
  EXPECT_EQ(glSetupPendingAtLoad, 0);
}

TEST_F(SceneTest, SpeedsContributeWhileDecaying) {
  // Each speed contributes its value before the decay, then moves one unit
  // toward 0: 2 gives 2 then 1; -3 gives -3, -2, -1.
  struct Case {
    const char* what;
    // Pointers to members let one loop drive all four speed and value pairs; the loop applies them
    // to camera() with the .* operator.
    int32_t CameraState::*speed;
    float CameraState::*value;
    float factor;
    int32_t start;
    // The value before the first pass. The altitude cases sink from -0.3 or lower, so the upper
    // limit on altitude cannot cut into the sums being checked.
    float from;
  } cases[] = {
      {"yaw +2", &CameraState::yawSpeed, &CameraState::yawAngle, 0.1f, 2, 180.0f},
      {"yaw -2", &CameraState::yawSpeed, &CameraState::yawAngle, 0.1f, -2, 180.0f},
      {"yaw -3", &CameraState::yawSpeed, &CameraState::yawAngle, 0.1f, -3, 180.0f},
      {"pitch +2", &CameraState::pitchSpeed, &CameraState::pitchAngle, 0.2f, 2, 0.0f},
      {"pitch -3", &CameraState::pitchSpeed, &CameraState::pitchAngle, 0.2f, -3, 0.0f},
      {"roll +2", &CameraState::rollSpeed, &CameraState::rollAngle, 0.2f, 2, 0.0f},
      {"roll -2", &CameraState::rollSpeed, &CameraState::rollAngle, 0.2f, -2, 0.0f},
      {"altitude -2", &CameraState::altitudeSpeed, &CameraState::altitude, 0.005f, -2, -0.3f},
      {"altitude -3", &CameraState::altitudeSpeed, &CameraState::altitude, 0.005f, -3, -0.5f},
  };
  for (const Case& c : cases) {
    camera() = cameraAtLoad;
    camera().*c.value = c.from;
    camera().*c.speed = c.start;
    float expected = c.from;
    int32_t speed = c.start;
    std::vector<int32_t> speeds;
    // Five passes outlast the largest start of 3, so the last ones also check that a speed of 0
    // stays at 0 and adds nothing.
    for (int pass = 0; pass < 5; ++pass) {
      advanceCamera();
      // The model adds the speed before stepping it, so the order of these two lines matters. For
      // yaw +2 the passes add 0.2, then 0.1, then nothing.
      expected = plus(expected, speed, c.factor);
      speed += speed < 0 ? 1 : speed > 0 ? -1 : 0;
      EXPECT_EQ(camera().*c.value, expected) << c.what << " pass " << pass;
      speeds.push_back(camera().*c.speed);
    }
    std::vector<int32_t> wanted;
    // Pushes the value after each step, so a start of -3 must give -2, -1, 0, 0, 0. The list's own
    // length ends the loop.
    for (int32_t s = c.start; wanted.size() < 5;) wanted.push_back(s += s < 0 ? 1 : s > 0 ? -1 : 0);
    EXPECT_EQ(speeds, wanted) << c.what;
  }
  // The totals, loosely: 0.3 degrees of yaw, 0.6 of pitch, 0.01 + 0.005 of altitude.
  camera() = cameraAtLoad;
  camera().yawSpeed = 2;
  camera().pitchSpeed = -2;
  camera().altitudeSpeed = -2;
  for (int pass = 0; pass < 4; ++pass) advanceCamera();
  // Neighbouring floats near 180 are about 1.5e-5 apart, so yaw needs a wider tolerance than the
  // two values close to 0.
  EXPECT_NEAR(camera().yawAngle, 180.3, 1e-5);
  EXPECT_NEAR(camera().pitchAngle, -0.6, 1e-6);
  EXPECT_NEAR(camera().altitude, -0.315, 1e-7);
  EXPECT_EQ(camera().yawAngle, plus(plus(180.0f, 2, 0.1f), 1, 0.1f));
  EXPECT_EQ(camera().altitude, plus(plus(-0.3f, -2, 0.005f), -1, 0.005f));
}

TEST_F(SceneTest, FactorsAreSinglePrecisionAddedInDouble) {
  // Cases where a double factor, or float arithmetic, would give another float.
  camera().altitude = -0.3f;
  camera().altitudeSpeed = -22;
  advanceCamera();
  const float altitude = static_cast<float>(-0.3f + -22 * static_cast<double>(0.005f));
  // These two assertions check the inputs, not the camera. If either alternative calculation
  // rounded to the same float, the comparison after them could not tell the calculations apart, so
  // new inputs must keep all three results distinct.
  ASSERT_NE(altitude, static_cast<float>(-0.3f + -22 * 0.005));
  ASSERT_NE(altitude, -0.3f + -22.0f * 0.005f);
  EXPECT_EQ(camera().altitude, altitude);
  camera().yawAngle = 0.0f;
  camera().yawSpeed = 9;
  advanceCamera();
  const float yaw = static_cast<float>(9 * static_cast<double>(0.1f));
  ASSERT_NE(yaw, static_cast<float>(9 * 0.1));
  EXPECT_EQ(camera().yawAngle, yaw);
}

TEST_F(SceneTest, AltitudeClamp) {
  struct Case {
    float from;
    int32_t speed;
    float after;
  } cases[] = {
      {-0.3f, 4, -0.3f},                                 // at the limit, climbing: stays
      {-0.31f, 4, -0.3f},                                // would pass the limit: exactly -0.3
      {-0.3f, 0, -0.3f},                                 // equal: unchanged
      {-0.35f, 0, -0.35f},                               // below: unchanged
      {-0.3f, -1, plus(-0.3f, -1, 0.005f)},              // sinking is free
      {0.25f, 0, -0.3f},                                 // above however it got there
  };
  for (const Case& c : cases) {
    camera() = cameraAtLoad;
    camera().altitude = c.from;
    camera().altitudeSpeed = c.speed;
    advanceCamera();
    // Compared exactly, because a clamped altitude must be the float -0.3f itself. From -0.31 a
    // speed of 4 adds 0.02 and would reach -0.29, so the limit replaces it.
    EXPECT_EQ(camera().altitude, c.after) << c.from << " speed " << c.speed;
  }
  camera() = cameraAtLoad;
  // A speed of 3 pushes upwards on all three passes, as 3, 2 and 1, so the clamp has work to do
  // each time before the speed reaches 0.
  camera().altitudeSpeed = 3;
  for (int pass = 0; pass < 3; ++pass) {
    advanceCamera();
    EXPECT_EQ(camera().altitude, -0.3f);
  }
  EXPECT_EQ(camera().altitudeSpeed, 0) << "the speed still decays while clamped";
}

TEST_F(SceneTest, SpinFlagsAddOneDegreeUnwrapped) {
  settings()->spinY = 1;
  for (int pass = 0; pass < 400; ++pass) advanceCamera();
  // 180 plus 400 single degrees is 580, past a full turn without wrapping. Whole numbers of this
  // size are exact in a float, so no rounding error builds up.
  EXPECT_EQ(camera().yawAngle, 580.0f);
  EXPECT_EQ(camera().pitchAngle, 0.0f);
  EXPECT_EQ(camera().rollAngle, 0.0f);

  camera() = cameraAtLoad;
  settings()->spinY = 0;
  settings()->spinX = 7;  // any value but 0 is on
  settings()->spinZ = 1;
  camera().pitchSpeed = 1;
  advanceCamera();
  EXPECT_EQ(camera().yawAngle, 180.0f);
  // Pitch starts at 0, the spin makes it 1, and the speed of 1 then adds 0.2. The spin flags for
  // X, Y and Z drive pitch, yaw and roll in that order.
  EXPECT_EQ(camera().pitchAngle, plus(1.0f, 1, 0.2f)) << "spin first, then the speed";
  EXPECT_EQ(camera().rollAngle, 1.0f);
  EXPECT_TRUE(recordingGl::calls().empty()) << "advanceCamera makes no GL call";
}

TEST_F(SceneTest, ResetCameraKeepsAltitudeAndSway) {
  camera() = CameraState{12.5f, -40.0f, 33.0f, 4, -6, 2, -8, -0.9f, 0.125f};
  resetCamera();
  // The three angles and four speeds go back to their starting values, with yaw at 180 and not 0.
  // The last two numbers must still be the ones set above.
  const CameraState expected{0.0f, 180.0f, 0.0f, 0, 0, 0, 0, -0.9f, 0.125f};
  EXPECT_EQ(std::memcmp(&camera(), &expected, sizeof expected), 0);
}

TEST_F(SceneTest, ResetSceneRestoresEveryLoadTimeValue) {
  // Each value set from here on differs from its load-time value, so anything resetScene left
  // alone would show up in the comparisons.
  camera() = CameraState{12.5f, -40.0f, 33.0f, 4, -6, 2, -8, -0.9f, 0.125f};
  scopeOn() = 1;
  tunnelOn() = 0;
  cloudsOn() = 0;
  glSetupPending().store(1);
  resetScene();
  EXPECT_EQ(std::memcmp(&camera(), &cameraAtLoad, sizeof(CameraState)), 0);
  EXPECT_EQ(scopeOn(), scopeOnAtLoad);
  EXPECT_EQ(tunnelOn(), tunnelOnAtLoad);
  EXPECT_EQ(cloudsOn(), cloudsOnAtLoad);
  EXPECT_EQ(glSetupPending().load(), glSetupPendingAtLoad);
}

TEST_F(SceneTest, StartTogglesFollowTheRecordsFlagBytes) {
  struct Case {
    uint8_t tunnel, clouds;
    int32_t tunnelOn, cloudsOn;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 1, 0, 1}, {200, 255, 1, 1}};
  for (const Case& c : cases) {
    // 7 is neither of the expected results, so a toggle that applyStartToggles failed to write
    // would be noticed. A nonzero flag byte such as 200 must come out as exactly 1.
    tunnelOn() = 7;
    cloudsOn() = 7;
    settings()->tunnel = c.tunnel;
    settings()->clouds = c.clouds;
    applyStartToggles();
    // The cast to int makes a failure message print a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(tunnelOn(), c.tunnelOn) << int{c.tunnel};
    EXPECT_EQ(cloudsOn(), c.cloudsOn) << int{c.clouds};
  }
}

TEST_F(SceneTest, CameraTransform) {
  camera() = CameraState{10.5f, 190.25f, -3.75f, 0, 0, 0, 0, -0.45f, 0.0625f};
  applyCameraTransform();
  using recordingGl::calls;
  ASSERT_EQ(recordingGl::names(),
            (std::vector<std::string>{"glRotatef", "glRotatef", "glRotatef", "glTranslatef"}));
  // OpenGL multiplies each new matrix on the right, so vertices meet these calls in reverse: first
  // the shift, then roll, yaw and pitch. Reordering the calls would give a different view even
  // with the same arguments.
  EXPECT_EQ(calls()[0].args, (std::vector<double>{10.5f, 1, 0, 0}));
  EXPECT_EQ(calls()[1].args, (std::vector<double>{190.25f, 0, 1, 0}));
  EXPECT_EQ(calls()[2].args, (std::vector<double>{-3.75f, 0, 0, 1}));
  EXPECT_EQ(calls()[3].args, (std::vector<double>{0.0625f, -0.45f, 0}));
}

TEST_F(SceneTest, SetupGlStateCallStream) {
  colourScheme().backgroundColour = {0.7f, 0.25f, 0.125f};
  // glFrustum takes doubles, so the expected edge is the float 0.1 widened, not the double 0.1.
  // The same number is used for the near distance, which makes the field of view 90 degrees each
  // way.
  const double edge = static_cast<double>(0.1f);
  for (int antiAlias : {1, 0, 200}) {
    settings()->antiAlias = static_cast<uint8_t>(antiAlias);
    recordingGl::reset();
    glMatrixMode(GL_PROJECTION);  // leave GL somewhere else first
    glRotatef(30.0f, 1.0f, 0.0f, 0.0f);
    // Drops the two disturbing calls from the log, so that index 0 below is the set-up's own first
    // call.
    recordingGl::clearLog();
    setupGlState();
    const GLenum smooth = antiAlias != 0 ? 1 : 0;
    struct Expected {
      const char* name;
      std::vector<double> args;
    } expected[] = {
        {"glMatrixMode", {GL_PROJECTION}},
        {"glLoadIdentity", {}},
        {"glFrustum", {-edge, edge, -edge, edge, edge, 4.0}},
        {"glMatrixMode", {GL_MODELVIEW}},
        {"glLoadIdentity", {}},
        {"glEnable", {GL_DEPTH_TEST}},
        {"glLineWidth", {1.01f}},
        {"glPointSize", {2.0f}},
        {"glClearColor", {0.7f, 0.25f, 0.125f, 0.0f}},
        {"glEnable", {GL_FOG}},
        {"glFogfv", {GL_FOG_COLOR, 0.7f, 0.25f, 0.125f, 0.0f}},
        {"glFogf", {GL_FOG_DENSITY, 0.8f}},
        {"glEnable", {GL_BLEND}},
        {"glBlendFunc", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}},
        {smooth ? "glEnable" : "glDisable", {GL_POINT_SMOOTH}},
        {smooth ? "glEnable" : "glDisable", {GL_LINE_SMOOTH}},
    };
    const auto& calls = recordingGl::calls();
    // Must be an assertion that stops the test: with more calls than expected entries, the loop
    // would read past the end of the array.
    ASSERT_EQ(calls.size(), std::size(expected)) << "antiAlias " << antiAlias;
    for (size_t k = 0; k < calls.size(); ++k) {
      EXPECT_EQ(calls[k].name, expected[k].name) << k;
      EXPECT_EQ(calls[k].args, expected[k].args) << k << " " << expected[k].name;
    }
    EXPECT_EQ(calls[2].args[0], -0.10000000149011612);
    EXPECT_EQ(calls[6].bits(0), 0x3f8147aeu) << "the float 1.01";
    const recordingGl::State& gl = recordingGl::state();
    EXPECT_EQ(gl.matrixMode, static_cast<GLenum>(GL_MODELVIEW));
    EXPECT_TRUE(recordingGl::isIdentity(gl.modelview));
    // GL_EXP is OpenGL's default, and the expected stream holds no call that sets a fog mode.
    EXPECT_EQ(gl.fogMode, static_cast<GLenum>(GL_EXP)) << "the fog mode stays at its initial value";
    EXPECT_EQ(gl.isEnabled(GL_POINT_SMOOTH), antiAlias != 0);
    EXPECT_EQ(gl.isEnabled(GL_LINE_SMOOTH), antiAlias != 0);
    EXPECT_FALSE(gl.isEnabled(GL_POLYGON_SMOOTH));
    EXPECT_TRUE(gl.misuse.empty());
  }
}

TEST_F(SceneTest, PendingSetupRunsOnceAndOnlyWhenRequested) {
  runPendingGlSetup();
  EXPECT_TRUE(recordingGl::calls().empty());
  glSetupPending().store(1);
  runPendingGlSetup();
  // The set-up calls glFrustum once, so counting that name counts how many times the set-up has
  // run.
  EXPECT_EQ(recordingGl::count("glFrustum"), 1u);
  EXPECT_EQ(glSetupPending().load(), 0);
  runPendingGlSetup();
  EXPECT_EQ(recordingGl::count("glFrustum"), 1u);
}

TEST_F(SceneTest, RequestRaisedOnAnotherThreadDuringSetupIsKept) {
  // While the set-up runs (at its first glEnable), the "dialog" thread raises
  // the request again; it must survive for the next pass.
  bool raised = false;
  // The hook runs in the middle of the set-up. The raised flag limits it to the first glEnable,
  // and the join makes sure the request is stored before the set-up carries on.
  recordingGl::setHook([&](const recordingGl::Call& call) {
    if (call.name == "glEnable" && !raised) {
      raised = true;
      Instance& instance = currentInstance();
      std::thread dialog([&instance] { instance.glSetupPending.store(1); });
      dialog.join();
    }
  });
  glSetupPending().store(1);
  runPendingGlSetup();
  ASSERT_TRUE(raised);
  // This holds only if the request is cleared before the GL work begins; clearing it afterwards
  // would wipe out the one raised meanwhile.
  EXPECT_EQ(glSetupPending().load(), 1) << "the request raised during the set-up is not lost";
  // The hook refers to local variables of this test, so it must be removed before they go out of
  // scope.
  recordingGl::setHook(nullptr);
  runPendingGlSetup();
  EXPECT_EQ(recordingGl::count("glFrustum"), 2u);
  EXPECT_EQ(glSetupPending().load(), 0);
}
