// settings_platform_win32.cpp: where the settings file lives on Windows, and
// how it is replaced in one step.
#include <windows.h>

#include "settings/settings.h"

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
