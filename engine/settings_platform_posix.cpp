// settings_platform_posix.cpp: the settings file's place in native builds,
// where a folder stands for the Windows directory.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/settings.h"

namespace {
// What stands for the Windows directory natively, where an instance keeps
// its settings file unless it is given a folder of its own.
constexpr char kWindowsDirectory[] = "/tmp";
}  // namespace

// Writes the stand-in folder into buf, as GetWindowsDirectoryA would.
unsigned windowsDirectory(char* buf, unsigned size) {
  const size_t length = sizeof(kWindowsDirectory) - 1;
  if (length + 1 > size) return static_cast<unsigned>(length + 1);
  std::memcpy(buf, kWindowsDirectory, length + 1);
  return static_cast<unsigned>(length);
}

// rename() replaces the target in one step on POSIX.
bool replaceFile(const char* source, const char* target) { return std::rename(source, target) == 0; }

// The process id, for temporary file names.
unsigned long processNumber() { return static_cast<unsigned long>(getpid()); }

// The name is appended with a backslash; POSIX wants a slash.
void platformPath(char* path) {
  for (char* c = path; *c; ++c)
    if (*c == '\\') *c = '/';
}

// readdir over the folder; the age from the modification time.
void forEachOldFile(const char* directory, const char* prefix, unsigned age,
                    void (*found)(const char* name, void* context), void* context) {
  DIR* folder = opendir(directory);
  if (folder == nullptr) return;
  const size_t prefixLength = std::strlen(prefix);
  const time_t now = time(nullptr);
  while (const dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, prefix, prefixLength) != 0) continue;
    const std::string path = std::string(directory) + entry->d_name;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (now - status.st_mtime > static_cast<time_t>(age)) found(entry->d_name, context);
  }
  closedir(folder);
}
