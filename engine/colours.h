// colours.h: the scene's colour scheme, the presets, colour cycling and the
// scope colour's drift.
//
// One ColourScheme per instance (engine/instance.h): zero at load, set by
// initColourScheme() at every Init, never reset by Quit.
#pragma once

#include <cstdint>

#include "engine/random.h"

struct Rgb {
  float r, g, b;  // each 0..1
};

struct ColourScheme {
  Rgb backgroundColour;   // clear colour; fog colour with alpha 0
  Rgb floorColour;        // landscape vertices whose value is not positive
  Rgb peakColour;         // landscape vertices with a positive value, times the ramp
  Rgb cloudColour;        // the clouds
  Rgb scopeColour;        // oscilloscope; tunnel, times the sample value
  Rgb backgroundTarget;   // colour cycling targets, written by pickColourTargets
  Rgb floorTarget;
  Rgb peakTarget;
  Rgb cloudTarget;
  Rgb scopeTarget;        // where scopeColour drifts
  int32_t cycleFrameCounter;  // cycling steps since the targets were renewed, 0..99
  int32_t scopeFrameCounter;  // frames counted by the scope and tunnel passes, 0..99
  int32_t cyclingOn;          // colour cycling runs (0 off)
};

// The current instance's colour scheme.
ColourScheme& colourScheme();

enum ColourPreset : int32_t { Earth = 0, Hell = 1, Asteroid = 2, Plutonium = 3 };

// The current instance's generator behind randomUnit: 15-bit integers
// 0..32767. At load it is builtInRandom (engine/random.h): in the DLL the C
// runtime's rand() (msvcrt's, never seeded), natively msvcrtRandom, the same
// sequence, so both builds draw the same scene. Tests may put a sequence of
// their own here.
RandomSource& randomSource();

// A random component: randomSource() times the single-precision 1/32768.
float randomUnit();

void initColourScheme();
void applyColourPreset(ColourPreset preset);
void applyRandomColours();
void startColourCycling();
void stopColourCycling();
void pickColourTargets();
// Moves `current` about 0.01 toward `target`.
void stepToward(float& current, float target);
// One colour-cycling step; sets the clear and fog colours (GL calls).
void stepColourCycle();
void driftScopeColour();
void pickScopeTarget();
