// colours.cpp: the colour scheme, the presets, colour cycling and the scope
// colour's drift.
#include "engine/colours.h"

#include <cmath>

#include "engine/gl.h"

namespace {

struct PresetColours {
  Rgb background, cloud, floor, peak;
};

// The four presets, in the order of ColourPreset.
const PresetColours kPresets[4] = {
    // Earth
    {{0.7f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.1f, 0.1f, 0.4f}, {0.0f, 0.5f, 0.0f}},
    // Hell
    {{1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}, {0.7f, 0.7f, 0.1f}, {0.5f, 0.0f, 0.0f}},
    // Asteroid
    {{0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.5f}, {0.6f, 0.0f, 0.6f}, {0.0f, 0.5f, 1.0f}},
    // Plutonium
    {{0.0f, 1.0f, 0.0f}, {1.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
};

// Three draws into r, g, b, in that order.
void drawRandom(Rgb& colour) {
  colour.r = randomUnit();
  colour.g = randomUnit();
  colour.b = randomUnit();
}

// stepToward on r, g, b of one colour, in that order.
void stepColour(Rgb& colour, const Rgb& target) {
  stepToward(colour.r, target.r);
  stepToward(colour.g, target.g);
  stepToward(colour.b, target.b);
}

}  // namespace

// A random component: a 15-bit integer times the single-precision 1/32768.
float randomUnit() { return static_cast<float>(randomSource()() * 3.0517578125e-05f); }

// The Earth colours, then a random scope target and scope colour.
void initColourScheme() {
  ColourScheme& scheme = colourScheme();
  applyColourPreset(Earth);
  drawRandom(scheme.scopeTarget);
  drawRandom(scheme.scopeColour);
}

// Sets the background, cloud, floor and peak colours from a preset; a value
// that names no preset changes nothing.
void applyColourPreset(ColourPreset preset) {
  ColourScheme& scheme = colourScheme();
  if (preset < Earth || preset > Plutonium) return;
  const PresetColours& p = kPresets[preset];
  scheme.backgroundColour = p.background;
  scheme.cloudColour = p.cloud;
  scheme.floorColour = p.floor;
  scheme.peakColour = p.peak;
}

// Twelve draws: background, cloud, floor, peak.
void applyRandomColours() {
  ColourScheme& scheme = colourScheme();
  drawRandom(scheme.backgroundColour);
  drawRandom(scheme.cloudColour);
  drawRandom(scheme.floorColour);
  drawRandom(scheme.peakColour);
}

// Cycling on, and new targets at once; the counter keeps its value.
void startColourCycling() {
  colourScheme().cyclingOn = 1;
  pickColourTargets();
}

// Cycling off; colours, targets and the counter stay.
void stopColourCycling() { colourScheme().cyclingOn = 0; }

// Twelve draws: background, cloud, floor, peak targets.
void pickColourTargets() {
  ColourScheme& scheme = colourScheme();
  drawRandom(scheme.backgroundTarget);
  drawRandom(scheme.cloudTarget);
  drawRandom(scheme.floorTarget);
  drawRandom(scheme.peakTarget);
}

// Moves `current` by the single-precision 0.01 toward `target` when the two
// are more than the double 0.01 apart.
void stepToward(float& current, float target) {
  double difference = static_cast<double>(target) - static_cast<double>(current);
  if (std::fabs(difference) > 0.01) {
    const double step = 0.01f;
    current = static_cast<float>(current < target ? current + step : current - step);
  }
}

// One cycling step: the four colours toward their targets, the clear and fog
// colours, and the target renewal every 100 steps.
void stepColourCycle() {
  ColourScheme& scheme = colourScheme();
  stepColour(scheme.backgroundColour, scheme.backgroundTarget);
  stepColour(scheme.peakColour, scheme.peakTarget);
  stepColour(scheme.cloudColour, scheme.cloudTarget);
  stepColour(scheme.floorColour, scheme.floorTarget);
  const Rgb& bg = scheme.backgroundColour;
  glClearColor(bg.r, bg.g, bg.b, 0.0f);
  const GLfloat fog[4] = {bg.r, bg.g, bg.b, 0.0f};
  glFogfv(GL_FOG_COLOR, fog);
  scheme.cycleFrameCounter += 1;
  if (scheme.cycleFrameCounter == 100) {
    pickColourTargets();
    scheme.cycleFrameCounter = 0;
  }
}

// One step of the scope colour toward its target.
void driftScopeColour() { ColourScheme& scheme = colourScheme(); stepColour(scheme.scopeColour, scheme.scopeTarget); }

// Three draws: the scope target's r, g, b.
void pickScopeTarget() { drawRandom(colourScheme().scopeTarget); }
