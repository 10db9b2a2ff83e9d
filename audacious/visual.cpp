// visual.cpp: the instance, the sound, the step clock and the keys the
// plug-in's views share (visual.h).
//
// Sound: Audacious hands a visualization 512 frames of what is heard now,
// about 30 times a second: snapshots, not a stream. Each block is laid on
// one time axis right after the one before (at a nominal 44,100 frames a
// second), so the library keeps them as one stream, and a frame is drawn
// for the start of the newest block: its 512 frames are the spectrum's
// window, as the player's are. A frame drawn before the next block arrives
// draws the same block again, as the player's Render does between its
// analyses.
//
// Pace: the player draws a frame, then waits its module's delay (25 ms);
// each frame moves the scene one step. Here a timer of that period owes the
// view a step at each tick; the view draws a new frame for a step owed and
// shows its last picture for any other repaint (an expose, a resize's
// second paint), so the scene moves at the player's speed whatever the rate
// Audacious and the toolkit repaint the widget at. A tick that finds a step
// still owed (the view could not draw in time) is not counted twice: the
// player too slows down when its frames take longer than their delay.
// (The library's own pacing, CORVELLE_PACING_PLAYER, analyses each step's
// sound at the step's time on one clock with the sound; Audacious's blocks
// are snapshots with gaps between them, so most steps would find no block
// at their time. Here every step is drawn for the newest block instead.)
#include "audacious/visual.h"

#include <string>
#include <vector>

#include <libaudcore/mainloop.h>
#include <libaudcore/plugins.h>
#include <libaudcore/runtime.h>

namespace visual {
namespace {

constexpr int kBlockFrames = 512;   // frames of one render_multi_pcm block
constexpr int kStreamRate = 44100;  // the time axis the blocks are laid on

corvelle_instance* vis = nullptr;   // between start and stop
const void* pluginHeader = nullptr; // the plug-in Escape disables
long long blocksFed = 0;            // blocks since the last clear
std::vector<float> firstTwo;        // a block of more than 8 channels, cut to its first two

void (*repaintView)(void*) = nullptr;  // the view's repaint, while one is attached
void* currentView = nullptr;
bool stepOwed = false;
QueuedFunc stepClock;               // ticks every kStepMs while a view is attached
QueuedFunc closer;                  // Escape's disabling, after the key's event is done

// The library's lines in Audacious's log, each line once while it repeats
// (a draw that fails fails at every step).
void logLine(void*, corvelle_log_level level, const char* line) {
  static std::string last;
  if (last == line) return;
  last = line;
  if (level == CORVELLE_LOG_ERROR) AUDERR("libcorvelle: %s\n", line);
  else AUDINFO("libcorvelle: %s\n", line);
}

void tick() {
  stepOwed = true;
  if (repaintView) repaintView(currentView);
}

}  // namespace

bool start(const void* header) {
  pluginHeader = header;
  corvelle_set_log(logLine, nullptr);
  if (corvelle_create(&vis) != CORVELLE_OK) {
    AUDERR("corvelle: cannot start the visualization: %s\n", corvelle_last_error());
    vis = nullptr;
    corvelle_set_log(nullptr, nullptr);
    return false;
  }
  setConfigDefaults();
  applySettings();
  blocksFed = 0;
  return true;
}

void stop() {
  stepClock.stop();
  closer.stop();
  keepSettings();
  corvelle_destroy(vis);
  vis = nullptr;
  corvelle_set_log(nullptr, nullptr);
}

corvelle_instance* instance() { return vis; }

void feed(const float* pcm, int channels) {
  if (!vis || !pcm || channels < 1) return;
  // The library keeps the first two channels of up to eight; Audacious may have more.
  if (channels > CORVELLE_MAX_CHANNELS) {
    firstTwo.resize(2 * kBlockFrames);
    for (int n = 0; n < kBlockFrames; ++n) {
      firstTwo[2 * n] = pcm[static_cast<size_t>(n) * channels];
      firstTwo[2 * n + 1] = pcm[static_cast<size_t>(n) * channels + 1];
    }
    pcm = firstTwo.data();
    channels = 2;
  }
  const double seconds = static_cast<double>(blocksFed) * kBlockFrames / kStreamRate;
  // A block refused is in the log (the library's line); the picture keeps the blocks before.
  if (corvelle_feed_f32(vis, pcm, kBlockFrames, channels, kStreamRate, seconds) == CORVELLE_OK) ++blocksFed;
}

void clear() {
  if (vis) corvelle_clear_sound(vis);
  blocksFed = 0;
  if (repaintView) repaintView(currentView);
}

double drawTime() {
  return blocksFed > 0 ? static_cast<double>(blocksFed - 1) * kBlockFrames / kStreamRate : 0.0;
}

void attachView(void (*repaint)(void* view), void* view) {
  repaintView = repaint;
  currentView = view;
  stepOwed = true;  // the first picture
  stepClock.start(kStepMs, tick);
}

void detachView(void* view) {
  if (view != currentView) return;
  stepClock.stop();
  repaintView = nullptr;
  currentView = nullptr;
}

bool takeStep() {
  const bool owed = stepOwed;
  stepOwed = false;
  return owed;
}

bool pressKey(uint32_t virtualKey) {
  if (!vis) return false;
  int quit = 0;
  if (corvelle_press_key(vis, virtualKey, &quit) != CORVELLE_OK) return false;
  keepSettings();
  if (quit)
    closer.queue([] {
      if (PluginHandle* plugin = aud_plugin_by_header(pluginHeader)) aud_plugin_enable(plugin, false);
    });
  return true;
}

}  // namespace visual
