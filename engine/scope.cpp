// scope.cpp: the oscilloscope pass: the 20 newest waveform rows of both
// channels as stacked, fading traces fixed in front of the eye.
#include "engine/history.h"
#include "engine/colours.h"
#include "engine/gl.h"
#include "engine/passes.h"
#include "engine/scene.h"
#include "engine/settings.h"

namespace {

constexpr int kScopeRows = 20;                // rows 0..19 of each wave history
constexpr float kScopeXPerColumn = 0.0016f;   // x between two columns
constexpr float kScopeAlphaStep = 0.025f;     // alpha per row, times 2
constexpr float kScopeDepthStep = 0.03f;      // z per row
constexpr float kScopeNearestDepth = 0.5f;    // row 0 lies at -0.5
constexpr float kScopeHeightPerAmplitude = 0.0125f;

// One trace vertex at `column`, left out where the value is exactly 0;
// `upper` puts it above the centre line (left channel), else below.
void traceVertex(const float* row, int64_t column, bool upper, float scale, float z) {
  const float v = row[column];
  if (v == 0.0f) return;
  const double lift = static_cast<double>(scale) * v * 0.5;
  const float y = static_cast<float>(upper ? lift + 0.025 : -0.025 - lift);
  glVertex3f(static_cast<float>((column - 144) * static_cast<double>(kScopeXPerColumn)), y, z);
}

// One trace: the pairs (p, p + d) while p + d < 288 - d, each with its colour.
void drawTrace(const float* row, bool upper, float scale, int64_t d, float alpha, float z) {
  const Rgb& colour = colourScheme().scopeColour;
  glBegin(GL_LINES);
  for (int64_t p = 0, q = d; q < kHistoryWidth - d; p += d, q += d) {
    glColor4f(colour.r, colour.g, colour.b, alpha);
    traceVertex(row, p, upper, scale, z);
    traceVertex(row, q, upper, scale, z);
  }
  glEnd();
}

}  // namespace

// The oscilloscope pass, then one drift step and the scope frame counter.
void drawScope() {
  const Settings* record = settings();
  const float scale = static_cast<float>(readSetting(record->amplitude)) * kScopeHeightPerAmplitude;
  const int64_t d = walkStep(readSetting(record->dataSkip));
  const History& left = leftWaveHistory();
  const History& right = rightWaveHistory();
  ColourScheme& scheme = colourScheme();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  for (int i = 0; i < kScopeRows; ++i) {
    const float alpha = static_cast<float>(i * static_cast<double>(kScopeAlphaStep) * 2);
    const float z = static_cast<float>(i * static_cast<double>(kScopeDepthStep) - kScopeNearestDepth);
    drawTrace(right.row[i]->value, false, scale, d, alpha, z);
    drawTrace(left.row[i]->value, true, scale, d, alpha, z);
  }
  driftScopeColour();
  scheme.scopeFrameCounter += 1;
  if (scheme.scopeFrameCounter == 100) {
    pickScopeTarget();
    scheme.scopeFrameCounter = 0;
  }
}
