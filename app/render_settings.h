// render_settings.h: the settings record an offline render runs with: the
// user's own record, with the output window at the frame size, on screen,
// windowed, and without the start-up dialogs. Portable.
#pragma once

#include <cstddef>
#include <string>

#include "app/run_description.h"
#include "engine/settings.h"

constexpr int kRenderWindowX = 0;  // outer left of the output window on the private screen
constexpr int kRenderWindowY = 0;  // outer top

// Makes the render record from the user's settings file bytes (`size` may
// be 0 or short: the rest stays the defaults, as the plug-in reads it);
// `displayMode` 0..3 replaces the user's display mode, -1 keeps it.
void makeRenderSettings(const unsigned char* userBytes, size_t size, int width, int height, Settings* out,
                        int displayMode = -1);

// The render record of a run: the bytes of the settings file --render-settings
// names ("-" or none: the defaults) made into the record at width x height
// with the run's --display-mode. False with a one-line reason when the file
// cannot be read.
bool readRenderRecord(const RunDescription& options, int width, int height, Settings* out, std::string* error);
