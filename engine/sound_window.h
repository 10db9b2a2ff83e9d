// sound_window.h: the one way a frame's vis data comes from PCM: the frame's
// time to a sound frame (frameAt), the block of kVisPositions frames from
// there on, and its analysis (analyseBlock); zeros when stopped or outside
// the sound. What holds the PCM (a track in memory, a WAV file read block
// by block, a media file decoded as the run goes, a player's feed) is a
// subclass's: it gives the frames at a place. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/analysis.h"
#include "engine/audio.h"

class SoundWindow {
 public:
  virtual ~SoundWindow() = default;

  // The vis data of the time `seconds` (0: the sound's frame 0).
  void visAt(double seconds, bool stopped, VisData* out);

  int rate() const { return rate_; }
  int channels() const { return channels_; }

  // Interleaved frames from one place on: fewer than kVisPositions where the
  // sound ends there (the rest is silence); none outside the sound.
  struct Frames {
    const int16_t* data = nullptr;
    size_t count = 0;
  };

 protected:
  // The frames from the sound's frame `first` (0 or more) on.
  virtual Frames framesAt(long long first) = 0;
  // The sound's rate and the channels framesAt interleaves (the first two analysed).
  void setShape(int rate, int channels) {
    rate_ = rate;
    channels_ = channels;
  }

 private:
  int rate_ = 44100, channels_ = 2;
};

// A track held in memory, read in place.
class AudioWindow : public SoundWindow {
 public:
  explicit AudioWindow(const Audio& audio) : audio_(audio) { setShape(audio.rate, audio.channels); }

 protected:
  Frames framesAt(long long first) override;

 private:
  const Audio& audio_;
};
