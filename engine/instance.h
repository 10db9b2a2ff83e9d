// instance.h: every piece of the plug-in's state, in one instance.
//
// The settings record and its file, the colour scheme and the generator
// behind it, the camera, the scene toggles, the GL set-up request and the
// four histories live in an Instance, each starting from the load-time
// value its subsystem documents. Each subsystem reaches its part through
// the accessors in its own header (settings(), colourScheme(), camera(),
// leftSpectrumHistory(), ...), which read the instance current on the
// calling thread:
//
//   Instance mine;                       // a scene of its own, as at load
//   {
//     InstanceBinding bind(mine);        // this thread now works on `mine`
//     pluginDriver::init(&steps);        // ... every call reaches mine
//   }                                    // back to what was bound before
//
// With nothing bound, a thread works on the process's default instance.
// The DLL never binds: it is the one default instance, shared by the
// plug-in's thread and the configuration dialog's UI thread, as one scene.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/history.h"
#include "engine/colours.h"
#include "engine/random.h"
#include "engine/scene.h"
#include "engine/settings.h"

struct Instance {
  // Everything as the library is loaded: the record not loaded yet (zeros),
  // the colour scheme zero, the generator at its first state, the camera
  // and toggles at their k...AtLoad values, no request, no history rows.
  constexpr Instance() = default;
#ifndef _WIN32
  // Releases the heap record and any history rows the instance still holds.
  // (The DLL's one instance is never destroyed: there it has no destructor,
  // so the DLL runs nothing at unload, as before.)
  ~Instance();
#endif
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  SettingsStore settings;                 // the record and its file
  ColourScheme colourScheme{};            // zero until Init
  RandomSource randomSource = builtInRandom;
  uint32_t randomState = kRandomStateAtLoad;  // msvcrtRandom's state (native builds)
  CameraState camera = kCameraAtLoad;
  int32_t scopeOn = kScopeOnAtLoad;
  int32_t tunnelOn = kTunnelOnAtLoad;
  int32_t cloudsOn = kCloudsOnAtLoad;
  std::atomic<int32_t> glSetupPending{0};  // raised by the dialog (any thread)
  History leftSpectrumHistory{};
  History rightSpectrumHistory{};
  History leftWaveHistory{};
  History rightWaveHistory{};
};

// The instance bound to the calling thread, else the process's default one.
// In the Windows build there is no binding: always the default instance.
Instance& currentInstance();

#ifndef _WIN32
// Binds an instance to the calling thread for the binding's life; the
// binding before it comes back when it ends. Bindings nest.
class InstanceBinding {
 public:
  explicit InstanceBinding(Instance& instance);
  ~InstanceBinding();
  InstanceBinding(const InstanceBinding&) = delete;
  InstanceBinding& operator=(const InstanceBinding&) = delete;

 private:
  Instance* previous_;
};
#endif
