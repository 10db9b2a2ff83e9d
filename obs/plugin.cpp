// plugin.cpp: the OBS module and its one source, "Corvelle": the source's
// life, its size, and each video frame's request and picture. Each frame is
// drawn offscreen (drawing.cpp) and uploaded into a texture that OBS draws
// with its own effect. The picture's clock is OBS's video clock, so it
// moves at the player's speed and follows the chosen source's sound, which
// comes in on the same clock (audio_link.cpp).
#include <obs-module.h>
#include <util/platform.h>

#include <mutex>
#include <string>

#include "obs/corvelle_source.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("corvelle", "en-US")

namespace {

// The clock's lag behind the video time of the frame that shows it: the
// sound a step analyses (576 frames from its time) has come in from the
// chosen source (in chunks of 10 ms) by the time the frame is drawn.
constexpr double kSoundLatencySeconds = 0.03;

const char* sourceName(void*) { return obs_module_text("Corvelle"); }

// The library's log lines in OBS's log; a line repeated at once is left out
// (a failing draw would repeat it every frame).
void logLine(void*, corvelle_log_level level, const char* line) {
  static std::mutex lock;
  static std::string last;
  std::lock_guard<std::mutex> hold(lock);
  if (last == line) return;
  last = line;
  blog(level == CORVELLE_LOG_ERROR ? LOG_WARNING : LOG_INFO, "[corvelle] %s", line);
}

void* createSource(obs_data_t* settings, obs_source_t* obsSource) {
  auto* source = new CorvelleSource;
  source->source = obsSource;
  source->baseNs = os_gettime_ns();
  if (corvelle_create(&source->instance) != CORVELLE_OK ||
      corvelle_set_pacing(source->instance, CORVELLE_PACING_PLAYER) != CORVELLE_OK) {
    blog(LOG_ERROR, "[corvelle] cannot make the visualizer: %s", corvelle_last_error());
    corvelle_destroy(source->instance);
    delete source;
    return nullptr;
  }
  applySettings(source, settings);
  connectSourceSignals(source);
  linkAudioSource(source, obs_data_get_string(settings, "audio_source"));
  registerHotkeys(source);
  startDrawing(source);
  return source;
}

void destroySource(void* data) {
  auto* source = static_cast<CorvelleSource*>(data);
  unregisterHotkeys(source);
  disconnectSourceSignals(source);
  unlinkAudioSource(source);
  stopDrawing(source);
  if (source->texture != nullptr) {
    obs_enter_graphics();
    gs_texture_destroy(source->texture);
    obs_leave_graphics();
  }
  corvelle_destroy(source->instance);
  delete source;
}

void updateSource(void* data, obs_data_t* settings) {
  auto* source = static_cast<CorvelleSource*>(data);
  applySettings(source, settings);
  linkAudioSource(source, obs_data_get_string(settings, "audio_source"));
}

uint32_t sourceWidth(void* data) { return static_cast<CorvelleSource*>(data)->width.load(); }
uint32_t sourceHeight(void* data) { return static_cast<CorvelleSource*>(data)->height.load(); }

// Each video frame: asks for the frame of the next video frame's time (the
// engine steps due by then, or the last frame again), which the drawing
// thread makes while OBS shows this one. A source not shown draws nothing
// and keeps no sound; shown again, its clock starts afresh.
void tickSource(void* data, float) {
  auto* source = static_cast<CorvelleSource*>(data);
  relinkAudioSource(source);
  if (!obs_source_showing(source->source)) {
    dropPendingSound(source);
    return;
  }
  const uint64_t frameNs = obs_get_video_frame_time() + obs_get_frame_interval_ns();
  const double seconds = static_cast<double>(static_cast<int64_t>(frameNs - source->baseNs)) / 1e9;
  requestFrame(source, seconds - kSoundLatencySeconds);
}

// Draws the newest frame with OBS's effect.
void renderSource(void* data, gs_effect_t* effect) {
  auto* source = static_cast<CorvelleSource*>(data);
  if (!uploadFrame(source)) return;
  gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), source->texture);
  gs_draw_sprite(source->texture, 0, source->width.load(), source->height.load());
}

}  // namespace

bool obs_module_load(void) {
  obs_source_info info = {};
  info.id = "corvelle_source";
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_VIDEO;
  info.get_name = sourceName;
  info.create = createSource;
  info.destroy = destroySource;
  info.update = updateSource;
  info.get_defaults = corvelleDefaults;
  info.get_properties = corvelleProperties;
  info.get_width = sourceWidth;
  info.get_height = sourceHeight;
  info.video_tick = tickSource;
  info.video_render = renderSource;
  info.icon_type = OBS_ICON_TYPE_CUSTOM;
  obs_register_source(&info);
  corvelle_set_log(logLine, nullptr);
  blog(LOG_INFO, "[corvelle] libcorvelle %s", corvelle_version());
  return true;
}

void obs_module_unload(void) { corvelle_set_log(nullptr, nullptr); }

const char* obs_module_name(void) { return "Corvelle"; }
const char* obs_module_description(void) { return "The Corvelle music visualizer as a source"; }
