// version.h: the release's version, shown by each program's --version.
// The number comes from the CMake project (the one place it is written).
// Portable.
#pragma once

// The version, e.g. "1.0.0".
const char* corvelleVersion();

// Prints "PROGRAM VERSION" on standard output, as --version does.
void printVersion(const char* program);
