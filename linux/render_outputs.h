// render_outputs.h: where corvelle-render's finished frames go: raw frames
// (RGB, or planar YUV 4:2:0) to a file or a pipe, or a video file with the
// sound written in process; PNG frames; and the memory a worker takes.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/audio.h"
#include "app/media_encode.h"
#include "linux/replay.h"

// Memory the system can still give, in bytes (MemAvailable), or 0 when unknown.
uint64_t availableMemory();
// The machine's memory, in bytes (MemTotal), or 0 when unknown.
uint64_t totalMemory();

// Whether `output` names the very file `input` is (a link or another
// spelling of its path included), so writing it would destroy the input.
bool isSameFile(const std::string& output, const std::string& input);

// Why new files cannot be made in the folder `dir` ("" the current one), as
// "cannot write into the WHAT 'dir': ..." with the fix; empty when they can.
std::string folderRefusal(const std::string& dir, const std::string& what);

// Bytes one worker needs for a width x height frame.
uint64_t workerBytes(int width, int height);

// Writes one PNG whole into `dir` as frame_NNNNNN.png (a temporary name, then the real one).
bool writePng(const std::string& dir, long long frame, int width, int height, const unsigned char* rgb,
              std::string* error);

// The sound of a render for its video: `count` frames of `audio` from frame
// `first` on (fewer where the input ends).
media::AudioSource soundOf(const Audio& audio, long long first, long long count);

// Says that a signal stopped the render at `frame` of `total` frames (a
// video: nothing written), after the progress line; its exit status.
int reportInterrupted(long long frame, long long total, bool video, bool quiet, int signal);

// The frames' one destination of -o: raw frames or a video file.
class FrameOutput {
 public:
  ~FrameOutput();
  // Opens -o before any work: "-" standard output, a name ending in .mp4,
  // .mov, .mkv or .webm a video (see openVideo), else a raw file; `yuv`:
  // raw frames as planar YUV 4:2:0. False with a one-line reason.
  bool open(const std::string& output, bool yuv, int width, int height, std::string* error);
  bool isVideo() const { return video_ != nullptr; }
  // Starts the video's encoder, once the workers run.
  bool openVideo(const media::VideoFormat& format, media::AudioSource sound, std::string* error);
  // One finished frame, in order. False with the reason in *error.
  bool write(long long frame, const unsigned char* rgb, std::string* error);
  // What the drawing workers make of each frame for this output, in
  // parallel, before writeConverted: a video's and raw YUV frames are
  // converted there, RGB frames stay as drawn. Call before the workers start.
  replay::Conversion workerConversion();
  // One finished frame as workerConversion() made it, in order.
  bool writeConverted(long long frame, const unsigned char* data, std::string* error);
  // Ends the output: with `ok` the video is finished and appears under its
  // name (raw files are closed); else nothing is written. Returns `status`,
  // or kExitOutput when the end failed (reported). A non-zero *stop by the
  // end of it (a signal) leaves no video either: the caller says so.
  int close(bool ok, int status, const volatile sig_atomic_t* stop);

 private:
  std::string name_;
  FILE* raw_ = nullptr;
  bool yuv_ = false;
  int width_ = 0, height_ = 0;
  size_t frameBytes_ = 0;
  std::unique_ptr<unsigned char[]> converted_;
  std::unique_ptr<media::VideoWriter> video_;
  media::YuvConverter toYuv_;  // the workers' conversion for a video

  bool writeRaw(long long frame, const unsigned char* data, std::string* error);
};
