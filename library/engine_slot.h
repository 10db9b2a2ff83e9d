// engine_slot.h: the plug-in's state that one library instance owns (an
// Instance, engine/instance.h), and the binding that makes it the engine's
// state on the calling thread for the length of one API call. The one
// place the library meets the engine's state, so the rest of library/
// never names it.
#pragma once

#include "engine/instance.h"
#include "engine/scene.h"
#include "engine/settings.h"

// One instance's engine state. Its record lives in memory only: no
// settings file is ever read or written.
struct EngineSlot {
  EngineSlot() {
    InstanceBinding bound(instance);
    setSettingsFolder(nullptr);
    loadSettings();  // the record made (the defaults), in memory
  }
  Instance instance;
  Settings& settingsRecord() { return *instance.settings.record; }
  const Settings& settingsRecord() const { return *instance.settings.record; }
  // The scene's state that keys switch and frames move, read.
  const CameraState& camera() const { return instance.camera; }
  int32_t scopeOn() const { return instance.scopeOn; }
  int32_t tunnelOn() const { return instance.tunnelOn; }
  int32_t cloudsOn() const { return instance.cloudsOn; }
  int32_t cyclingOn() const { return instance.colourScheme.cyclingOn; }
};

// Asks the bound engine to redo its GL set-up before its next frame (what
// the configuration dialog does after a change).
inline void requestGlSetup() { glSetupPending().store(1); }

// Binds a slot's state to the engine on the calling thread for its
// lifetime, and puts back what was bound before.
class EngineBinding {
 public:
  explicit EngineBinding(EngineSlot& slot) : bound_(slot.instance) {}
  EngineBinding(const EngineBinding&) = delete;
  EngineBinding& operator=(const EngineBinding&) = delete;

 private:
  InstanceBinding bound_;
};
