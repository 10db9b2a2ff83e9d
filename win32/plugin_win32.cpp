// plugin_win32.cpp: the load hook, the one export and the two records.
#include <windows.h>

#include "engine/plugin.h"
#include "win32/window_win32.h"

winampVisModule visModule = {
    kModuleDescription,  // description
    nullptr,             // hwndParent
    nullptr,             // hDllInstance
    0,                   // sRate
    0,                   // nCh
    kModuleLatencyMs,    // latencyMs
    kModuleDelayMs,      // delayMs
    kModuleChannels,     // spectrumNch
    kModuleChannels,     // waveformNch
    {{0}},                 // spectrumData
    {{0}},                 // waveformData
    Config,
    Init,
    Render,
    Quit,
    nullptr,  // userData
};

winampVisHeader visHeader = {0x101, "CorvelleGL", getModule};

// The module lookup: the one module for 0, null for every other index.
winampVisModule* getModule(int32_t which) { return which == 0 ? &visModule : nullptr; }

// The library's only export: the one header, the same pointer every time.
extern "C" winampVisHeader* winampVisGetHeader() { return &visHeader; }

// The load hook makes the surface lock for the library's life.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) createSurfaceLock();
  if (reason == DLL_PROCESS_DETACH) deleteSurfaceLock();
  return TRUE;
}
