// media_sound.cpp: the streamed sound of an offline run: a window of decoded
// sound that follows the track position, and a second decoder that reads
// the run's sound once, linearly, to tell where it ends.
#include "app/media_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "app/offline.h"

namespace {

constexpr size_t kChunkFrames = 4096;          // frames decoded per step
constexpr size_t kCompactFrames = 1 << 16;     // passed frames the window keeps before it moves its data
constexpr int64_t kSeekAheadFrames = 5 * kDecodeRate;  // a jump further ahead than this seeks

// The decoded frame at a time, as the decoder's cut places it: the time in
// microseconds, then in samples, both rounded half away from zero.
int64_t cutFrame(double seconds) {
  const int64_t micros = std::llround(seconds * 1e6);
  return (micros * kDecodeRate + (micros >= 0 ? 500000 : -500000)) / 1000000;
}

}  // namespace

// Opens both decoders and checks that the run has sound.
bool MediaSound::open(const std::string& path, double start, double seconds, double fps, std::string* error) {
  fps_ = fps;
  start_ = start > 0 ? start : 0.0;
  seconds_ = seconds;
  origin_ = cutFrame(start_);
  samples_.clear();
  first_ = origin_;
  counted_ = 0;
  countEnded_ = false;
  if (!window_.open(path, start_, seconds_, error)) return false;
  if (!counter_.open(path, start_, seconds_, error, false)) return false;
  containerSeconds_ = window_.containerSeconds();
  decodeUntil(origin_);
  if (!samples_.empty()) return true;
  if (!window_.failure().empty())
    *error = window_.failure();
  else if (start_ > 0)
    *error = startPastEndMessage(start_, containerSeconds_);
  else
    *error = noSoundMessage(path);
  return false;
}

// The run's sound from the options' input, checked as loadRunInput checks an in-memory one.
bool loadMediaRun(const RunDescription& options, MediaSound* sound, std::string* trackName, std::string* error) {
  if (!sound->open(options.input, options.start, options.seconds, options.fps, error)) return false;
  *trackName = runTrackName(options, "");
  if (options.offline && !sound->frameExists(0, options.fps)) {
    *error = nothingToRenderMessage(options, sound->knownSeconds());
    return false;
  }
  return true;
}

// A decoder of its own, shared by the source's copies.
media::AudioSource decodedRunSound(const RunDescription& options, DecodeShape shape, int* rate, int* channels) {
  auto decoder = std::make_shared<MediaDecoder>();
  std::string ignored;
  if (!decoder->open(options.input, options.start, options.seconds, &ignored, false, shape)) return nullptr;
  *rate = decoder->rate();
  *channels = decoder->channels();
  return [decoder](int16_t* out, size_t frames) { return decoder->read(out, frames); };
}

// Frames held from the current position on.
size_t MediaSound::windowFrames() const { return samples_.size() / kDecodeChannels; }

// Reads chunks into the window until it reaches `frame`.
void MediaSound::decodeUntil(int64_t frame) {
  while (first_ + static_cast<int64_t>(windowFrames()) <= frame && !window_.ended()) {
    const size_t at = samples_.size();
    samples_.resize(at + kChunkFrames * kDecodeChannels);
    const size_t got = window_.read(samples_.data() + at, kChunkFrames);
    samples_.resize(at + got * kDecodeChannels);
  }
}

// Seeks the window's decoder; the window starts empty there.
void MediaSound::moveTo(int64_t frame) {
  samples_.clear();
  first_ = frame;
  window_.seek(static_cast<double>(frame) / kDecodeRate);
}

void MediaSound::analyse(double seconds, PlayState state, VisData* out) {
  analysis_.visAt(seconds, state == PlayState::Stopped, out);
}

// The block at the frame, from the window.
SoundWindow::Frames MediaSound::framesAt(int64_t frame) {
  const int64_t end = first_ + static_cast<int64_t>(windowFrames());
  if (frame < first_ || frame > end + kSeekAheadFrames) moveTo(frame);
  decodeUntil(frame + kVisPositions);
  // The frames before this one are not needed again: a restart seeks.
  const size_t passed = static_cast<size_t>(std::min<int64_t>(frame - first_, windowFrames()));
  if (passed >= kCompactFrames) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<ptrdiff_t>(passed * kDecodeChannels));
    first_ += static_cast<int64_t>(passed);
  }
  const int64_t held = first_ + static_cast<int64_t>(windowFrames()) - frame;
  if (held <= 0) return {};
  return {samples_.data() + (frame - first_) * kDecodeChannels, static_cast<size_t>(held)};
}

// Counts the run's sound until it decides whether the frame exists.
bool MediaSound::frameExists(long long frame, double fps) {
  if (frame < 0) return false;
  auto frames = [fps](int64_t counted) {
    return std::llround(static_cast<double>(counted) / kDecodeRate * fps);
  };
  int16_t scratch[kChunkFrames * kDecodeChannels];
  while (frames(counted_) <= frame && !countEnded_) {
    const size_t got = counter_.read(scratch, kChunkFrames);
    counted_ += static_cast<int64_t>(got);
    countEnded_ = counter_.ended();
  }
  return frames(counted_) > frame;
}

// The container's length from the start, cut at the run's length.
long long MediaSound::estimatedFrames(double fps) const {
  if (countEnded_) return std::llround(static_cast<double>(counted_) / kDecodeRate * fps);
  if (containerSeconds_ < 0) return -1;
  double rest = containerSeconds_ - start_;
  if (seconds_ >= 0 && seconds_ < rest) rest = seconds_;
  return rest > 0 ? std::llround(rest * fps) : 0;
}

// A read error of either decoder, or "".
const std::string& MediaSound::failure() const {
  return window_.failure().empty() ? counter_.failure() : window_.failure();
}

// Frame `frame` of the run, known two frames ahead.
bool MediaSound::hasFrame(long long frame) {
  frameExists(frame + 2, fps_);
  return frameExists(frame, fps_);
}

// The exact count: the first call has the counter read on to the end (the
// work it would do frame by frame anyway, done at once), since a container's
// stated length is an estimate (an MP3's padding) and a total that changes
// mid-run misleads. The live window, which never asks, counts as it plays.
long long MediaSound::framesExpected() {
  frameExists(std::numeric_limits<long long>::max() / 2, fps_);
  return std::llround(static_cast<double>(counted_) / kDecodeRate * fps_);
}

double MediaSound::knownSeconds() const { return static_cast<double>(counted_) / kDecodeRate; }
