// plugin.h: the one header and module instance, and the four entry points.
#pragma once

#include "engine/vis_module.h"

// The one module's own fields, as the player reads them (the native
// programs make the same record).
constexpr char kModuleDescription[] = "Corvelle Landscape";  // also the output window's title
constexpr int32_t kModuleLatencyMs = 25;
constexpr int32_t kModuleDelayMs = 25;   // between two frames
constexpr int32_t kModuleChannels = 2;   // spectrumNch and waveformNch

extern winampVisHeader visHeader;  // handed out by winampVisGetHeader, static
extern winampVisModule visModule;  // the one module, static

// The module lookup: the one module for 0, null for every other index.
winampVisModule* getModule(int32_t which);

// Entry points, called by the player through the module record.
void Config(winampVisModule* module);
int32_t Init(winampVisModule* module);
int32_t Render(winampVisModule* module);
void Quit(winampVisModule* module);
