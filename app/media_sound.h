// media_sound.h: a media file's sound for an offline run, streamed: the vis
// data of each track position from a sliding window of decoded sound, and
// whether frame n of the run exists, decided while decoding. Memory stays
// bounded whatever the input's length. Native only (app/media_decode.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/analysis.h"
#include "engine/sound_window.h"
#include "app/media_decode.h"
#include "app/media_encode.h"
#include "app/run_description.h"
#include "app/run_loop.h"
#include "app/transport.h"

// The track is the whole input (position 0 is its first sample), as for an
// in-memory track with --start; the run covers `seconds` of it from `start`
// (below 0: to its end), and the sound past the run's end is silence, as
// in an input cut to the run.
class MediaSound : public RunSound {
 public:
  MediaSound() = default;
  MediaSound(const MediaSound&) = delete;
  MediaSound& operator=(const MediaSound&) = delete;

  // Opens the input and decodes its first block; the run's frames are at
  // `fps`. False with one line when the file is missing, unreadable, not
  // media, has no audio stream, holds no sound at all, or ends before `start`.
  bool open(const std::string& path, double start, double seconds, double fps, std::string* error);

  // The run loop's view: analyse(), frameExists() at the run's fps (looking
  // two frames ahead, so that the count is exact before the last frame is
  // drawn), and the exact count (its first call counts to the end).
  void visAt(double seconds, PlayState state, VisData* out) override { analyse(seconds, state, out); }
  bool hasFrame(long long frame) override;
  long long framesExpected() override;

  // The vis data of the track position `seconds` (as analyseAt: the block
  // at its frame, zeros when stopped or outside the track). Moving forward
  // decodes on; a jump back (a restart) or far ahead seeks.
  void analyse(double seconds, PlayState state, VisData* out);

  // True when the run at `fps` has a frame `frame`: the run's sound (from
  // the start, at most `seconds`) lasts at least until it, rounded as
  // offlineFrameCount rounds. Decodes ahead only as far as that needs.
  bool frameExists(long long frame, double fps);

  // The run's frames at `fps` from the container's stated length, for a
  // progress bar; below 0 when the container states none.
  long long estimatedFrames(double fps) const;

  // The run's sound decoded so far (all of it once the end is known), in seconds.
  double knownSeconds() const;

  // Why the sound stopped early on a read error ("" at a true end).
  const std::string& failure() const;

  // The sample rate and channels of the sound the analysis sees.
  int rate() const { return kDecodeRate; }
  int channels() const { return kDecodeChannels; }

  // Frames the window holds now, and the counts of its decoder (tests, benchmarks).
  size_t windowFrames() const;
  MediaDecodeStats windowStats() const { return window_.stats(); }
  MediaDecodeStats counterStats() const { return counter_.stats(); }

 private:
  // The decoded window as the sound window reads it.
  class Window : public SoundWindow {
   public:
    explicit Window(MediaSound* sound) : sound_(sound) { setShape(kDecodeRate, kDecodeChannels); }

   protected:
    Frames framesAt(long long first) override { return sound_->framesAt(first); }

   private:
    MediaSound* sound_;
  };
  SoundWindow::Frames framesAt(int64_t frame);
  // Decodes into the window until it holds `frame` (or the sound ends).
  void decodeUntil(int64_t frame);
  // Restarts the window's decoder at track frame `frame`.
  void moveTo(int64_t frame);

  double start_ = 0.0;            // the run's start, seconds into the track
  double seconds_ = -1.0;         // the run's length limit; below 0: none
  int64_t origin_ = 0;            // the track frame of the run's first sample
  MediaDecoder window_;           // feeds the analysis
  MediaDecoder counter_;          // reads the run's sound linearly to count it
  std::vector<int16_t> samples_;  // the window: interleaved stereo
  size_t dropped_ = 0;            // frames at the front of samples_ already passed
  int64_t first_ = 0;             // the track frame of samples_[0]
  int64_t counted_ = 0;           // the run's frames counted so far
  bool countEnded_ = false;       // counted_ is the run's whole length
  double containerSeconds_ = -1.0;
  double fps_ = 30.0;             // the run's frame rate
  Window analysis_{this};
};

// Opens the options' input file as the run's sound (--start, --seconds) and
// names the track (runTrackName); refuses, in one line, what loadRunInput
// refuses of an in-memory input and what MediaSound::open refuses.
bool loadMediaRun(const RunDescription& options, MediaSound* sound, std::string* trackName, std::string* error);

// The run's sound of the options' input from --start for at most --seconds,
// decoded as it is read: in `shape` (the analysis's, or the input's own rate
// and channels for a video's track), its rate and channels in `*rate` and
// `*channels`. Null when the input cannot be opened.
media::AudioSource decodedRunSound(const RunDescription& options, DecodeShape shape, int* rate, int* channels);
