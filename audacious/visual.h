// visual.h: what the plug-in's views (the Qt widget, the GTK widget) share:
// one libcorvelle instance for the plug-in's life, so the scene carries
// over when Audacious makes a view again; the sound Audacious hands the
// plug-in; the settings in Audacious's configuration; the keys; and the
// clock that steps the scene at the player's pace, whatever the rate the
// view is repainted at. Audacious calls a visualization plug-in on its main
// thread only, so all of this lives on that thread.
#pragma once

#include <cstdint>

#include <corvelle/corvelle.h>
#include <libaudcore/preferences.h>

namespace visual {

// The configuration section the settings are kept in (~/.config/audacious/config).
constexpr const char* kConfigSection = "corvelle";
// The hook the preferences' widgets listen to, called when keys change a setting.
constexpr const char* kSettingsHook = "corvelle settings";
// The plug-in's "about" text (both plug-ins').
constexpr const char kAbout[] =
    "Corvelle\n\nA flowing spectrum landscape with clouds, an oscilloscope and a tunnel, drawn by "
    "libcorvelle. Click the picture to give it the keys (listed in the settings).";
// The player's delay between two frames: the scene moves one step per delay.
constexpr int kStepMs = CORVELLE_STEP_MILLISECONDS;

// The plug-in's init(): the library's lines sent to Audacious's log, the
// instance, with the settings from Audacious's configuration; `header` is
// the plug-in (aud_plugin_instance), which Escape disables. False, with the
// reason in Audacious's log, when the library cannot make an instance.
bool start(const void* header);
// The plug-in's cleanup(): the step clock stopped, the settings kept in
// the configuration, the instance ended, the library's log let go.
void stop();
// The instance (null outside start .. stop).
corvelle_instance* instance();

// Sound: 512 interleaved frames of `channels` channels (Audacious's
// render_multi_pcm), and clear() (playback stopped: silence).
void feed(const float* pcm, int channels);
void clear();
// The sound time a frame is drawn for: the start of the newest block.
double drawTime();

// A view registers how to ask for its repaint; the step clock runs while a
// view is there. One view at a time (the interface Audacious runs shows one).
void attachView(void (*repaint)(void* view), void* view);
void detachView(void* view);
// True once per step of the scene that fell due since the last call: the
// view draws a new frame then, and shows its last picture otherwise.
bool takeStep();

// A key of the key table pressed in a view (a virtual-key code); false for
// a code the table does not have, which the view hands on to Audacious.
// The settings a key changes are written to the configuration; Escape
// closes the visualization.
bool pressKey(uint32_t virtualKey);

// Reads the settings from the configuration into the instance (the
// preferences' callback, and start()).
void applySettings();
// Audacious's preferences page of the plug-in, made from the settings
// table when the plug-in is loaded.
extern PluginPreferences preferencesPage;

// Inside the plug-in (settings.cpp, for visual.cpp): the table's defaults
// as the configuration's, and the instance's settings written back to it.
void setConfigDefaults();
void keepSettings();

}  // namespace visual
