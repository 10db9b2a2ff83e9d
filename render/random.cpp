// random.cpp: msvcrt's rand() sequence.
#include "render/random.h"

#include <cstdint>

namespace {
uint32_t state = 1;  // the generator; the native programs draw on one thread, as the plug-in does
}  // namespace

// The linear congruential step, in 32-bit unsigned arithmetic.
int msvcrtRandom() {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

void resetMsvcrtRandom() { state = 1; }
