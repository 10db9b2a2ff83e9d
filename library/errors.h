// errors.h: the C API's status codes and each thread's last error message.
// Portable.
#pragma once

#include "corvelle/corvelle.h"

namespace libraryErrors {

// Records `status` with a message made like printf's, as the calling
// thread's last error; returns status.
corvelle_status fail(corvelle_status status, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Clears the calling thread's last error; returns CORVELLE_OK.
corvelle_status ok();

// The calling thread's last error message ("" after a success).
const char* message();

// A status's short name.
const char* name(corvelle_status status);

}  // namespace libraryErrors
