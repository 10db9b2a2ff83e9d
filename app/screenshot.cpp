// screenshot.cpp: screenshot names.
#include "app/screenshot.h"

#include <cstdio>

// Builds the name from the local time without looking at the disk, so the caller must raise n when
// a name is taken.
std::string screenshotPath(const std::string& dir, std::time_t when, int n) {
  char stamp[32];
  std::tm local{};
#ifdef _WIN32
  // The two platforms take these arguments in opposite order.
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
  char name[64];
  if (n == 0)
    std::snprintf(name, sizeof(name), "/corvelle-%s.png", stamp);
  else
    std::snprintf(name, sizeof(name), "/corvelle-%s-%d.png", stamp, n);
  return dir + name;
}
