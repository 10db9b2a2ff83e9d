// screenshot.h: where F12 saves a screenshot, shared by the Wine host's
// window and the native live window. Portable.
#pragma once

#include <ctime>
#include <string>

// DIR/corvelle-YYYYMMDD-HHMMSS.png for the local time `when`; try n > 0
// adds -n before the extension, for a second shot in the same second.
std::string screenshotPath(const std::string& dir, std::time_t when, int n);
