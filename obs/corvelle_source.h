// corvelle_source.h: the OBS source "Corvelle" (id corvelle_source), the
// visualizer drawn offscreen through libcorvelle and shown as a texture.
// The source's state, shared by its files:
//   plugin.cpp      the module and the source's callbacks (create, tick, render)
//   properties.cpp  the properties, made from the library's settings table
//   audio_link.cpp  the sound: the chosen OBS source's audio, looked up by name
//   hotkeys.cpp     the key table's keys as OBS hotkeys
// Threads: OBS's graphics thread ticks and renders; its audio threads call
// the capture callback; its UI thread updates the settings; its hotkey
// thread presses keys. `lock` guards the instance, `feedLock` the sound
// waiting for the next tick, `linkLock` the audio source's link.
#pragma once

#include <obs-module.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "corvelle/corvelle.h"

// One engine step per this many nanoseconds: the player's 25 ms module delay.
constexpr uint64_t kStepNs = 25000000;

// Sound that came in since the last tick, interleaved, at most 2 channels.
struct PendingSound {
  std::vector<float> samples;  // interleaved frames
  int channels = 0;            // 1 or 2
  int rate = 0;                // frames a second
  double seconds = 0;          // the first frame's time on the source's clock
  bool valid = false;          // samples hold a stretch
};

struct CorvelleSource;

// What a hotkey's callback needs: the source and the key it presses.
struct HotkeyTarget {
  CorvelleSource* source;
  uint32_t key;
};

struct CorvelleSource {
  obs_source_t* source = nullptr;  // OBS's handle of this source
  uint64_t baseNs = 0;             // OBS time (ns) that is 0 s on the instance's clock

  std::mutex lock;                         // guards instance and the fields below it
  corvelle_instance* instance = nullptr;   // the visualizer; the source's life
  int32_t applied[CORVELLE_SETTING_COUNT]; // the settings' values last taken from OBS's settings
  bool appliedKnown[CORVELLE_SETTING_COUNT] = {};
  double soundEndSeconds = -1;             // the end of the sound fed, on the instance's clock; -1 none
  int soundRate = 48000;                   // the rate of the sound fed last

  std::atomic<uint32_t> width{1280}, height{720};  // the picture's size (the properties)

  // The graphics thread's own (tick and render).
  uint64_t nextStepNs = 0;          // OBS time of the next engine step; 0 before the first
  std::vector<uint8_t> pixels;      // the last frame drawn, RGBA, top row first
  uint32_t pixelsWidth = 0, pixelsHeight = 0;
  uint64_t pixelsVersion = 0;       // grows with each frame drawn
  uint64_t uploadedVersion = 0;     // the frame in the texture
  gs_texture_t* texture = nullptr;  // made in render at the frame's size
  bool failedLogged = false;        // a draw failure was logged (once until a draw works)

  std::mutex feedLock;              // guards pending and the sound's clock below
  std::vector<PendingSound> pending;
  uint64_t soundNextNs = 0;         // where the next capture continues (ns); 0 none
  uint64_t soundSeenNs = 0;         // OBS time the last sound came in
  int64_t clockOffsetNs = 0;        // OBS time minus the audio source's timestamps
  bool clockKnown = false;          // clockOffsetNs is set (from the first chunk)

  std::mutex linkLock;                    // guards the link
  std::string audioName;                  // the chosen source's name ("" none)
  obs_weak_source_t* audioSource = nullptr;  // the source captured, when found
  bool signalsConnected = false;
  uint64_t lastRelinkNs = 0;              // the graphics thread's last look-up of a missing source

  std::vector<obs_hotkey_id> hotkeys;     // the key table's hotkeys
  std::vector<HotkeyTarget> hotkeyTargets;  // their callbacks' data, one per hotkey
};

// properties.cpp
obs_properties_t* corvelleProperties(void* data);
void corvelleDefaults(obs_data_t* settings);
// Takes the settings that changed in OBS's settings into the instance;
// the size into width/height. Call with source->lock not held.
void applySettings(CorvelleSource* source, obs_data_t* settings);
// The settings of the plug-in's window, which the source has none of.
bool isWindowSetting(corvelle_setting setting);

// audio_link.cpp
// Follows the source named `name` (none for ""), now or once it exists.
void linkAudioSource(CorvelleSource* source, const char* name);
// Looks the chosen source up again when it is not linked (scene loaded late).
void relinkAudioSource(CorvelleSource* source);
void unlinkAudioSource(CorvelleSource* source);
void connectSourceSignals(CorvelleSource* source);
void disconnectSourceSignals(CorvelleSource* source);
// Feeds the sound that came in since the last tick; returns the end of
// what is fed (seconds on the instance's clock, -1 none), when it came
// (OBS time) and its rate.
double feedPendingSound(CorvelleSource* source, uint64_t* seenNs, int* rate);

// hotkeys.cpp
void registerHotkeys(CorvelleSource* source);
void unregisterHotkeys(CorvelleSource* source);
