// audio_link.cpp: the sound the picture follows, from another OBS source
// (desktop audio, a microphone, a media source) chosen by name. OBS loads
// a scene's sources in any order, so a source not there yet is looked up
// again each half second, and once it is created; a renamed source is
// followed under its new name (saved in the settings), a removed one let
// go. Its audio (OBS's planar float, on OBS's clock) is queued by the
// capture callback and fed to the instance at the next tick, each chunk at
// its own time, so the picture follows the sound in step.
#include <media-io/audio-io.h>
#include <util/platform.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "obs/corvelle_source.h"

namespace {

// A source's timestamps are on its own clock (a media file's, a device's);
// the first chunk's arrival puts them on OBS's, as OBS itself places the
// sound in the mix, until they jump by more than this.
constexpr int64_t kMaxTimestampJumpNs = 2000000000;
// A chunk that starts this close to where the last one ended continues it
// (OBS's timestamps jitter by a few samples); farther, the sound restarts.
constexpr uint64_t kContinueNs = 20000000;
// How often a chosen source that is not there is looked for again.
constexpr uint64_t kRelinkNs = 500000000;

// The capture callback (any audio thread): the first two channels,
// interleaved, into the queue; silence while the source is muted, as the
// audience hears it.
void captureAudio(void* param, obs_source_t*, const struct audio_data* audio, bool muted) {
  auto* source = static_cast<CorvelleSource*>(param);
  obs_audio_info info;
  if (audio == nullptr || audio->frames == 0 || !obs_get_audio_info(&info)) return;
  const int obsChannels = static_cast<int>(get_audio_channels(info.speakers));
  const int channels = obsChannels >= 2 ? 2 : 1;
  const int rate = static_cast<int>(info.samples_per_sec);
  std::lock_guard<std::mutex> hold(source->feedLock);
  const uint64_t arrival = os_gettime_ns();
  const int64_t offset = static_cast<int64_t>(arrival - audio->timestamp);
  if (!source->clockKnown || std::llabs(offset - source->clockOffsetNs) > kMaxTimestampJumpNs) {
    source->clockOffsetNs = offset;
    source->clockKnown = true;
  }
  uint64_t start = audio->timestamp + static_cast<uint64_t>(source->clockOffsetNs);
  const bool continues = source->soundNextNs != 0 && start + kContinueNs > source->soundNextNs &&
                         start < source->soundNextNs + kContinueNs;
  if (continues) start = source->soundNextNs;
  PendingSound* chunk = source->pending.empty() ? nullptr : &source->pending.back();
  if (chunk == nullptr || !continues || chunk->rate != rate || chunk->channels != channels) {
    source->pending.emplace_back();
    chunk = &source->pending.back();
    chunk->rate = rate;
    chunk->channels = channels;
    chunk->seconds = static_cast<double>(static_cast<int64_t>(start - source->baseNs)) / 1e9;
  }
  const size_t first = chunk->samples.size();
  if (first >= static_cast<size_t>(rate) * channels * CORVELLE_KEPT_SECONDS) {
    // Nobody drew for 10 s (the instance keeps no more): start afresh.
    source->pending.clear();
    source->soundNextNs = 0;
    return;
  }
  chunk->samples.resize(first + static_cast<size_t>(audio->frames) * channels, 0.0f);
  for (int c = 0; c < channels && !muted; ++c) {
    const auto* plane = reinterpret_cast<const float*>(audio->data[c]);
    if (plane == nullptr) continue;
    for (uint32_t i = 0; i < audio->frames; ++i) chunk->samples[first + static_cast<size_t>(i) * channels + c] = plane[i];
  }
  source->soundNextNs = start + static_cast<uint64_t>(std::llround(audio->frames * 1e9 / rate));
}

// Forgets the linked source and the sound's clock, its capture callback
// removed already (linkLock held).
void forgetLink(CorvelleSource* source) {
  obs_weak_source_release(source->audioSource);
  source->audioSource = nullptr;
  std::lock_guard<std::mutex> hold(source->feedLock);
  source->soundNextNs = 0;
  source->clockKnown = false;
}

// Stops capturing (linkLock held).
void dropLink(CorvelleSource* source) {
  if (source->audioSource == nullptr) return;
  obs_source_t* linked = obs_weak_source_get_source(source->audioSource);
  if (linked != nullptr) {
    obs_source_remove_audio_capture_callback(linked, captureAudio, source);
    obs_source_release(linked);
  }
  forgetLink(source);
}

// Starts capturing `candidate` (linkLock held).
void takeLink(CorvelleSource* source, obs_source_t* candidate) {
  if (candidate == source->source) return;
  source->audioSource = obs_source_get_weak_source(candidate);
  obs_source_add_audio_capture_callback(candidate, captureAudio, source);
  blog(LOG_INFO, "[corvelle] '%s' follows the sound of '%s'", obs_source_get_name(source->source),
       obs_source_get_name(candidate));
}

// Whether the weak link points at `candidate` (linkLock held).
bool linkedTo(CorvelleSource* source, obs_source_t* candidate) {
  return source->audioSource != nullptr && obs_weak_source_references_source(source->audioSource, candidate);
}

// A source was created (or loaded): the one chosen, when not linked yet.
void onSourceCreate(void* data, calldata_t* call) {
  auto* source = static_cast<CorvelleSource*>(data);
  obs_source_t* created = static_cast<obs_source_t*>(calldata_ptr(call, "source"));
  const char* name = created != nullptr ? obs_source_get_name(created) : nullptr;
  std::lock_guard<std::mutex> hold(source->linkLock);
  if (name != nullptr && source->audioSource == nullptr && !source->audioName.empty() && source->audioName == name)
    takeLink(source, created);
}

// The linked source was removed or is being destroyed: let it go.
void onSourceGone(void* data, calldata_t* call) {
  auto* source = static_cast<CorvelleSource*>(data);
  obs_source_t* gone = static_cast<obs_source_t*>(calldata_ptr(call, "source"));
  std::lock_guard<std::mutex> hold(source->linkLock);
  if (gone != nullptr && linkedTo(source, gone)) {
    blog(LOG_INFO, "[corvelle] '%s' lost its sound: '%s' is gone", obs_source_get_name(source->source),
         obs_source_get_name(gone));
    // (by the signal's own pointer: a source being destroyed no longer comes from its weak reference)
    obs_source_remove_audio_capture_callback(gone, captureAudio, source);
    forgetLink(source);
  }
}

// The linked source was renamed: follow it, and keep its new name.
void onSourceRename(void* data, calldata_t* call) {
  auto* source = static_cast<CorvelleSource*>(data);
  obs_source_t* renamed = static_cast<obs_source_t*>(calldata_ptr(call, "source"));
  const char* newName = calldata_string(call, "new_name");
  const char* oldName = calldata_string(call, "prev_name");
  if (renamed == nullptr || newName == nullptr) return;
  std::unique_lock<std::mutex> hold(source->linkLock);
  const bool ours = linkedTo(source, renamed) || (oldName != nullptr && source->audioName == oldName);
  if (!ours) {
    if (source->audioSource == nullptr && source->audioName == newName) takeLink(source, renamed);
    return;
  }
  source->audioName = newName;
  hold.unlock();
  obs_data_t* settings = obs_source_get_settings(source->source);
  obs_data_set_string(settings, "audio_source", newName);
  obs_data_release(settings);
}

struct SignalSlot {
  const char* name;
  signal_callback_t callback;
};
const SignalSlot kSignals[] = {
    {"source_create", onSourceCreate},
    {"source_remove", onSourceGone},
    {"source_destroy", onSourceGone},
    {"source_rename", onSourceRename},
};

}  // namespace

void connectSourceSignals(CorvelleSource* source) {
  signal_handler_t* handler = obs_get_signal_handler();
  for (const SignalSlot& slot : kSignals) signal_handler_connect(handler, slot.name, slot.callback, source);
  source->signalsConnected = true;
}

void disconnectSourceSignals(CorvelleSource* source) {
  if (!source->signalsConnected) return;
  signal_handler_t* handler = obs_get_signal_handler();
  for (const SignalSlot& slot : kSignals) signal_handler_disconnect(handler, slot.name, slot.callback, source);
  source->signalsConnected = false;
}

// Looks the source named `name` up and links it, unless the link is
// there or the choice changed meanwhile. OBS's lookup takes OBS's own lock,
// under which it may signal a source's creation (onSourceCreate takes
// linkLock): so linkLock is never held around it.
static void findAndLink(CorvelleSource* source, const std::string& name) {
  obs_source_t* found = obs_get_source_by_name(name.c_str());
  if (found == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(source->linkLock);
    if (source->audioSource == nullptr && source->audioName == name) takeLink(source, found);
  }
  obs_source_release(found);
}

void linkAudioSource(CorvelleSource* source, const char* name) {
  const std::string wanted = name != nullptr ? name : "";
  {
    std::lock_guard<std::mutex> hold(source->linkLock);
    if (wanted == source->audioName && source->audioSource != nullptr) return;
    dropLink(source);
    source->audioName = wanted;
  }
  if (!wanted.empty()) findAndLink(source, wanted);
}

void relinkAudioSource(CorvelleSource* source) {
  const uint64_t now = os_gettime_ns();
  std::string wanted;
  {
    std::lock_guard<std::mutex> hold(source->linkLock);
    if (source->audioSource != nullptr || source->audioName.empty()) return;
    if (now - source->lastRelinkNs < kRelinkNs) return;
    source->lastRelinkNs = now;
    wanted = source->audioName;
  }
  findAndLink(source, wanted);
}

void unlinkAudioSource(CorvelleSource* source) {
  std::lock_guard<std::mutex> hold(source->linkLock);
  dropLink(source);
}

void feedPendingSound(CorvelleSource* source) {
  std::vector<PendingSound> chunks;
  {
    std::lock_guard<std::mutex> hold(source->feedLock);
    chunks.swap(source->pending);
  }
  for (const PendingSound& chunk : chunks)
    corvelle_feed_f32(source->instance, chunk.samples.data(), chunk.samples.size() / chunk.channels, chunk.channels,
                      chunk.rate, chunk.seconds);  // a refusal is in the log
}

void dropPendingSound(CorvelleSource* source) {
  std::lock_guard<std::mutex> hold(source->feedLock);
  source->pending.clear();
}
