// plugin.cpp: the OBS module and its one source, "Corvelle". OBS gives a
// source a GL core context, where the plug-in's fixed-function GL cannot
// draw, so each frame is drawn offscreen by the library (its own context,
// its own thread) and uploaded into a texture that OBS draws. The picture
// moves at the player's speed: one engine step each 25 ms of OBS's video
// clock, whatever OBS's frame rate; between steps the last frame stays.
#include <obs-module.h>
#include <util/platform.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "obs/corvelle_source.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("corvelle", "en-US")

namespace {

// How far the picture lags before the step clock gives up catching up.
constexpr uint64_t kMaxLagNs = 8 * kStepNs;
// A window of analysed sound (576 frames) must be fed before a draw uses
// it; sound older than this is no longer the chosen source's "now".
constexpr double kStaleSoundSeconds = 0.5;

const char* sourceName(void*) { return obs_module_text("Corvelle"); }

void* createSource(obs_data_t* settings, obs_source_t* obsSource) {
  auto* source = new CorvelleSource;
  source->source = obsSource;
  source->baseNs = os_gettime_ns();
  if (corvelle_create(&source->instance) != CORVELLE_OK) {
    blog(LOG_ERROR, "[corvelle] cannot make the visualizer: %s", corvelle_last_error());
    delete source;
    return nullptr;
  }
  applySettings(source, settings);
  connectSourceSignals(source);
  linkAudioSource(source, obs_data_get_string(settings, "audio_source"));
  registerHotkeys(source);
  return source;
}

void destroySource(void* data) {
  auto* source = static_cast<CorvelleSource*>(data);
  unregisterHotkeys(source);
  disconnectSourceSignals(source);
  unlinkAudioSource(source);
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

// The sound's time a step draws at: OBS's video time, or the newest time
// with a whole window fed when the sound has not reached it yet.
double drawSeconds(CorvelleSource* source, uint64_t frameNs, double soundEnd, uint64_t seenNs, int rate) {
  const double now = static_cast<double>(static_cast<int64_t>(frameNs - source->baseNs)) / 1e9;
  const double window = static_cast<double>(CORVELLE_VIS_POSITIONS) / rate;
  const double age = static_cast<double>(static_cast<int64_t>(frameNs - seenNs)) / 1e9;
  const bool fresh = soundEnd >= 0 && seenNs != 0 && age < kStaleSoundSeconds;
  if (fresh && soundEnd - window < now) return std::max(soundEnd - window, now - kStaleSoundSeconds);
  return now;
}

// Draws `steps` engine steps for the sound at `seconds`; the last one's
// pixels stay for render.
void drawSteps(CorvelleSource* source, int steps, double seconds) {
  const uint32_t w = source->width.load(), h = source->height.load();
  source->pixels.resize(static_cast<size_t>(w) * h * 4);
  corvelle_status status = CORVELLE_OK;
  {
    std::lock_guard<std::mutex> hold(source->lock);
    for (int i = 0; i < steps && status == CORVELLE_OK; ++i)
      status = corvelle_draw_offscreen(source->instance, seconds, static_cast<int>(w), static_cast<int>(h),
                                       source->pixels.data(), 0);
  }
  if (status != CORVELLE_OK) {
    if (!source->failedLogged)
      blog(LOG_ERROR, "[corvelle] drawing failed (%s): %s", corvelle_status_name(status), corvelle_last_error());
    source->failedLogged = true;
    return;
  }
  source->failedLogged = false;
  source->pixelsWidth = w;
  source->pixelsHeight = h;
  ++source->pixelsVersion;
}

// Each video frame: feeds the sound that came in, then runs the engine
// steps due since the last frame (none: the last frame is shown again).
void tickSource(void* data, float) {
  auto* source = static_cast<CorvelleSource*>(data);
  relinkAudioSource(source);
  uint64_t seenNs = 0;
  int rate = 48000;
  const double soundEnd = feedPendingSound(source, &seenNs, &rate);
  if (!obs_source_showing(source->source)) {
    source->nextStepNs = 0;  // hidden: no steps; the picture goes on from where it was when shown
    return;
  }
  const uint64_t frameNs = obs_get_video_frame_time();
  if (source->nextStepNs == 0 || frameNs > source->nextStepNs + kMaxLagNs) source->nextStepNs = frameNs;
  int steps = 0;
  while (frameNs >= source->nextStepNs) {
    ++steps;
    source->nextStepNs += kStepNs;
  }
  if (steps > 0) drawSteps(source, steps, drawSeconds(source, frameNs, soundEnd, seenNs, rate));
}

// Uploads a new frame into the texture and draws it with OBS's effect.
void renderSource(void* data, gs_effect_t* effect) {
  auto* source = static_cast<CorvelleSource*>(data);
  if (source->pixelsVersion == 0) return;
  if (source->texture != nullptr && (gs_texture_get_width(source->texture) != source->pixelsWidth ||
                                     gs_texture_get_height(source->texture) != source->pixelsHeight)) {
    gs_texture_destroy(source->texture);
    source->texture = nullptr;
  }
  if (source->texture == nullptr) {
    source->texture = gs_texture_create(source->pixelsWidth, source->pixelsHeight, GS_RGBA, 1, nullptr, GS_DYNAMIC);
    if (source->texture == nullptr) return;
    source->uploadedVersion = 0;
  }
  if (source->uploadedVersion != source->pixelsVersion) {
    gs_texture_set_image(source->texture, source->pixels.data(), source->pixelsWidth * 4, false);
    source->uploadedVersion = source->pixelsVersion;
  }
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
  info.icon_type = OBS_ICON_TYPE_AUDIO_OUTPUT;
  obs_register_source(&info);
  blog(LOG_INFO, "[corvelle] libcorvelle %s", corvelle_version());
  return true;
}

const char* obs_module_name(void) { return "Corvelle"; }
const char* obs_module_description(void) { return "The Corvelle music visualizer as a source"; }
