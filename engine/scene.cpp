// scene.cpp: the camera, the scene toggles, the GL set-up request and the
// scene's fixed GL state.
#include "engine/scene.h"

#include "engine/colours.h"
#include "engine/gl.h"
#include "engine/settings.h"

namespace {

// One unit toward zero.
int32_t decay(int32_t speed) { return speed < 0 ? speed + 1 : speed > 0 ? speed - 1 : 0; }

}  // namespace

// Projection, depth test, line and point size, clear and fog colours, fog,
// blending and smoothing, in this order; the modelview matrix is left current.
void setupGlState() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  const double edge = 0.1f;  // the single-precision 0.1, passed as a double
  glFrustum(-edge, edge, -edge, edge, edge, 4.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_DEPTH_TEST);
  glLineWidth(1.01f);
  glPointSize(2.0f);
  const Rgb& bg = colourScheme().backgroundColour;
  glClearColor(bg.r, bg.g, bg.b, 0.0f);
  glEnable(GL_FOG);
  const GLfloat fog[4] = {bg.r, bg.g, bg.b, 0.0f};
  glFogfv(GL_FOG_COLOR, fog);
  glFogf(GL_FOG_DENSITY, 0.8f);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (readSetting(settings()->antiAlias) != 0) {
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
  } else {
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_LINE_SMOOTH);
  }
}

// Takes the request with one exchange, so a request raised while the set-up
// runs stays raised for the next pass.
void runPendingGlSetup() {
  if (glSetupPending().exchange(0) != 0) setupGlState();
}

// Spin, speeds (each from its value before the decay), decay, clamp.
void advanceCamera() {
  const Settings* record = settings();
  CameraState& c = camera();
  if (readSetting(record->spinY) != 0) c.yawAngle = static_cast<float>(c.yawAngle + 1.0);
  if (readSetting(record->spinX) != 0) c.pitchAngle = static_cast<float>(c.pitchAngle + 1.0);
  if (readSetting(record->spinZ) != 0) c.rollAngle = static_cast<float>(c.rollAngle + 1.0);
  c.yawAngle = static_cast<float>(c.yawAngle + c.yawSpeed * static_cast<double>(0.1f));
  c.pitchAngle = static_cast<float>(c.pitchAngle + c.pitchSpeed * static_cast<double>(0.2f));
  c.rollAngle = static_cast<float>(c.rollAngle + c.rollSpeed * static_cast<double>(0.2f));
  c.altitude = static_cast<float>(c.altitude + c.altitudeSpeed * static_cast<double>(0.005f));
  c.yawSpeed = decay(c.yawSpeed);
  c.pitchSpeed = decay(c.pitchSpeed);
  c.rollSpeed = decay(c.rollSpeed);
  c.altitudeSpeed = decay(c.altitudeSpeed);
  if (c.altitude > -0.3f) c.altitude = -0.3f;
}

// Pitch, yaw, roll, then the translation by swayOffset and `height`.
void applyCameraTransformAt(float height) {
  const CameraState& c = camera();
  glRotatef(c.pitchAngle, 1.0f, 0.0f, 0.0f);
  glRotatef(c.yawAngle, 0.0f, 1.0f, 0.0f);
  glRotatef(c.rollAngle, 0.0f, 0.0f, 1.0f);
  glTranslatef(c.swayOffset, height, 0.0f);
}

// The camera at its own altitude.
void applyCameraTransform() { applyCameraTransformAt(camera().altitude); }

// Speeds 0, the load-time orientation; altitude and swayOffset stay.
void resetCamera() {
  CameraState& c = camera();
  c.yawSpeed = kCameraAtLoad.yawSpeed;
  c.pitchSpeed = kCameraAtLoad.pitchSpeed;
  c.rollSpeed = kCameraAtLoad.rollSpeed;
  c.altitudeSpeed = kCameraAtLoad.altitudeSpeed;
  c.yawAngle = kCameraAtLoad.yawAngle;
  c.pitchAngle = kCameraAtLoad.pitchAngle;
  c.rollAngle = kCameraAtLoad.rollAngle;
}

// A flag byte of the record counts as on when it is not 0.
void applyStartToggles() {
  tunnelOn() = readSetting(settings()->tunnel) != 0 ? 1 : 0;
  cloudsOn() = readSetting(settings()->clouds) != 0 ? 1 : 0;
}

// Every piece of scene state as the library is loaded.
void resetScene() {
  camera() = kCameraAtLoad;
  scopeOn() = kScopeOnAtLoad;
  tunnelOn() = kTunnelOnAtLoad;
  cloudsOn() = kCloudsOnAtLoad;
  glSetupPending().store(0);
}
