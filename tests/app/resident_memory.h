// resident_memory.h: this process's resident memory, for the tests that
// hold a long input's run to bounded memory.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// Resident memory of this process (VmRSS), in KiB.
inline long residentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}
