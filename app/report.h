// report.h: what the three programs (corvelle-host.exe, corvelle-render,
// corvelle-live) say on standard error, and the exit statuses they share.
// Portable.
#pragma once

#include <string>

// Exit statuses of the three programs: one table with the launcher's
// (launcher/messages.sh), the README's and the man page's.
constexpr int kExitFailed = 1;         // anything else failed
constexpr int kExitUsage = 2;          // bad command line
constexpr int kExitInput = 3;          // missing or unreadable input; no sound server
constexpr int kExitCannotDraw = 4;     // no plug-in or window (host), no GL (render), no desktop (live)
constexpr int kExitOutput = 5;         // frames could not be written
constexpr int kExitInterrupted = 130;  // Ctrl-C, as a shell reports SIGINT

// The status of a run stopped by the signal `number` (SIGINT 130, SIGTERM
// 143), as a shell reports a program that signal ended.
constexpr int interruptedStatus(int number) { return 128 + number; }

// The program's name that starts every line; set once at the start of main.
void setReportProgram(const char* name);

// One line "PROGRAM: message" to standard error, flushed (after the
// progress bar's line, which ends with a carriage return).
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void report(const std::string& line) { report("%s", line.c_str()); }
