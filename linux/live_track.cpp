// live_track.cpp: play's track, held whole or streamed.
#include "linux/live_track.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t kRecentFrames = 5 * kDecodeRate;  // the sound's frames kept behind: a resume goes back this far
constexpr int64_t kSkipFrames = 20 * kDecodeRate;   // further ahead than this, the sound's decoder seeks

}  // namespace

// The whole track in memory.
void LiveTrack::hold(Audio audio) {
  whole_ = std::move(audio);
  sound_.reset();
}

// Opens the picture's stream (it refuses what cannot be played) and the sound's decoder.
bool LiveTrack::stream(const std::string& path, std::string* error) {
  sound_ = std::make_unique<MediaSound>();
  if (!sound_->open(path, 0.0, -1.0, kDecodeRate, error) || !feed_.open(path, 0.0, -1.0, error, false)) {
    sound_.reset();
    return false;
  }
  path_ = path;
  recent_.clear();
  recentFirst_ = feedNext_ = 0;
  return true;
}

int LiveTrack::rate() const { return sound_ ? kDecodeRate : whole_.rate; }
int LiveTrack::channels() const { return sound_ ? kDecodeChannels : whole_.channels; }

// The picture's vis data: the streamed window's, or analyseAt's over the whole track.
void LiveTrack::visAt(double seconds, PlayState state, VisData* out) {
  if (sound_)
    sound_->analyse(seconds, state, out);
  else
    analyseAt(whole_, seconds, state == PlayState::Stopped, out);
}

// Streamed, the end is known once the picture's counting decoder reaches it
// (at the decoder's own rate, one frame a sample).
bool LiveTrack::endedBy(double seconds) {
  if (!sound_) return seconds >= whole_.seconds();
  return !sound_->frameExists(frameAt(seconds, kDecodeRate), kDecodeRate);
}

// Brings the sound's decoder to `first`, a frame its recent frames do not
// hold: a short way on is decoded, a jump back or far ahead seeks there.
void LiveTrack::placeSoundAt(int64_t first) {
  if (first < recentFirst_ || first > feedNext_ + kSkipFrames) {
    if (first == 0 ? feed_.seek(0.0) : feed_.seek(static_cast<double>(first) / kDecodeRate)) feedNext_ = first;
    recent_.clear();
    recentFirst_ = feedNext_;
    return;
  }
  int16_t scratch[4096 * kDecodeChannels];
  while (feedNext_ < first && !feed_.ended()) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(4096, first - feedNext_));
    const size_t got = feed_.read(scratch, want);
    if (got == 0) break;
    feedNext_ += static_cast<int64_t>(got);
  }
  recent_.clear();
  recentFirst_ = feedNext_;
}

// Held: a copy from the samples. Streamed: the recent frames first, then the decoder's.
size_t LiveTrack::readForSound(int64_t first, int16_t* out, size_t count) {
  if (!sound_) {
    const int64_t frames = static_cast<int64_t>(whole_.frames());
    if (first < 0 || first >= frames) return 0;
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), frames - first));
    std::memcpy(out, &whole_.samples[static_cast<size_t>(first) * whole_.channels], n * whole_.channels * sizeof(int16_t));
    return n;
  }
  if (first < 0) return 0;
  if (first < recentFirst_ || first > recentFirst_ + static_cast<int64_t>(recent_.size() / kDecodeChannels))
    placeSoundAt(first);
  // From the recent frames, as far as they go.
  size_t done = 0;
  const int64_t held = static_cast<int64_t>(recent_.size() / kDecodeChannels) - (first - recentFirst_);
  if (held > 0 && first >= recentFirst_) {
    done = static_cast<size_t>(std::min<int64_t>(held, static_cast<int64_t>(count)));
    std::copy_n(recent_.begin() + (first - recentFirst_) * kDecodeChannels, done * kDecodeChannels, out);
  }
  // Then new frames from the decoder, kept as recent.
  while (done < count && !feed_.ended()) {
    const size_t got = feed_.read(out + done * kDecodeChannels, count - done);
    if (got == 0) break;
    recent_.insert(recent_.end(), out + done * kDecodeChannels, out + (done + got) * kDecodeChannels);
    feedNext_ += static_cast<int64_t>(got);
    done += got;
  }
  const int64_t excess = static_cast<int64_t>(recent_.size() / kDecodeChannels) - kRecentFrames;
  if (excess > 0) {
    recent_.erase(recent_.begin(), recent_.begin() + excess * kDecodeChannels);
    recentFirst_ += excess;
  }
  return done;
}
