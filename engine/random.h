// random.h: the generator the scene draws its colours with. The DLL draws
// with the C runtime's rand() (msvcrt's); the native programs draw with
// msvcrtRandom, which yields the same numbers, so both draw the same scene.
#pragma once

#include <cstdint>

// A generator of 15-bit integers 0..32767.
using RandomSource = int (*)();

// msvcrt's state as a new thread has it (msvcrt keeps one per thread, and
// the plug-in draws on one); each instance starts its own from here.
constexpr uint32_t kRandomStateAtLoad = 1;

// msvcrt's rand() on `state`: the state becomes state x 214013 + 2531011
// (mod 2^32), which yields bits 16 to 30.
int msvcrtRandom(uint32_t& state);

// The build's own generator: the C runtime's rand() in the DLL; natively
// msvcrtRandom on the current instance's state.
int builtInRandom();

// The current instance's generator state (engine/instance.h).
uint32_t& randomState();

#ifndef _WIN32
// Puts the current instance's state back to its first value.
void resetMsvcrtRandom();
#endif
