// scene.h: the state every pass shares and the keys steer: the camera, the
// scene toggles, the GL set-up request; and the GL set-up and camera rules.
//
// All of it exists once for the life of the library, starts from its
// load-time values and is never reset by Init or Quit (Init sets only
// tunnelOn and cloudsOn).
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

extern CameraState camera;
extern int32_t scopeOn;    // oscilloscope drawn; 0 at load
extern int32_t tunnelOn;   // tunnel drawn; 1 at load, set by Init
extern int32_t cloudsOn;   // clouds drawn; 1 at load, set by Init
// Raised by the configuration dialog (any thread), taken by the landscape pass.
extern std::atomic<int32_t> glSetupPending;

// Puts OpenGL into the scene's fixed state; leaves the modelview matrix current.
void setupGlState();
// Runs setupGlState() when a request is pending, taking it atomically.
void runPendingGlSetup();
// One camera step: spin, speeds, decay, clamp. No GL call.
void advanceCamera();
// Multiplies the camera onto the current modelview matrix.
void applyCameraTransform();
// Back to the starting orientation, speeds 0; altitude and sway stay.
void resetCamera();
