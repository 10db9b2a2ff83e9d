// scene.h: the state every pass shares and the keys steer: the camera, the
// scene toggles, the GL set-up request; and the GL set-up and camera rules.
//
// All of it exists once per instance (engine/instance.h), starts from its
// load-time values (the kCameraAtLoad and k...AtLoad constants below) and is
// never reset by Init or Quit (Init sets only tunnelOn and cloudsOn, through
// applyStartToggles). resetScene() puts the current instance's back as it
// was at load, for programs that start the scene more than once (tests,
// fuzzing, benchmarks).
#pragma once

#include <atomic>
#include <cstdint>

struct CameraState {
  float pitchAngle;       // degrees about X; 0 at load
  float yawAngle;         // degrees about Y; 180 at load
  float rollAngle;        // degrees about Z; 0 at load
  int32_t yawSpeed;       // added to yawAngle each pass, times 0.1
  int32_t pitchSpeed;     // added to pitchAngle each pass, times 0.2
  int32_t rollSpeed;      // added to rollAngle each pass, times 0.2
  int32_t altitudeSpeed;  // added to altitude each pass, times 0.005
  float altitude;         // scene translation along Y, never above -0.3; -0.3 at load
  float swayOffset;       // scene translation along X, written by the tunnel; 0 at load
};

// The scene as the library is loaded.
constexpr CameraState kCameraAtLoad = {0.0f, 180.0f, 0.0f, 0, 0, 0, 0, -0.3f, 0.0f};
constexpr int32_t kScopeOnAtLoad = 0;
constexpr int32_t kTunnelOnAtLoad = 1;
constexpr int32_t kCloudsOnAtLoad = 1;

// The current instance's scene state.
CameraState& camera();
int32_t& scopeOn();    // oscilloscope drawn; 0 at load
int32_t& tunnelOn();   // tunnel drawn; 1 at load, set by Init
int32_t& cloudsOn();   // clouds drawn; 1 at load, set by Init
// Raised by the configuration dialog (any thread), taken by the landscape pass.
std::atomic<int32_t>& glSetupPending();

// Puts OpenGL into the scene's fixed state; leaves the modelview matrix current.
void setupGlState();
// Runs setupGlState() when a request is pending, taking it atomically.
void runPendingGlSetup();
// One camera step: spin, speeds, decay, clamp. No GL call.
void advanceCamera();
// Multiplies the camera onto the current modelview matrix.
void applyCameraTransform();
// The same with the translation along Y at `height` instead of the camera's
// altitude (the tunnel stands above the landscape).
void applyCameraTransformAt(float height);
// Back to the starting orientation, speeds 0; altitude and sway stay.
void resetCamera();
// Init's toggles: tunnelOn and cloudsOn from the settings record.
void applyStartToggles();
// Camera, toggles and GL set-up request back to their load-time values.
void resetScene();
