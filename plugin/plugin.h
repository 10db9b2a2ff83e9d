// plugin.h: the one header and module instance, and the four entry points.
#pragma once

#include "plugin/vis_module.h"

extern winampVisHeader visHeader;  // handed out by winampVisGetHeader, static
extern winampVisModule visModule;  // the one module, static

// The module lookup: the one module for 0, null for every other index.
winampVisModule* getModule(int32_t which);

// Entry points, called by the player through the module record.
void Config(winampVisModule* module);
int32_t Init(winampVisModule* module);
int32_t Render(winampVisModule* module);
void Quit(winampVisModule* module);
