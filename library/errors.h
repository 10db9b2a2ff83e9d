// errors.h: the C API's status codes, each thread's last error message and
// the process's log.
// Portable.
#pragma once

#include "corvelle/corvelle.h"

namespace libraryErrors {

// Records `status` with a message made like printf's, as the calling
// thread's last error, and hands it to the log; returns status.
corvelle_status fail(corvelle_status status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Hands a line made like printf's to the log as information.
void info(const char* format, ...) __attribute__((format(printf, 1, 2)));

// corvelle_set_log: the process's log callback (null: none).
void setLog(corvelle_log_callback callback, void* user);

// Clears the calling thread's last error; returns CORVELLE_OK.
corvelle_status ok();

// The calling thread's last error message ("" after a success).
const char* message();

// A status's short name.
const char* name(corvelle_status status);

}  // namespace libraryErrors
