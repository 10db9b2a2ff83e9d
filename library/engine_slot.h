// engine_slot.h: the plug-in's state that one library instance owns, and
// the binding that makes it the engine's state on the calling thread for
// the length of one API call. The one place the library meets the engine's
// state, so the rest of library/ never names it.
#pragma once

#include "render/scene.h"
#include "settings/settings.h"

// One instance's engine state: its settings record.
struct EngineSlot {
  Settings record{};
  Settings& settingsRecord() { return record; }
  const Settings& settingsRecord() const { return record; }
};

// Asks the bound engine to redo its GL set-up before its next frame (what
// the configuration dialog does after a change).
inline void requestGlSetup() { glSetupPending.store(1); }

// Binds a slot's state to the engine for its lifetime, and puts back what
// was bound before.
class EngineBinding {
 public:
  explicit EngineBinding(EngineSlot& slot) : saved_(settings) { settings = &slot.record; }
  ~EngineBinding() { settings = saved_; }
  EngineBinding(const EngineBinding&) = delete;
  EngineBinding& operator=(const EngineBinding&) = delete;

 private:
  Settings* saved_;
};
