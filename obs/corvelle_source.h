// corvelle_source.h: the OBS source "Corvelle" (id corvelle_source), the
// visualizer drawn offscreen through libcorvelle and shown as a texture.
// The source's state, shared by its files:
//   plugin.cpp      the module and the source's callbacks (create, tick, render)
//   drawing.cpp     the drawing thread: offscreen frames at the player's pace
//   properties.cpp  the properties, made from the library's settings table
//   audio_link.cpp  the sound: the chosen OBS source's audio, looked up by name
//   hotkeys.cpp     the key table's keys as OBS hotkeys
// Threads: OBS's graphics thread ticks and renders; its audio threads call
// the capture callback; its UI thread updates the settings; its hotkey
// thread presses keys; a thread of the source's own draws. `lock` guards
// the instance, `feedLock` the sound waiting to be fed, `linkLock` the
// audio source's link, `drawLock` the drawing thread's request and frame.
#pragma once

#include <obs-module.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvelle/corvelle.h"

// Sound that came in since the last draw, interleaved, at most 2 channels.
struct PendingSound {
  std::vector<float> samples;  // interleaved frames
  int channels = 0;            // 1 or 2
  int rate = 0;                // frames a second
  double seconds = 0;          // the first frame's time on the instance's clock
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

  std::atomic<uint32_t> width{1280}, height{720};  // the picture's size (the properties)

  // The drawing thread (drawing.cpp) and what the graphics thread asks of it.
  std::thread drawer;
  std::mutex drawLock;               // guards the request and the frame below
  std::condition_variable drawWake;
  bool drawWanted = false;           // a draw is asked for, at drawClock
  double drawClock = 0;              // the clock's time of the newest request (seconds)
  bool drawerStop = false;           // the drawing thread ends
  std::vector<uint8_t> frame;        // the newest frame drawn, RGBA, top row first
  uint32_t frameWidth = 0, frameHeight = 0;
  uint64_t frameVersion = 0;         // grows with each frame drawn
  bool failedLogged = false;         // the drawing thread's: a failure was logged

  // The graphics thread's own (render).
  uint64_t uploadedVersion = 0;      // the frame in the texture
  gs_texture_t* texture = nullptr;   // made in render at the frame's size

  std::mutex feedLock;              // guards pending and the sound's clock below
  std::vector<PendingSound> pending;
  uint64_t soundNextNs = 0;         // where the next capture continues (ns); 0 none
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

// audio_link.cpp
// Follows the source named `name` (none for ""), now or once it exists.
void linkAudioSource(CorvelleSource* source, const char* name);
// Looks the chosen source up again when it is not linked (scene loaded late).
void relinkAudioSource(CorvelleSource* source);
void unlinkAudioSource(CorvelleSource* source);
void connectSourceSignals(CorvelleSource* source);
void disconnectSourceSignals(CorvelleSource* source);
// Feeds the sound that came in since the last call (source->lock held).
void feedPendingSound(CorvelleSource* source);
// Drops the sound waiting (while the source is not shown).
void dropPendingSound(CorvelleSource* source);

// drawing.cpp
// Starts the drawing thread, which draws a frame whenever one is asked for
// and the last is done (OBS's graphics thread never waits for a draw).
void startDrawing(CorvelleSource* source);
// Asks for a frame at `clock` seconds on the instance's clock.
void requestFrame(CorvelleSource* source, double clock);
// Ends the drawing thread (after the frame it draws).
void stopDrawing(CorvelleSource* source);
// Uploads the newest frame into the texture (in render); false before the first.
bool uploadFrame(CorvelleSource* source);

// hotkeys.cpp
void registerHotkeys(CorvelleSource* source);
void unregisterHotkeys(CorvelleSource* source);
