// scene_fixture.h: a known scene for tests of the passes and the frame step,
// header-only so that both the unit tests (recording GL) and the pixel tests
// (OSMesa) can use it.
//
//   SceneState scene;            // a fresh instance, bound: defaults, zero rows, Earth, camera at load
//   SceneState scene{folder};    // the same, with the settings file in `folder`
//   ...                          // change settings()->, fill history rows, draw
//   scene.restore();             // in TearDown (also done by the destructor)
//
//   CountingRandom random(1);    // randomSource yields 1, 2, 3, ... (15-bit values)
//   EXPECT_EQ(random.draws(), 12);
//
//   expectCamera(camera, CameraState{0.0f, 180.0f, 0.0f, 0, 0, 0, 0, -0.3f, 0.0f});
//
// Neither touches GL: a test with the recording GL calls recordingGl::reset() itself.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "engine/history.h"
#include "engine/instance.h"
#include "engine/colours.h"
#include "engine/scene.h"
#include "engine/settings.h"

// A generator for randomSource that counts up from `first` (kept within 15
// bits), so a test can see which component received which draw: the current
// instance's generator. Restores that instance's generator when it goes.
class CountingRandom {
 public:
  explicit CountingRandom(int first = 1) {
    next() = first;
    taken() = 0;
    previous_ = randomSource();
    randomSource() = [] {
      ++taken();
      return next()++ & 0x7FFF;
    };
  }
  ~CountingRandom() { instance_.randomSource = previous_; }
  CountingRandom(const CountingRandom&) = delete;
  CountingRandom& operator=(const CountingRandom&) = delete;
  int draws() const { return taken(); }      // numbers drawn so far
  int upcoming() const { return next(); }    // the number the next draw yields
  // The component value the draw of `n` gives.
  static float unit(int n) { return static_cast<float>(n) / 32768.0f; }

 private:
  static int& next() {
    static int value = 0;
    return value;
  }
  static int& taken() {
    static int value = 0;
    return value;
  }
  Instance& instance_ = currentInstance();  // the instance whose generator this is
  RandomSource previous_;
};

// Field by field, so a failure names the field that differs.
inline void expectCamera(const CameraState& got, const CameraState& want) {
  EXPECT_EQ(got.pitchAngle, want.pitchAngle);
  EXPECT_EQ(got.yawAngle, want.yawAngle);
  EXPECT_EQ(got.rollAngle, want.rollAngle);
  EXPECT_EQ(got.yawSpeed, want.yawSpeed);
  EXPECT_EQ(got.pitchSpeed, want.pitchSpeed);
  EXPECT_EQ(got.rollSpeed, want.rollSpeed);
  EXPECT_EQ(got.altitudeSpeed, want.altitudeSpeed);
  EXPECT_EQ(got.altitude, want.altitude);
  EXPECT_EQ(got.swayOffset, want.swayOffset);
}

// A fresh instance, bound to the test's thread for the fixture's life, put
// into a known shape. Other threads of a test bind instance() themselves.
class SceneState {
 public:
  // With no folder there is no settings file: the record lives in memory only.
  explicit SceneState(const char* windowsFolder = nullptr) {
    setSettingsFolder(windowsFolder);
    loadSettings();  // the defaults: amplitude 4, dataSkip 4, solid polygons, anti-alias on
    createHistories();
    initColourSchemeWithoutDraws();
  }
  ~SceneState() { restore(); }
  SceneState(const SceneState&) = delete;
  SceneState& operator=(const SceneState&) = delete;

  // Releases the rows and the record; safe to call twice.
  void restore() {
    if (restored_) return;
    restored_ = true;
    releaseHistories();
    forgetSettingsForTests();
  }

  // The test's instance.
  Instance& instance() { return instance_; }

  // Sets every column of row `k` of `history` to value(column).
  static void fillRow(History& history, int k, const std::function<float(int)>& value) {
    for (int c = 0; c < kHistoryWidth; ++c) history.row[k]->value[c] = value(c);
  }
  // Sets every row of `history` to value(row, column).
  static void fill(History& history, const std::function<float(int, int)>& value) {
    for (int k = 0; k < kHistoryDepth; ++k)
      for (int c = 0; c < kHistoryWidth; ++c) history.row[k]->value[c] = value(k, c);
  }

 private:
  // Earth colours and a fixed scope colour and target, without drawing numbers.
  static void initColourSchemeWithoutDraws() {
    applyColourPreset(Earth);
    colourScheme().scopeColour = Rgb{0.25f, 0.5f, 0.75f};
    colourScheme().scopeTarget = Rgb{0.75f, 0.5f, 0.25f};
  }
  Instance instance_;                 // as the library is loaded
  InstanceBinding binding_{instance_};
  bool restored_ = false;
};
