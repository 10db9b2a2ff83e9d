// live_keys.h: the live window's keyboard: SDL key symbols as the virtual-key
// codes the key table (engine/keys.h) and the transport (host/transport.h) take.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>

constexpr uint32_t kKeyScreenshot = 0x7B;  // F12: the live window's screenshot key

// The virtual-key code of an SDL key symbol, or 0 for a key nothing uses.
uint32_t virtualKeyOf(SDL_Keycode key);
