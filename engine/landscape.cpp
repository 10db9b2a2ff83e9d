// landscape.cpp: the first pass of a frame: pending set-up, colour cycling,
// clear, camera, then the landscape strips and the cloud strips.
#include "engine/history.h"
#include "engine/colours.h"
#include "engine/gl.h"
#include "engine/passes.h"
#include "engine/scene.h"
#include "engine/settings.h"

namespace {

constexpr int kStripCount = kHistoryDepth - 1;  // strip t joins rows t and t + 1
constexpr float kRowSpacing = 0.198f;          // z between two history rows
constexpr float kColumnSpacing = 0.015f;       // x between two columns
constexpr float kRampPerColumn = 0.003472f;    // peak colour ramp across the columns
constexpr float kHeightPerAmplitude = 0.05f;   // height scale per amplitude unit
constexpr float kCloudBase = 0.8f;             // height the clouds hang from

// glBegin for one strip, after the polygon mode its display mode needs.
void beginStrip() {
  switch (readSetting(settings()->displayMode)) {
    case Points:
      glBegin(GL_POINTS);
      break;
    case Wireframe:
      glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
      glBegin(GL_TRIANGLE_STRIP);
      break;
    case SolidPolygons:
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      glBegin(GL_TRIANGLE_STRIP);
      break;
    default:  // TimeLines, and any value out of range
      glBegin(GL_LINES);
      break;
  }
}

// A landscape vertex's colour: the peak colour times the ramp above 0, else
// the floor colour (0, negative and NaN alike).
void landscapeColour(const ColourScheme& scheme, float value, float ramp) {
  if (value > 0.0f) {
    const Rgb& peak = scheme.peakColour;
    glColor3f(static_cast<float>(static_cast<double>(peak.r) * ramp),
              static_cast<float>(static_cast<double>(peak.g) * ramp),
              static_cast<float>(static_cast<double>(peak.b) * ramp));
  } else {
    const Rgb& floor = scheme.floorColour;
    glColor3f(floor.r, floor.g, floor.b);
  }
}

// The 39 strips over one spectrum history: the landscape (upward from 0,
// coloured by height and column) or the clouds (downward from 0.8).
void drawStrips(const History& history, bool clouds, float heightScale, int64_t passSkip) {
  const Settings* record = settings();
  const ColourScheme& scheme = colourScheme();
  const Rgb& cloud = scheme.cloudColour;
  for (int t = 0; t < kStripCount; ++t) {
    beginStrip();
    const float zA = static_cast<float>((20 - t) * static_cast<double>(kRowSpacing));
    const float zB = static_cast<float>((19 - t) * static_cast<double>(kRowSpacing));
    const float* rowA = history.row[t]->value;
    const float* rowB = history.row[t + 1]->value;
    // 64-bit sums: the end test holds the column below 288 - passSkip, so
    // every column read lies within the row, whatever the skip.
    for (int64_t i = 0; i + passSkip < kHistoryWidth; i += walkStep(readSetting(record->dataSkip))) {
      const float x = static_cast<float>((i - 144) * static_cast<double>(kColumnSpacing));
      const float vA = rowA[i];
      const float vB = rowB[i];
      if (clouds) {
        glColor3f(cloud.r, cloud.g, cloud.b);
        glVertex3f(x, static_cast<float>(kCloudBase - static_cast<double>(heightScale) * vA), zA);
        glColor3f(cloud.r, cloud.g, cloud.b);
        glVertex3f(x, static_cast<float>(kCloudBase - static_cast<double>(heightScale) * vB), zB);
      } else {
        const float ramp = static_cast<float>((i + passSkip) * static_cast<double>(kRampPerColumn));
        landscapeColour(scheme, vA, ramp);
        glVertex3f(x, static_cast<float>(static_cast<double>(heightScale) * vA), zA);
        landscapeColour(scheme, vB, ramp);
        glVertex3f(x, static_cast<float>(static_cast<double>(heightScale) * vB), zB);
      }
    }
    glEnd();
  }
}

}  // namespace

// The landscape pass; also run alone by the window's paint handling.
void drawLandscape() {
  const Settings* record = settings();
  const float heightScale =
      static_cast<float>(readSetting(record->amplitude) * static_cast<double>(kHeightPerAmplitude));
  const int64_t passSkip = walkStep(readSetting(record->dataSkip));
  runPendingGlSetup();
  if (colourScheme().cyclingOn != 0) stepColourCycle();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  advanceCamera();
  applyCameraTransform();
  drawStrips(leftSpectrumHistory(), false, heightScale, passSkip);
  if (cloudsOn() != 0) drawStrips(rightSpectrumHistory(), true, heightScale, passSkip);
}
