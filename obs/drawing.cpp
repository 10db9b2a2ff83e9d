// drawing.cpp: the source's drawing thread. The instance draws offscreen
// (its own EGL context; OBS's core context cannot run the plug-in's
// fixed-function GL) at the player's pace: its draws' times are a clock,
// and the engine steps once per 25 ms of it whatever OBS's frame rate,
// showing the last frame again between steps. The graphics thread asks for
// a frame each video frame and never waits: while a draw runs, the newest
// request replaces the older ones, and render uploads the newest frame done.
#include "obs/corvelle_source.h"

namespace {

// Draws the newest request into `pixels`; true when it made a frame.
bool drawOnce(CorvelleSource* source, double clock, std::vector<uint8_t>* pixels, uint32_t* w, uint32_t* h) {
  *w = source->width.load();
  *h = source->height.load();
  pixels->resize(static_cast<size_t>(*w) * *h * 4);
  corvelle_status status;
  {
    std::lock_guard<std::mutex> hold(source->lock);
    feedPendingSound(source);
    status = corvelle_draw_offscreen(source->instance, clock, static_cast<int>(*w), static_cast<int>(*h),
                                     pixels->data(), 0);
  }
  if (status == CORVELLE_OK) {
    source->failedLogged = false;
    return true;
  }
  if (!source->failedLogged)
    blog(LOG_ERROR, "[corvelle] '%s': drawing failed: %s", obs_source_get_name(source->source),
         corvelle_status_name(status));
  source->failedLogged = true;
  return false;
}

// The drawing thread: a frame per request, until stopped.
void drawLoop(CorvelleSource* source) {
  std::vector<uint8_t> pixels;
  for (;;) {
    double clock;
    {
      std::unique_lock<std::mutex> hold(source->drawLock);
      source->drawWake.wait(hold, [source] { return source->drawerStop || source->drawWanted; });
      if (source->drawerStop) return;
      source->drawWanted = false;
      clock = source->drawClock;
    }
    uint32_t w = 0, h = 0;
    if (!drawOnce(source, clock, &pixels, &w, &h)) continue;
    std::lock_guard<std::mutex> hold(source->drawLock);
    source->frame.swap(pixels);
    source->frameWidth = w;
    source->frameHeight = h;
    ++source->frameVersion;
  }
}

}  // namespace

void startDrawing(CorvelleSource* source) { source->drawer = std::thread(drawLoop, source); }

void requestFrame(CorvelleSource* source, double clock) {
  {
    std::lock_guard<std::mutex> hold(source->drawLock);
    source->drawWanted = true;
    source->drawClock = clock;
  }
  source->drawWake.notify_one();
}

void stopDrawing(CorvelleSource* source) {
  {
    std::lock_guard<std::mutex> hold(source->drawLock);
    source->drawerStop = true;
  }
  source->drawWake.notify_one();
  if (source->drawer.joinable()) source->drawer.join();
}

bool uploadFrame(CorvelleSource* source) {
  std::lock_guard<std::mutex> hold(source->drawLock);
  if (source->frameVersion == 0) return false;
  if (source->texture != nullptr && (gs_texture_get_width(source->texture) != source->frameWidth ||
                                     gs_texture_get_height(source->texture) != source->frameHeight)) {
    gs_texture_destroy(source->texture);
    source->texture = nullptr;
  }
  if (source->texture == nullptr) {
    source->texture = gs_texture_create(source->frameWidth, source->frameHeight, GS_RGBA, 1, nullptr, GS_DYNAMIC);
    if (source->texture == nullptr) return false;
    source->uploadedVersion = 0;
  }
  if (source->uploadedVersion != source->frameVersion) {
    gs_texture_set_image(source->texture, source->frame.data(), source->frameWidth * 4, false);
    source->uploadedVersion = source->frameVersion;
  }
  return true;
}
