// settings_file.h: the one rule for a settings file a program is handed
// (corvelle render --settings, corvelle-render's --render-settings, the
// element's settings-file): it is a Corvelle.ini record, exactly 56 bytes;
// a file of any other length, or one that cannot be read, is refused with
// one line and changes nothing. (The plug-in itself reads its own
// Corvelle.ini as Winamp plug-ins do; this rule is for files given by name.)
// Portable.
#pragma once

#include <string>

#include "engine/settings.h"

// Reads the record of the settings file `path` into *record; false with a
// one-line reason (naming the file) when it cannot be read or is not 56
// bytes long, *record untouched then.
bool readSettingsFile(const std::string& path, Settings* record, std::string* why);
