// vis_module.h: the player's two plug-in records, exactly as the player lays them out.
//
// The records are shared with the player, so their 32-bit layout is fixed
// (2360 bytes for the module). Window and instance handles are kept as
// opaque pointers here so that portable code can use the records without
// windows.h; on Win32 they are HWND and HINSTANCE of the same size.
#pragma once

#include <cstddef>
#include <cstdint>

struct winampVisModule;

// Header handed to the player by the one export.
struct winampVisHeader {
  int32_t version;                               // interface version, 0x101
  const char* description;                       // "CorvelleGL"
  winampVisModule* (*getModule)(int32_t which);  // module lookup, 0 only
};

// Module record: what the plug-in asks of the player, the player's handles,
// the per-frame audio data and the four entry points.
struct winampVisModule {
  const char* description;            // window title, "Corvelle Landscape"
  void* hwndParent;                   // player's window (HWND); set by the player
  void* hDllInstance;                 // this library's instance (HINSTANCE); set by the player
  int32_t sRate;                      // sample rate; set by the player, not read
  int32_t nCh;                        // audio channels; scales the waveform
  int32_t latencyMs;                  // 25 ms
  int32_t delayMs;                    // 25 ms between frames
  int32_t spectrumNch;                // 2 channels of spectrum wanted
  int32_t waveformNch;                // 2 channels of waveform wanted
  unsigned char spectrumData[2][576]; // per frame: left, right magnitudes 0..255
  unsigned char waveformData[2][576]; // per frame: left, right signed 8-bit samples
  void (*Config)(winampVisModule* module);
  int32_t (*Init)(winampVisModule* module);
  int32_t (*Render)(winampVisModule* module);
  void (*Quit)(winampVisModule* module);
  void* userData;                     // never used
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(winampVisHeader) == 12, "header layout");
static_assert(offsetof(winampVisHeader, version) == 0, "header layout");
static_assert(offsetof(winampVisHeader, description) == 4, "header layout");
static_assert(offsetof(winampVisHeader, getModule) == 8, "header layout");
static_assert(sizeof(winampVisModule) == 2360, "module layout");
static_assert(offsetof(winampVisModule, description) == 0, "module layout");
static_assert(offsetof(winampVisModule, hwndParent) == 4, "module layout");
static_assert(offsetof(winampVisModule, hDllInstance) == 8, "module layout");
static_assert(offsetof(winampVisModule, sRate) == 12, "module layout");
static_assert(offsetof(winampVisModule, nCh) == 16, "module layout");
static_assert(offsetof(winampVisModule, latencyMs) == 20, "module layout");
static_assert(offsetof(winampVisModule, delayMs) == 24, "module layout");
static_assert(offsetof(winampVisModule, spectrumNch) == 28, "module layout");
static_assert(offsetof(winampVisModule, waveformNch) == 32, "module layout");
static_assert(offsetof(winampVisModule, spectrumData) == 36, "module layout");
static_assert(offsetof(winampVisModule, waveformData) == 1188, "module layout");
static_assert(offsetof(winampVisModule, Config) == 2340, "module layout");
static_assert(offsetof(winampVisModule, Init) == 2344, "module layout");
static_assert(offsetof(winampVisModule, Render) == 2348, "module layout");
static_assert(offsetof(winampVisModule, Quit) == 2352, "module layout");
static_assert(offsetof(winampVisModule, userData) == 2356, "module layout");
#endif
