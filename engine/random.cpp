// random.cpp: msvcrt's rand() sequence, and the build's own generator.
#include "engine/random.h"

#include <cstdlib>

// The linear congruential step, in 32-bit unsigned arithmetic.
int msvcrtRandom(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

#ifdef _WIN32
// The C runtime's generator (msvcrt's: 15 bits already).
int builtInRandom() { return std::rand() & 0x7FFF; }
#else
// The step on the state of the instance that draws.
int builtInRandom() { return msvcrtRandom(randomState()); }

// The state a new thread has.
void resetMsvcrtRandom() { randomState() = kRandomStateAtLoad; }
#endif
