// sound_feed.h: the sound an instance of the library keeps, and the vis
// data a draw gets from it. PCM fed in pieces with the time of their first
// frame joins one stream while each piece continues the one before; the
// last CORVELLE_KEPT_SECONDS of the stream are kept, at the first two
// channels, in 16 bits (the WAV reader's conversion). A draw's vis data is
// the analysis of the block that starts at its time, exactly as
// corvelle-render analyses a WAV file. Or the player's own vis data, used
// as it stands. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/analysis.h"
#include "engine/sound_window.h"

class SoundFeed {
 public:
  SoundFeed() = default;
  SoundFeed(const SoundFeed&) = delete;
  SoundFeed& operator=(const SoundFeed&) = delete;

  // Takes `frames` interleaved frames of `channels` (1..8) channels at
  // `rate`, 16-bit (`isFloat` false) or float samples in host byte order,
  // whose first frame plays at `seconds`. False when memory ran out: then
  // nothing is kept (the stream starts afresh at the next feed).
  bool feed(const void* samples, size_t frames, int channels, int rate, bool isFloat, double seconds);
  // Takes the player's own vis data: every draw uses it until the next feed.
  void feedVisData(const VisData& vis, int channels);
  // Forgets every sound and vis data: silence.
  void clear();
  // The vis data of the time `seconds`: the player's own, or the analysis of
  // the block starting at its frame, or zeros where no sound is kept.
  void visAt(double seconds, VisData* out);
  // The sound's rate and kept channels, for the module record (44100 Hz and
  // 2 channels before any sound).
  int rate() const { return rate_; }
  int channels() const { return kept_; }

 private:
  bool continues(int channels, int rate, double seconds) const;

  // The kept stream as the sound window reads it (frame 0: the stream's first).
  class Window : public SoundWindow {
   public:
    explicit Window(SoundFeed* feed) : feed_(feed) {}
    void reshape() { setShape(feed_->rate_, feed_->kept_); }

   protected:
    Frames framesAt(long long first) override;

   private:
    SoundFeed* feed_;
  };

  std::vector<int16_t> samples_;  // the kept frames (10 to 20 s of them), interleaved at kept_ channels
  long long firstFrame_ = 0;      // the stream's frame of samples_[0]
  long long endFrame_ = 0;        // the stream's frames fed so far
  double startSeconds_ = 0.0;     // the time of the stream's frame 0
  int rate_ = 44100, kept_ = 2, fedChannels_ = 0;  // fedChannels_ 0: no stream
  bool haveVis_ = false;          // the player's own vis data is in use
  VisData vis_{};
  Window window_{this};
};
