// sound_feed.cpp: PCM kept as one stream, and its analysis at a draw's time.
#include "library/sound_feed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/audio.h"
#include "corvelle/corvelle.h"

namespace {

// The frames kept at `rate`.
size_t keptFrames(int rate) { return static_cast<size_t>(CORVELLE_KEPT_SECONDS) * static_cast<size_t>(rate); }

}  // namespace

// Same rate and channels, and the first frame where the stream ends (within half a frame).
bool SoundFeed::continues(int channels, int rate, double seconds) const {
  if (haveVis_ || fedChannels_ == 0 || channels != fedChannels_ || rate != rate_) return false;
  const double end = startSeconds_ + static_cast<double>(endFrame_) / rate_;
  return std::fabs(seconds - end) <= 0.5 / rate_;
}

bool SoundFeed::feed(const void* samples, size_t frames, int channels, int rate, bool isFloat, double seconds) {
  if (!continues(channels, rate, seconds)) {
    samples_.clear();
    firstFrame_ = endFrame_ = 0;
    startSeconds_ = seconds;
    rate_ = rate;
    fedChannels_ = channels;
    kept_ = channels >= 2 ? 2 : 1;
  }
  haveVis_ = false;
  // The WAV reader's conversion, as if these frames were a WAV file's data.
  WavFormat format;
  format.rate = rate;
  format.channels = kept_;
  format.fileChannels = channels;
  format.bits = isFloat ? 32 : 16;
  format.isFloat = isFloat;
  const size_t keep = keptFrames(rate);
  const size_t skipped = frames > keep ? frames - keep : 0;  // older than what is kept anyway
  const size_t taken = frames - skipped;
  const unsigned char* bytes = static_cast<const unsigned char*>(samples) + skipped * format.frameBytes();
  try {
    const size_t at = samples_.size();
    samples_.resize(at + taken * static_cast<size_t>(kept_));
    convertWavFrames(bytes, taken, format, samples_.data() + at);
  } catch (const std::bad_alloc&) {
    samples_.clear();
    samples_.shrink_to_fit();
    fedChannels_ = 0;
    return false;
  }
  endFrame_ += static_cast<long long>(frames);
  const size_t held = samples_.size() / static_cast<size_t>(kept_);
  if (held > 2 * keep) {  // drop the oldest, keeping the last `keep` frames (seldom: the move is long)
    const size_t drop = held - keep;
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(drop * kept_));
  }
  firstFrame_ = endFrame_ - static_cast<long long>(samples_.size() / static_cast<size_t>(kept_));
  return true;
}

void SoundFeed::feedVisData(const VisData& vis, int channels) {
  vis_ = vis;
  haveVis_ = true;
  kept_ = channels;
}

void SoundFeed::clear() {
  samples_.clear();
  samples_.shrink_to_fit();
  firstFrame_ = endFrame_ = 0;
  startSeconds_ = 0.0;
  rate_ = 44100;
  kept_ = 2;
  fedChannels_ = 0;
  haveVis_ = false;
  vis_ = VisData{};
}

void SoundFeed::visAt(double seconds, VisData* out) {
  if (haveVis_) {
    *out = vis_;
    return;
  }
  if (fedChannels_ == 0) {
    clearVisData(out);
    return;
  }
  const double since = seconds - startSeconds_;
  if (!(std::fabs(since) * rate_ < 9e15)) {  // no frame of the stream (and no overflow)
    clearVisData(out);
    return;
  }
  window_.reshape();
  window_.visAt(since, false, out);
}

// The kept frames from `first` on; none before the oldest kept or past the end.
SoundWindow::Frames SoundFeed::Window::framesAt(long long first) {
  const SoundFeed& f = *feed_;
  const long long oldest = std::max(f.firstFrame_, f.endFrame_ - static_cast<long long>(keptFrames(f.rate_)));
  if (first < oldest || first >= f.endFrame_) return {};
  const size_t offset = static_cast<size_t>(first - f.firstFrame_) * static_cast<size_t>(f.kept_);
  return {f.samples_.data() + offset, static_cast<size_t>(f.endFrame_ - first)};
}
