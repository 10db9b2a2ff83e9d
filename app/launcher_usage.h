// launcher_usage.h: the help of the user launcher's commands (corvelle
// render --help, ...), laid out from the option table; the programs print
// it for the launcher (corvelle-render --usage COMMAND, corvelle-live play
// --help). Portable.
#pragma once

#include <string>

// The help of the launcher's `command` (render, demo, play, listen, config,
// web, install, uninstall); empty for any other.
std::string launcherUsage(const std::string& command);
