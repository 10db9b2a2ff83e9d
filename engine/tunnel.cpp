// tunnel.cpp: the tunnel pass: the waveform history wrapped round a swaying
// ring, the left channel on one half and the right channel, mirrored, on the
// other; it also sets the camera's sideways offset for the next frame.
#include <cmath>

#include "engine/history.h"
#include "engine/colours.h"
#include "engine/gl.h"
#include "engine/passes.h"
#include "engine/scene.h"
#include "engine/settings.h"

namespace {

constexpr int kBandCount = kHistoryDepth - 1;    // band k joins rings k and k + 1
constexpr int kRingPositions = 576;             // position 576 meets position 0
constexpr int kHalfRing = 288;                  // first position of the right half
constexpr double kRadiansPerPosition = 0.0109083078125;
constexpr double kRingRadius = static_cast<double>(0.2f);
constexpr double kSwayPerStep = 0.06346651818181819;  // times 4n
constexpr float kTunnelRowSpacing = 0.198f;
constexpr float kTunnelDepthShift = 0.1f;
constexpr float kTunnelLift = 0.3f;             // the tunnel stands this much above the landscape
constexpr float kEmptyValue = 0.005f;           // a value of 0 is drawn as this

// Depth of ring k, formed in single precision: (20 - k) x 0.198 - 0.1.
float ringDepth(int k) {
  const float scaled = static_cast<float>(20 - k) * kTunnelRowSpacing;
  return scaled - kTunnelDepthShift;
}

// The scope colour `c` times the value, with the value as alpha (0 counts as 0.005).
void tunnelColour(const Rgb& c, float value) {
  const float v = value == 0.0f ? kEmptyValue : value;
  glColor4f(static_cast<float>(static_cast<double>(c.r) * v), static_cast<float>(static_cast<double>(c.g) * v),
            static_cast<float>(static_cast<double>(c.b) * v), v);
}

// Where ring position P lies: cx kept in double, y as a float.
struct RingPoint {
  double cx;
  float y;
};

// The ring position's point, from the angle P x 0.0109083078125.
RingPoint ringPoint(int64_t position) {
  const double angle = static_cast<double>(position) * kRadiansPerPosition;
  return {kRingRadius * std::cos(angle), static_cast<float>(kRingRadius * std::sin(angle))};
}

// One front/back vertex pair at a ring point, in the scope colour `colour`.
void ringPair(const Rgb& colour, const RingPoint& point, float front, float back, double swayFront, double swayBack, float zFront,
              float zBack) {
  tunnelColour(colour, front);
  glVertex3f(static_cast<float>(point.cx + swayFront), point.y, zFront);
  tunnelColour(colour, back);
  glVertex3f(static_cast<float>(point.cx + swayBack), point.y, zBack);
}

}  // namespace

// 0.2 sin(4n x 0.06346651818181819), with 4n an integer and the rest in double.
double tunnelSway(int64_t n) { return kRingRadius * std::sin(static_cast<double>(4 * n) * kSwayPerStep); }

// The tunnel pass, then one drift step; the frame counter only without the oscilloscope.
void drawTunnel() {
  const int64_t step = 2 * walkStep(readSetting(settings()->dataSkip));
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClear(GL_DEPTH_BUFFER_BIT);
  CameraState& view = camera();
  ColourScheme& scheme = colourScheme();
  const History& left = leftWaveHistory();
  const History& right = rightWaveHistory();
  applyCameraTransformAt(static_cast<float>(view.altitude + static_cast<double>(kTunnelLift)));
  const int64_t counter = scheme.scopeFrameCounter;
  view.swayOffset = static_cast<float>(-tunnelSway(counter + 20));

  // Every band visits the same ring positions, and ring k's sway and depth
  // are shared by two bands: work them out once per pass, on the stack.
  RingPoint points[kRingPositions + 1];
  for (int64_t p = 0; p + step < kHalfRing; p += step) points[p] = ringPoint(p);
  for (int64_t p = kHalfRing; p <= kRingPositions; p += step) points[p] = ringPoint(p);
  double sway[kHistoryDepth];
  float depth[kHistoryDepth];
  for (int k = 0; k < kHistoryDepth; ++k) {
    sway[k] = tunnelSway(counter + k);
    depth[k] = ringDepth(k);
  }

  for (int k = 0; k < kBandCount; ++k) {
    const float* leftFront = left.row[k]->value;
    const float* leftBack = left.row[k + 1]->value;
    const float* rightFront = right.row[k]->value;
    const float* rightBack = right.row[k + 1]->value;
    const double swayFront = sway[k];
    const double swayBack = sway[k + 1];
    const float zFront = depth[k];
    const float zBack = depth[k + 1];
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBegin(GL_TRIANGLE_STRIP);
    // Left half: positions 0, step, ... while P + step < 288; index P.
    for (int64_t p = 0; p + step < kHalfRing; p += step)
      ringPair(scheme.scopeColour, points[p], leftFront[p], leftBack[p], swayFront, swayBack, zFront, zBack);
    // Right half: 288 always, then on while P <= 576; index 575 - P, or 0
    // once P + step reaches 576.
    int64_t p = kHalfRing;
    do {
      const int64_t index = p + step >= kRingPositions ? 0 : kRingPositions - 1 - p;
      ringPair(scheme.scopeColour, points[p], rightFront[index], rightBack[index], swayFront, swayBack, zFront, zBack);
      p += step;
    } while (p <= kRingPositions);
    glEnd();
  }

  driftScopeColour();
  if (scopeOn() == 0) {
    scheme.scopeFrameCounter += 1;
    if (scheme.scopeFrameCounter == 100) {
      pickScopeTarget();
      scheme.scopeFrameCounter = 1;
    }
  }
}
