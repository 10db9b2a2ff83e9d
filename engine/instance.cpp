// instance.cpp: the default instance, the thread's binding, and the
// accessors through which each subsystem reaches its state.
#include "engine/instance.h"

#include <initializer_list>
#include <cstdlib>

namespace {

// The process's default instance, made at load (constant-initialized, so it
// exists before any code runs) and never destroyed: a thread may still reach
// it while the process ends, and the DLL's record lives until the library is
// unloaded.
#ifdef _WIN32
constinit Instance defaultInstance;  // trivially destroyed: nothing runs at unload
#else
union DefaultInstance {
  constexpr DefaultInstance() : instance() {}
  ~DefaultInstance() {}  // leaves the instance as it is
  Instance instance;
};
constinit DefaultInstance defaultStorage;
Instance& defaultInstance = defaultStorage.instance;

constinit thread_local Instance* boundInstance = nullptr;  // null: the default instance
#endif

}  // namespace

#ifndef _WIN32
// The rows and the heap record freed.
Instance::~Instance() {
  for (History* history : {&leftSpectrumHistory, &rightSpectrumHistory, &leftWaveHistory, &rightWaveHistory})
    for (HistoryRow*& row : history->row) {
      std::free(row);
      row = nullptr;
    }
  releaseSettingsRecord(settings);
}
#endif

#ifdef _WIN32
// The DLL's one instance: no binding, on every thread.
Instance& currentInstance() { return defaultInstance; }
#else
// The thread's binding, else the default instance.
Instance& currentInstance() {
  Instance* bound = boundInstance;
  return bound != nullptr ? *bound : defaultInstance;
}

InstanceBinding::InstanceBinding(Instance& instance) : previous_(boundInstance) { boundInstance = &instance; }

InstanceBinding::~InstanceBinding() { boundInstance = previous_; }
#endif

// The accessors of the subsystems' headers.
Settings* settings() { return currentInstance().settings.record; }
SettingsStore& settingsStore() { return currentInstance().settings; }
ColourScheme& colourScheme() { return currentInstance().colourScheme; }
RandomSource& randomSource() { return currentInstance().randomSource; }
uint32_t& randomState() { return currentInstance().randomState; }
CameraState& camera() { return currentInstance().camera; }
int32_t& scopeOn() { return currentInstance().scopeOn; }
int32_t& tunnelOn() { return currentInstance().tunnelOn; }
int32_t& cloudsOn() { return currentInstance().cloudsOn; }
std::atomic<int32_t>& glSetupPending() { return currentInstance().glSetupPending; }
History& leftSpectrumHistory() { return currentInstance().leftSpectrumHistory; }
History& rightSpectrumHistory() { return currentInstance().rightSpectrumHistory; }
History& leftWaveHistory() { return currentInstance().leftWaveHistory; }
History& rightWaveHistory() { return currentInstance().rightWaveHistory; }
