// keys.h: scripted key presses for demos and tests ("120:6,240:7,360:P":
// at frame 120 press 6, ...). Portable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One scripted press: the key goes down and up before frame `frame` renders.
struct ScriptedKey {
  int64_t frame;    // frame number, from 0
  int virtualKey;   // Win32 virtual-key code
};

// The virtual-key code of a key name: a digit or letter, "+" / "-" (the
// keypad keys), Esc, Space, Left, Up, Right, Down, Enter, or 0xNN. 0 when unknown.
int virtualKeyFromName(const std::string& name);

// Parses "FRAME:KEY,FRAME:KEY,..." into presses sorted by frame (a stable
// sort keeps the order of presses on one frame). False with a one-line reason.
// Whether the key is one of the player's transport keys (Z X C V B).
bool isTransportKey(int virtualKey);

bool parseKeyScript(const std::string& text, std::vector<ScriptedKey>* out, std::string* error);
