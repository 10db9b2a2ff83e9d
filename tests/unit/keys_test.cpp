// The output window's key table: every key, its own effect and nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "support/recording_gl.h"
#include "support/scene_fixture.h"
#include "engine/keys.h"

namespace {

// Everything a key may change.
struct SceneSnapshot {
  CameraState camera;
  int32_t scopeOn, tunnelOn, cloudsOn;
  ColourScheme colours;
  Settings settings;

  static SceneSnapshot take() {
    SceneSnapshot s;
    // Zeroed before the fields are filled, because sameScene and expectSame compare structs with
    // memcmp, which reads padding bytes as well as fields.
    std::memset(&s, 0, sizeof(s));
    // The :: is needed: inside the struct, camera, scopeOn, tunnelOn and cloudsOn name its own
    // members and hide the global functions.
    s.camera = ::camera();
    s.scopeOn = ::scopeOn();
    s.tunnelOn = ::tunnelOn();
    s.cloudsOn = ::cloudsOn();
    s.colours = colourScheme();
    s.settings = *::settings();
    return s;
  }
};

// Field by field, so a failure names what differs.
void expectSame(const SceneSnapshot& want, const SceneSnapshot& got, const char* key) {
  SCOPED_TRACE(key);
  expectCamera(got.camera, want.camera);
  EXPECT_EQ(got.scopeOn, want.scopeOn);
  EXPECT_EQ(got.tunnelOn, want.tunnelOn);
  EXPECT_EQ(got.cloudsOn, want.cloudsOn);
  // Compared as raw bytes, so a field added to the scheme or the record is covered with no change
  // here; the price is that a failure names the block, not the field.
  EXPECT_EQ(std::memcmp(&got.colours, &want.colours, sizeof(ColourScheme)), 0) << "colour scheme";
  EXPECT_EQ(std::memcmp(&got.settings, &want.settings, sizeof(Settings)), 0) << "settings record";
}

// Whether two snapshots hold the same scene, byte for byte.
bool sameScene(const SceneSnapshot& a, const SceneSnapshot& b) {
  // Returns a bool instead of raising expectations, because its caller wants the two scenes to
  // differ.
  return std::memcmp(&a.camera, &b.camera, sizeof(CameraState)) == 0 && a.scopeOn == b.scopeOn &&
         a.tunnelOn == b.tunnelOn && a.cloudsOn == b.cloudsOn &&
         std::memcmp(&a.colours, &b.colours, sizeof(ColourScheme)) == 0 &&
         std::memcmp(&a.settings, &b.settings, sizeof(Settings)) == 0;
}

// Gets the expected colours by applying the preset to the live scheme, copying the four colours
// out and putting the live scheme back. Just those four are copied, so a preset key that also
// touched the targets, the cycling flag or the counter would fail the comparison. The numbers come
// from the engine, so the table checks which preset a key picks, not the preset's values.
void setColours(ColourScheme& scheme, ColourPreset preset) {
  ColourScheme saved = colourScheme();
  applyColourPreset(preset);
  scheme.backgroundColour = colourScheme().backgroundColour;
  scheme.cloudColour = colourScheme().cloudColour;
  scheme.floorColour = colourScheme().floorColour;
  scheme.peakColour = colourScheme().peakColour;
  // Without this the key press that follows would start from the preset already applied, and its
  // snapshot could match even if the key did nothing.
  colourScheme() = saved;
}

// One row of the table. The effect edits a copy of the scene taken before the press, so whatever
// it leaves alone is thereby expected to stay unchanged.
struct KeyCase {
  const char* name;
  uint32_t code;
  KeyAction action;
  bool glSetup;                                // runs setupGlState after its effect
  int draws;                                   // random numbers it takes
  std::function<void(SceneSnapshot&)> effect;  // what it changes, applied to the snapshot before
};

class KeyTable : public ::testing::Test {
 protected:
  // Also called by hand for each row of the table, so it must assign each value a key can move
  // instead of relying on a fresh fixture.
  void SetUp() override {
    recordingGl::reset();
    // A camera and scheme away from every value a key sets: colours of no
    // preset (so each preset key shows), cycling on (so O shows).
    camera() = CameraState{10.5f, 33.25f, -7.0f, 3, -5, 1, -1, -0.55f, 0.125f};
    colourScheme().backgroundColour = Rgb{0.3f, 0.2f, 0.1f};
    colourScheme().cloudColour = Rgb{0.35f, 0.25f, 0.15f};
    colourScheme().floorColour = Rgb{0.45f, 0.55f, 0.65f};
    colourScheme().peakColour = Rgb{0.6f, 0.7f, 0.8f};
    colourScheme().cyclingOn = 1;
    // Not 0, so a key that restarted the counter would show up in the snapshot.
    colourScheme().cycleFrameCounter = 42;
    settings()->spinX = 0;
    // The spins start at 0, 1, 0, so across E, W and R the table sees a flip in both directions.
    settings()->spinY = 1;
    settings()->spinZ = 0;
    // Clear of both limits, so one press moves it either way: 8 to 9 or 8 to 7.
    settings()->amplitude = 8;
    scopeOn() = 0;
    tunnelOn() = 1;
    cloudsOn() = 0;
  }
  // Constructed with the fixture, before SetUp runs, so the values SetUp assigns come last.
  SceneState scene;
};

}  // namespace

TEST_F(KeyTable, EveryKeyHasItsOwnEffectAndNoOther) {
  std::vector<KeyCase> cases = {
      {"Esc", 0x1B, KeyAction::RequestQuit, false, 0, [](SceneSnapshot&) {}},
      {"Space", 0x20, KeyAction::Handled, false, 0,
       [](SceneSnapshot& s) {
         // The starting speeds 3, -5, 1 and -1 are all non-zero, so a speed that Space failed to
         // stop would be seen. Altitude and sway are left out because Space must keep them.
         s.camera.yawSpeed = s.camera.pitchSpeed = s.camera.rollSpeed = s.camera.altitudeSpeed = 0;
         s.camera.yawAngle = 180.0f;
         s.camera.pitchAngle = 0.0f;
         s.camera.rollAngle = 0.0f;
       }},
      {"Left", 0x25, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.camera.yawSpeed -= 2; }},
      {"Up", 0x26, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.camera.pitchSpeed += 2; }},
      {"Right", 0x27, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.camera.yawSpeed += 2; }},
      {"Down", 0x28, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.camera.pitchSpeed -= 2; }},
      {"1", 0x31, KeyAction::Handled, true, 0, [](SceneSnapshot& s) { setColours(s.colours, Earth); }},
      {"2", 0x32, KeyAction::Handled, true, 0, [](SceneSnapshot& s) { setColours(s.colours, Hell); }},
      {"3", 0x33, KeyAction::Handled, true, 0, [](SceneSnapshot& s) { setColours(s.colours, Asteroid); }},
      {"4", 0x34, KeyAction::Handled, true, 0, [](SceneSnapshot& s) { setColours(s.colours, Plutonium); }},
      {"5", 0x35, KeyAction::Handled, true, 12,
       [](SceneSnapshot& s) {
         // Draws 1..12: background, cloud, floor, peak, each r, g, b.
         Rgb* order[4] = {&s.colours.backgroundColour, &s.colours.cloudColour, &s.colours.floorColour,
                          &s.colours.peakColour};
         // Colour c takes draws 3c + 1 to 3c + 3: the background at c = 0 gets 1, 2, 3 and the
         // peak at c = 3 gets 10, 11, 12, which accounts for the row's 12 draws.
         for (int c = 0; c < 4; ++c)
           *order[c] = Rgb{CountingRandom::unit(3 * c + 1), CountingRandom::unit(3 * c + 2),
                           CountingRandom::unit(3 * c + 3)};
       }},
      {"6", 0x36, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.scopeOn = 1; }},
      {"7", 0x37, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.tunnelOn = 0; }},
      {"8", 0x38, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.cloudsOn = 1; }},
      {"A", 0x41, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.camera.altitudeSpeed += 2; }},
      {"E", 0x45, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.settings.spinX = 1; }},
      {"M", 0x4D, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.camera.rollSpeed -= 2; }},
      {"N", 0x4E, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.camera.rollSpeed += 2; }},
      {"O", 0x4F, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.colours.cyclingOn = 0; }},
      {"P", 0x50, KeyAction::Handled, false, 12,
       [](SceneSnapshot& s) {
         s.colours.cyclingOn = 1;  // and new targets at once; the counter keeps running
         // The targets move, not the colours on show; that is why this row, unlike 5, expects no
         // GL set-up.
         Rgb* order[4] = {&s.colours.backgroundTarget, &s.colours.cloudTarget, &s.colours.floorTarget,
                          &s.colours.peakTarget};
         for (int c = 0; c < 4; ++c)
           *order[c] = Rgb{CountingRandom::unit(3 * c + 1), CountingRandom::unit(3 * c + 2),
                           CountingRandom::unit(3 * c + 3)};
       }},
      {"Q", 0x51, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.camera.altitudeSpeed -= 2; }},
      {"R", 0x52, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.settings.spinZ = 1; }},
      {"W", 0x57, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.settings.spinY = 0; }},
      {"KeypadPlus", 0x6B, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.settings.amplitude = 9; }},
      {"KeypadMinus", 0x6D, KeyAction::Handled, false, 0, [](SceneSnapshot& s) { s.settings.amplitude = 7; }},
  };
  // Without an entry: handed to the player, nothing changes here.
  const std::pair<const char*, uint32_t> forwarded[] = {
      {"Z", 'Z'}, {"X", 'X'}, {"C", 'C'}, {"V", 'V'}, {"B", 'B'}, {"MainPlus", 0xBB}, {"MainMinus", 0xBD},
      {"Keypad1", 0x61}, {"9", '9'}, {"0", '0'}, {"S", 'S'}, {"LowerCaseA", 'a'}, {"Code0", 0},
      {"WideCode", 0x10041},
  };
  // WideCode is 0x41 (A) with a higher bit set, so a lookup that cut the code to 16 bits would
  // wrongly act on it. LowerCaseA has the same value as Keypad1, 0x61: the table works on key
  // codes, not characters.
  for (const auto& [name, code] : forwarded)
    cases.push_back({name, code, KeyAction::Forward, false, 0, [](SceneSnapshot&) {}});
  for (const KeyCase& c : cases) {
    // GoogleTest runs SetUp once per test, so each row needs its own call, or one key's changes
    // would carry over into the next row.
    SetUp();
    // Made anew for each row, so draws() counts this key's numbers alone.
    CountingRandom random(1);
    const SceneSnapshot before = SceneSnapshot::take();
    SceneSnapshot want = before;
    // Must run before the key press: for the preset keys it borrows the live scheme and puts it
    // back.
    c.effect(want);
    // Esc and the forwarded keys are meant to change nothing, so they are exempt from this check.
    if (c.action == KeyAction::Handled) {
      EXPECT_FALSE(sameScene(before, want)) << c.name << ": the start would hide the key's effect";
    }
    // Cleared after the effect has run, so the GL checks below see the key's own calls.
    recordingGl::reset();
    EXPECT_EQ(applyKeyDown(c.code), c.action) << c.name;
    expectSame(want, SceneSnapshot::take(), c.name);
    EXPECT_EQ(random.draws(), c.draws) << c.name;
    if (c.glSetup) {
      // The set-up ran after the colours changed: the new background is the
      // clear and fog colour at once.
      ASSERT_EQ(recordingGl::count("glFrustum"), 1u) << c.name;
      const Rgb& bg = colourScheme().backgroundColour;
      EXPECT_EQ(recordingGl::state().clearColour[0], bg.r) << c.name;
      EXPECT_EQ(recordingGl::state().clearColour[1], bg.g) << c.name;
      EXPECT_EQ(recordingGl::state().clearColour[2], bg.b) << c.name;
      EXPECT_EQ(recordingGl::state().fogColour[2], bg.b) << c.name;
    } else {
      EXPECT_TRUE(recordingGl::calls().empty()) << c.name << " makes no GL call";
    }
  }
}

TEST_F(KeyTable, AutoRepeatActsOnEveryMessage) {
  for (int i = 0; i < 3; ++i) applyKeyDown(KeyLeft);
  // Each press takes 2 from the fixture's speed: 3, 1, -1, -3.
  EXPECT_EQ(camera().yawSpeed, 3 - 6);
  for (int i = 0; i < 2; ++i) applyKeyDown(KeyUp);
  EXPECT_EQ(camera().pitchSpeed, -5 + 4);
  // Flips flip on every repeat.
  applyKeyDown(KeyDigit6);
  EXPECT_EQ(scopeOn(), 1);
  applyKeyDown(KeyDigit6);
  EXPECT_EQ(scopeOn(), 0);
  applyKeyDown(KeyDigit6);
  EXPECT_EQ(scopeOn(), 1);
  applyKeyDown(KeyE);
  applyKeyDown(KeyE);
  EXPECT_EQ(settings()->spinX, 0);
  applyKeyDown(KeyE);
  EXPECT_EQ(settings()->spinX, 1);
}

// Flips go to 0 from any non-zero value and to 1 from 0. Toggling the lowest bit would turn 7 into
// 6 and leave the tunnel on.
TEST_F(KeyTable, FlipsTreatAnyNonZeroAsOn) {
  tunnelOn() = 7;
  applyKeyDown(KeyDigit7);
  EXPECT_EQ(tunnelOn(), 0);
  settings()->spinZ = 200;
  applyKeyDown(KeyR);
  EXPECT_EQ(settings()->spinZ, 0);
  applyKeyDown(KeyR);
  EXPECT_EQ(settings()->spinZ, 1);
}

// The limits stop a step; they do not clamp. Plus adds 1 while the value is below 15, minus takes
// 1 while it is above 1. So 16 stays 16 on plus but drops to 15 on minus, and -3 climbs to -2
// instead of jumping to 1.
TEST_F(KeyTable, AmplitudeKeysStopAtFifteenAndOne) {
  struct Case {
    int32_t from;
    uint32_t key;
    int32_t to;
  };
  const Case cases[] = {
      {14, KeyAdd, 15},      {15, KeyAdd, 15},     {16, KeyAdd, 16}, {0, KeyAdd, 1},       {-3, KeyAdd, -2},
      {2, KeySubtract, 1},   {1, KeySubtract, 1},  {0, KeySubtract, 0}, {16, KeySubtract, 15},
      {-5, KeySubtract, -5}, {1000, KeySubtract, 999},
  };
  for (const Case& c : cases) {
    settings()->amplitude = c.from;
    // A press at the limit still counts as handled, so it is not passed on to the player.
    EXPECT_EQ(applyKeyDown(c.key), KeyAction::Handled);
    EXPECT_EQ(settings()->amplitude, c.to) << c.from << (c.key == KeyAdd ? " +" : " -");
  }
  // Held down: + climbs to 15 and stays, - sinks to 1 and stays.
  settings()->amplitude = 4;
  // Eleven presses reach 15 from 4; the other nine must change nothing.
  for (int i = 0; i < 20; ++i) applyKeyDown(KeyAdd);
  EXPECT_EQ(settings()->amplitude, 15);
  // Fourteen presses bring 15 down to 1, and six more leave it there.
  for (int i = 0; i < 20; ++i) applyKeyDown(KeySubtract);
  EXPECT_EQ(settings()->amplitude, 1);
}

TEST_F(KeyTable, SpaceBringsTheCameraBackToYaw180AndKeepsAltitudeAndSpin) {
  settings()->spinY = 1;
  applyKeyDown(KeySpace);
  // The fixture's camera with the load-time orientation and no speed.
  expectCamera(camera(), CameraState{0.0f, 180.0f, 0.0f, 0, 0, 0, 0, -0.55f, 0.125f});
  // With a spin on, the view turns on from there at the next step.
  advanceCamera();
  // Space has zeroed the yaw speed, so the whole degree comes from spinY.
  EXPECT_EQ(camera().yawAngle, 181.0f);
}
