// frame.h: the per-frame sequence behind Render, free of any platform call.
#pragma once

#include <cstdint>

struct winampVisModule;

// One frame from the module's data; always 0.
int32_t frameStep(const winampVisModule* module);
