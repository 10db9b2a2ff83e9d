// random.h: msvcrt's rand() sequence, for the native build. The DLL draws
// with the C runtime's rand() (msvcrt's); the native programs draw with
// msvcrtRandom, which yields the same numbers, so both draw the same scene.
#pragma once

// msvcrt's rand(): a state that starts at 1 (msvcrt keeps one per thread,
// and the plug-in draws on one) and becomes state x 214013 + 2531011
// (mod 2^32) at each draw, which yields bits 16 to 30.
int msvcrtRandom();

// Puts the state back to 1, as a new thread has it.
void resetMsvcrtRandom();
