// keys.h: the output window's key table: what each key-down does to the
// camera, the scene toggles, the colours and the settings. No platform calls;
// the window procedure posts the quit request and forwards the other keys.
#pragma once

#include <cstdint>

// Virtual-key codes of the key table (the platform's VK_ values).
enum KeyCode : uint32_t {
  KeyEscape = 0x1B,
  KeySpace = 0x20,
  KeyLeft = 0x25,
  KeyUp = 0x26,
  KeyRight = 0x27,
  KeyDown = 0x28,
  KeyDigit1 = 0x31,  // main keyboard digits '1'..'8'
  KeyDigit2 = 0x32,
  KeyDigit3 = 0x33,
  KeyDigit4 = 0x34,
  KeyDigit5 = 0x35,
  KeyDigit6 = 0x36,
  KeyDigit7 = 0x37,
  KeyDigit8 = 0x38,
  KeyA = 0x41,
  KeyE = 0x45,
  KeyM = 0x4D,
  KeyN = 0x4E,
  KeyO = 0x4F,
  KeyP = 0x50,
  KeyQ = 0x51,
  KeyR = 0x52,
  KeyW = 0x57,
  KeyAdd = 0x6B,       // numeric keypad +
  KeySubtract = 0x6D,  // numeric keypad -
};

// What the window has to do after the key table has seen a key-down.
enum class KeyAction {
  Handled,      // the table's effect is done
  RequestQuit,  // Esc: post the quit request; nothing saved
  Forward,      // not in the table: hand the key to the player's window
};

// Applies the key table's effect of one key-down (auto-repeats included).
KeyAction applyKeyDown(uint32_t virtualKey);
