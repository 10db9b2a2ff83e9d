// wav_sound.h: a WAV file's sound for an offline run, read as the run needs
// it: the header once (parseWavHeader), then each frame's block from its
// fixed place in the file (convertWavFrames), so memory stays bounded
// whatever the file's length. The samples are exactly those readWavFile
// gives, at the file's own rate and channels. Portable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/analysis.h"
#include "engine/audio.h"
#include "engine/sound_window.h"
#include "app/run_description.h"
#include "app/run_loop.h"
#include "app/transport.h"

// One open WAV file and its format; reads frames at any place.
class WavFile {
 public:
  WavFile() = default;
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;
  ~WavFile();

  // Opens the file and reads its header. False with readWavFile's one-line
  // reasons (cannot open, cannot read, not WAV, its format's refusals).
  bool open(const std::string& path, std::string* error);

  const WavFormat& format() const { return format_; }

  // Up to `count` frames from frame `first` on, as 16-bit samples of the
  // kept channels; returns how many (fewer where the sound ends, 0 past
  // it). A read error gives fewer and sets failure().
  size_t read(uint64_t first, int16_t* out, size_t count);

  // Why a read fell short of the sound ("" while none has).
  const std::string& failure() const { return failure_; }

 private:
  FILE* file_ = nullptr;
  std::string path_;
  WavFormat format_;
  std::vector<unsigned char> bytes_;  // one read's encoded frames
  std::string failure_;
};

// A WAV file as a sound window: each block read from the file when asked.
class WavWindow : public SoundWindow {
 public:
  explicit WavWindow(WavFile* file) : file_(file) {}
  void reshape() { setShape(file_->format().rate, file_->format().channels); }

 protected:
  Frames framesAt(long long first) override;

 private:
  WavFile* file_;
  int16_t block_[kVisPositions * 2];
};

// The run loop's sound over a WAV file: the vis data of a track position as
// analyseAt gives it over the same file in memory, and the run's frames as
// offlineFrameCount counts them over the file's length.
class WavSound : public RunSound {
 public:
  // Opens the file (WavFile::open) and counts the run's frames for `options`.
  bool open(const std::string& path, const RunDescription& options, std::string* error);
  // Counts the run's frames again, for options changed since open.
  void countFrames(const RunDescription& options);

  void visAt(double seconds, PlayState state, VisData* out) override;
  bool hasFrame(long long frame) override { return frame < total_; }
  long long framesExpected() override { return total_; }

  int rate() const { return file_.format().rate; }
  int channels() const { return file_.format().channels; }
  int fileChannels() const { return file_.format().fileChannels; }  // the file's, beyond the two kept
  double seconds() const { return file_.format().seconds(); }
  const std::string& failure() const { return file_.failure(); }

 private:
  WavFile file_;
  WavWindow window_{&file_};
  long long total_ = 0;  // the run's frames
};

// Opens the options' WAV input as the run's sound and names the track
// (runTrackName); refuses, in the same line, what loadRunInput refuses of
// the same file read whole.
bool loadWavRun(const RunDescription& options, WavSound* sound, std::string* trackName, std::string* error);

// `count` frames of the WAV file at `path` from frame `first` on (fewer
// where it ends), in order, through a reader of its own: fills `out` with up
// to `frames` frames and returns how many, 0 at the end. Empty when the file
// does not open.
std::function<size_t(int16_t* out, size_t frames)> wavFramesFrom(const std::string& path, long long first,
                                                                 long long count);
