// settings_platform_win32.cpp: where the settings file lives on Windows, and
// how it is replaced in one step.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/settings.h"

// Writes the Windows directory into buf; its length, 0 on failure.
unsigned windowsDirectory(char* buf, unsigned size) { return GetWindowsDirectoryA(buf, size); }

// Replaces `target` by `source` in one step.
bool replaceFile(const char* source, const char* target) {
  return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The process id, for temporary file names.
unsigned long processNumber() { return GetCurrentProcessId(); }

// Windows paths are opened as they stand.
void platformPath(char*) {}

// FindFirstFileA over "<directory><prefix>*"; the age from the last write time.
void forEachOldFile(const char* directory, const char* prefix, unsigned age,
                    void (*found)(const char* name, void* context), void* context) {
  char pattern[MAX_PATH * 2];
  if (std::snprintf(pattern, sizeof(pattern), "%s%s*", directory, prefix) >= static_cast<int>(sizeof(pattern)))
    return;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {  // 100 ns since 1601
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const unsigned long long limit = static_cast<unsigned long long>(age) * 10000000ull;
  const size_t prefixLength = std::strlen(prefix);
  do {
    // The pattern also matches short (8.3) names: the long name decides.
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (std::strncmp(entry.cFileName, prefix, prefixLength) != 0) continue;
    const unsigned long long written = ticks(entry.ftLastWriteTime);
    if (ticks(now) > written && ticks(now) - written > limit) found(entry.cFileName, context);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
}
