// media_encode.h: a video file written in process. RGB frames become H.264
// (MP4, MOV, Matroska) or VP9 (WebM) through libswscale and libavcodec, the
// sound AAC, FLAC or Opus through libswresample, and libavformat muxes both.
// The file is written under a hidden temporary name beside its target and
// renamed into place only once every frame and all of the sound are in and
// on the disk; a failed or abandoned file leaves nothing. Native only.
//
// Frame n is shown at n / fps; the sound's first sample at the same instant
// (an encoder's priming samples go into the container's own start fields,
// never in front of the sound).
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

struct SwsContext;

namespace media {

// Fills `out` with up to `frames` interleaved 16-bit frames of the sound, in
// order; returns how many it gave, 0 at the end. Called on the encoder's thread.
using AudioSource = std::function<size_t(int16_t* out, size_t frames)>;

// What a video file holds.
struct VideoFormat {
  int width = 640, height = 480;  // even
  double fps = 30.0;              // frames per second
  // The sound the source gives, kept in the file where its codec takes it
  // (else the nearest rate it takes, and stereo, said in one line).
  int sampleRate = 44100;         // its rate
  int channels = 2;               // its channels (app/media_decode.h's trackLayout); 0: no sound
  std::string x264Preset;         // empty: kDefaultX264Preset
  int threads = 0;                // the video encoder's threads; 0: its own choice
};

// The x264 preset of every H.264 file (see BENCHMARKS.md for the choice).
extern const char kDefaultX264Preset[];

// True when `path` ends in a container the writer makes (.mp4, .mov, .mkv,
// .webm, any case).
bool isVideoName(const std::string& path);

// The mode a new file gets under this process's umask (0666 without its bits).
mode_t newFileMode();

// The writer's RGB to YUV conversion for frames converted before they reach
// it (addYuvFrame), on the caller's thread; one opened before a fork serves
// each child process on its own.
class YuvConverter {
 public:
  YuvConverter() = default;
  ~YuvConverter();
  YuvConverter(const YuvConverter&) = delete;
  YuvConverter& operator=(const YuvConverter&) = delete;

  // For width x height frames (even); false when libswscale refuses.
  bool open(int width, int height);
  // One RGB frame (top row first) as planar YUV 4:2:0: the Y plane, then U
  // and V, rows unpadded (yuvBytes()), exactly as addFrame would convert it.
  void convert(const unsigned char* rgb, unsigned char* yuv) const;
  size_t yuvBytes() const { return static_cast<size_t>(width_) * height_ * 3 / 2; }
  bool isOpen() const { return scale_ != nullptr; }

 private:
  SwsContext* scale_ = nullptr;
  int width_ = 0, height_ = 0;
};

// How a write ended when it failed.
enum class WriteFailure { None, DiskFull, Other };

class VideoWriter {
 public:
  VideoWriter();
  ~VideoWriter();  // an unfinished file is removed
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Makes the temporary file beside `path`, opens the encoders and starts the
  // encoder's thread. False with a one-line reason (also for a format with
  // sound and no `sound` to give it). Call after any fork.
  bool open(const std::string& path, const VideoFormat& format, AudioSource sound, std::string* error);
  // Converts one RGB frame (top row first) and queues it for the encoder;
  // waits while the encoder is a few frames behind. False once the write
  // has failed (error() says why).
  bool addFrame(const unsigned char* rgb);
  // The same with the frame already converted (YuvConverter's layout).
  bool addYuvFrame(const unsigned char* yuv);
  // Encodes the rest of the sound, flushes the encoders, writes the
  // container's index, syncs the file and renames it into place. With
  // `stop`, a non-zero *stop (a signal's handler sets it) at any moment of
  // that, the rename included, ends it within a frame's encoding with
  // nothing written (an earlier file of the name stays); false then too.
  bool finish(const volatile sig_atomic_t* stop = nullptr);
  // Stops and removes the temporary file; nothing is written.
  void discard();

  const std::string& error() const;
  WriteFailure failure() const;
  long long framesWritten() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace media
