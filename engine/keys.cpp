// keys.cpp: the key table's effects on the camera, toggles, colours and settings.
#include "engine/keys.h"

#include "engine/colours.h"
#include "engine/scene.h"
#include "engine/settings.h"

namespace {

// 1 when 0, else 0.
int32_t flipped(int32_t value) { return value == 0 ? 1 : 0; }

// The same for a settings byte.
void flip(uint8_t& flag) { writeSetting(flag, readSetting(flag) == 0 ? 1 : 0); }

// The amplitude one step up or down, within 1..15 as the keys keep it.
void stepAmplitude(int32_t step) {
  const int32_t amplitude = readSetting(settings()->amplitude);
  if (step > 0 ? amplitude <= 14 : amplitude >= 2) writeSetting(settings()->amplitude, amplitude + step);
}

// A colour preset, then the GL set-up so the clear and fog colours follow.
void presetAndSetup(ColourPreset preset) {
  applyColourPreset(preset);
  setupGlState();
}

}  // namespace

// One entry of the key table per code; anything else is forwarded.
KeyAction applyKeyDown(uint32_t virtualKey) {
  switch (virtualKey) {
    case KeyEscape: return KeyAction::RequestQuit;
    case KeySpace: resetCamera(); break;
    case KeyLeft: camera().yawSpeed -= 2; break;
    case KeyUp: camera().pitchSpeed += 2; break;
    case KeyRight: camera().yawSpeed += 2; break;
    case KeyDown: camera().pitchSpeed -= 2; break;
    case KeyDigit1: presetAndSetup(Earth); break;
    case KeyDigit2: presetAndSetup(Hell); break;
    case KeyDigit3: presetAndSetup(Asteroid); break;
    case KeyDigit4: presetAndSetup(Plutonium); break;
    case KeyDigit5:
      applyRandomColours();
      setupGlState();
      break;
    case KeyDigit6: scopeOn() = flipped(scopeOn()); break;
    case KeyDigit7: tunnelOn() = flipped(tunnelOn()); break;
    case KeyDigit8: cloudsOn() = flipped(cloudsOn()); break;
    case KeyA: camera().altitudeSpeed += 2; break;
    case KeyM: camera().rollSpeed -= 2; break;
    case KeyN: camera().rollSpeed += 2; break;
    case KeyO: stopColourCycling(); break;
    case KeyP: startColourCycling(); break;
    case KeyQ: camera().altitudeSpeed -= 2; break;
    case KeyE: flip(settings()->spinX); break;
    case KeyR: flip(settings()->spinZ); break;
    case KeyW: flip(settings()->spinY); break;
    case KeyAdd: stepAmplitude(1); break;
    case KeySubtract: stepAmplitude(-1); break;
    default: return KeyAction::Forward;
  }
  return KeyAction::Handled;
}
