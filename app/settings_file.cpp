// settings_file.cpp: a settings file handed to a program, read by the one rule.
#include "app/settings_file.h"

#include <cstdio>
#include <cstring>

bool readSettingsFile(const std::string& path, Settings* record, std::string* why) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *why = "cannot read the settings file '" + path + "': check the path";
    return false;
  }
  unsigned char bytes[sizeof(Settings) + 1];  // one more, to tell a longer file
  const size_t got = std::fread(bytes, 1, sizeof(bytes), file);
  const bool failed = std::ferror(file) != 0;
  long length = static_cast<long>(got);
  if (got > sizeof(Settings) && std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  std::fclose(file);
  if (failed) {
    *why = "cannot read the settings file '" + path + "': check its permissions";
    return false;
  }
  if (got != sizeof(Settings)) {
    *why = "settings file '" + path + "' is not a 56-byte Corvelle.ini record (" + std::to_string(length) + " bytes)";
    return false;
  }
  std::memcpy(record, bytes, sizeof(Settings));
  return true;
}
