// render_input.h: corvelle-render's input as its run's sound. A media file
// is decoded as the run goes (MediaSound); a WAV file is read as the run
// needs it (WavSound), at its own rate and channels as the DLL's host reads
// it; raw PCM and the demo tune are held in memory (MemorySound). And the
// same sound again, from --start on, for the video's track or the DLL's host.
#pragma once

#include <memory>
#include <string>

#include "app/media_encode.h"
#include "app/media_sound.h"
#include "app/options.h"
#include "app/run_loop.h"
#include "app/wav_sound.h"
#include "engine/audio.h"

class RenderInput {
 public:
  // Opens the options' input (stdin for raw PCM); false with the one-line
  // reason. A video holds the input's sound: its run ends where the input
  // does (options->seconds is cut to that, as a decoded input's always is).
  bool open(HostOptions* options, bool video, std::string* error);

  // The run loop's sound.
  RunSound& sound();
  int rate() const;
  int channels() const;
  const std::string& trackName() const { return trackName_; }
  // The run's frames as known before it starts.
  long long framesEstimated();
  // Why the input broke off in the run ("" when it did not).
  const std::string& failure() const { return streamed_ ? media_.failure() : wav_.failure(); }

  // The run's sound from --start on, from its start at each call: a reader
  // of its own over a file (the same samples the analysis gets), else the
  // sound in memory.
  media::AudioSource runSound() const;
  // The video's track, opened with the video: a decoded input's (and a
  // WAV's of more channels than the analysis keeps, up to the most a track
  // keeps) at its own rate and channels (`format` takes them), else runSound's.
  media::AudioSource trackSound(media::VideoFormat* format) const;

 private:
  const HostOptions* options_ = nullptr;
  Audio audio_;
  MediaSound media_;
  WavSound wav_;
  std::unique_ptr<MemorySound> held_;
  bool isWav_ = false, streamed_ = false;
  std::string trackName_;
  double inputSeconds_ = 0.0;
};
