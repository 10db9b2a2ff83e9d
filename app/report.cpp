// report.cpp: the programs' one-line messages.
#include "app/report.h"

#include <cstdarg>
#include <cstdio>

namespace {
const char* program = "corvelle";  // set by setReportProgram at the start of main
}

void setReportProgram(const char* name) { program = name; }

void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "%s: ", program);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  va_end(args);
}
