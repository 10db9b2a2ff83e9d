// screenshot.cpp: screenshot names.
#include "host/screenshot.h"

std::string screenshotPath(const std::string& dir, std::time_t when, int n) {
  char stamp[32];
  std::tm local{};
#ifdef _WIN32
  // The Windows call takes the destination first, the POSIX one the time first.
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  std::strftime(stamp, sizeof(stamp), "%Y%m%d-%H%M%S", &local);
  // The stamp resolves only to seconds, so n separates names within one: 0 adds nothing, 2 adds
  // "-2".
  return dir + "/corvelle-" + stamp + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".png";
}
