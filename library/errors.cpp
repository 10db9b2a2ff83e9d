// errors.cpp: the per-thread last error and the process's log.
#include "library/errors.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace libraryErrors {

namespace {
// Keeps error text per thread and one log callback for the whole process. fail formats into the
// thread's buffer and passes that to the log, info formats into a local buffer and leaves the last
// error alone, and ok empties it.
thread_local char lastMessage[512];  // the calling thread's last error, "" after a success

std::mutex logLock;  // guards the two below
corvelle_log_callback logCallback = nullptr;
void* logUser = nullptr;

// Hands one line to the log, when there is one.
void toLog(corvelle_log_level level, const char* line) {
  // The pair is copied under the lock and called outside it, so a callback may itself log or call
  // setLog without deadlock.
  corvelle_log_callback callback;
  void* user;
  {
    std::lock_guard<std::mutex> hold(logLock);
    callback = logCallback;
    user = logUser;
  }
  if (callback != nullptr) callback(user, level, line);
}
}  // namespace

corvelle_status fail(corvelle_status status, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Text beyond 511 characters is cut. The arguments must not point into lastMessage, which is
  // being overwritten.
  std::vsnprintf(lastMessage, sizeof(lastMessage), format, args);
  va_end(args);
  toLog(CORVELLE_LOG_ERROR, lastMessage);
  return status;
}

void info(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  toLog(CORVELLE_LOG_INFO, line);
}

void setLog(corvelle_log_callback callback, void* user) {
  std::lock_guard<std::mutex> hold(logLock);
  logCallback = callback;
  logUser = user;
}

corvelle_status ok() {
  lastMessage[0] = '\0';
  return CORVELLE_OK;
}

// The pointer is to the thread's own buffer, so its text changes with that thread's next fail or
// ok.
const char* message() { return lastMessage; }

const char* name(corvelle_status status) {
  switch (status) {
    case CORVELLE_OK: return "ok";
    case CORVELLE_ERROR_INVALID_ARGUMENT: return "invalid argument";
    case CORVELLE_ERROR_OUT_OF_RANGE: return "out of range";
    case CORVELLE_ERROR_UNKNOWN_NAME: return "unknown name";
    case CORVELLE_ERROR_UNKNOWN_KEY: return "unknown key";
    case CORVELLE_ERROR_RECORD_SIZE: return "wrong record size";
    case CORVELLE_ERROR_NO_MEMORY: return "no memory";
    case CORVELLE_ERROR_NO_GL: return "no OpenGL";
    case CORVELLE_ERROR_GL: return "OpenGL error";
  }
  // Reached by a value outside the enum, such as an integer cast by a caller.
  return "unknown status";
}

}  // namespace libraryErrors
