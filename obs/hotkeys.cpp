// hotkeys.cpp: the visualizer's keys as OBS hotkeys of the source, so a
// streamer switches the oscilloscope, the colours and the camera live.
// Each hotkey presses its key once when it goes down; OBS saves the
// bindings with the source ("corvelle.key.6" and so on).
#include <string>

#include "obs/corvelle_source.h"

namespace {

// The keys of the key table but Esc (which only asks the player's window
// to close): their names (as corvelle render --keys spells them) and what
// they do.
struct HotkeyKey {
  uint32_t key;
  const char* name;
  const char* description;
};
const HotkeyKey kKeys[] = {
    {CORVELLE_KEY_1, "1", "Colours: Earth"},
    {CORVELLE_KEY_2, "2", "Colours: Hell"},
    {CORVELLE_KEY_3, "3", "Colours: Asteroid"},
    {CORVELLE_KEY_4, "4", "Colours: Plutonium"},
    {CORVELLE_KEY_5, "5", "Colours: random"},
    {CORVELLE_KEY_P, "P", "Colour cycling on (or new targets)"},
    {CORVELLE_KEY_O, "O", "Colour cycling off"},
    {CORVELLE_KEY_6, "6", "Oscilloscope on/off"},
    {CORVELLE_KEY_7, "7", "Tunnel on/off"},
    {CORVELLE_KEY_8, "8", "Clouds on/off"},
    {CORVELLE_KEY_SPACE, "Space", "Camera back to the start"},
    {CORVELLE_KEY_LEFT, "Left", "Camera: yaw left"},
    {CORVELLE_KEY_RIGHT, "Right", "Camera: yaw right"},
    {CORVELLE_KEY_UP, "Up", "Camera: pitch up"},
    {CORVELLE_KEY_DOWN, "Down", "Camera: pitch down"},
    {CORVELLE_KEY_M, "M", "Camera: roll left"},
    {CORVELLE_KEY_N, "N", "Camera: roll right"},
    {CORVELLE_KEY_A, "A", "Camera: climb"},
    {CORVELLE_KEY_Q, "Q", "Camera: descend"},
    {CORVELLE_KEY_E, "E", "Spin about x on/off"},
    {CORVELLE_KEY_W, "W", "Spin about y on/off"},
    {CORVELLE_KEY_R, "R", "Spin about z on/off"},
    {CORVELLE_KEY_ADD, "+", "Amplitude up"},
    {CORVELLE_KEY_SUBTRACT, "-", "Amplitude down"},
};

// Presses the key on the way down (the hotkey thread).
void onHotkey(void* data, obs_hotkey_id, obs_hotkey_t*, bool pressed) {
  if (!pressed) return;
  auto* target = static_cast<HotkeyTarget*>(data);
  std::lock_guard<std::mutex> hold(target->source->lock);
  if (corvelle_press_key(target->source->instance, target->key, nullptr) != CORVELLE_OK)
    blog(LOG_WARNING, "[corvelle] key refused: %s", corvelle_last_error());
}

}  // namespace

void registerHotkeys(CorvelleSource* source) {
  source->hotkeyTargets.resize(sizeof(kKeys) / sizeof(kKeys[0]));
  for (size_t i = 0; i < source->hotkeyTargets.size(); ++i) {
    source->hotkeyTargets[i] = {source, kKeys[i].key};
    const std::string name = std::string("corvelle.key.") + kKeys[i].name;
    const std::string description = std::string("Corvelle: ") + kKeys[i].description + " (key " + kKeys[i].name + ")";
    source->hotkeys.push_back(obs_hotkey_register_source(source->source, name.c_str(), description.c_str(), onHotkey,
                                                         &source->hotkeyTargets[i]));
  }
}

// After this no hotkey callback of the source runs (OBS calls them under
// the lock that unregistering takes).
void unregisterHotkeys(CorvelleSource* source) {
  for (obs_hotkey_id id : source->hotkeys) obs_hotkey_unregister(id);
  source->hotkeys.clear();
}
