// media_decode.h: any input libavformat reads (an audio file, or a video
// file's best audio stream) decoded in process, as a stream of the sound the
// analysis takes: 44,100 Hz, stereo, signed 16-bit, interleaved; or, for a
// video's sound track, signed 16-bit at the input's own rate and channels.
// Native only (libavformat, libavcodec, libswresample).
//
// The samples are those of `ffmpeg [-ss START] [-t SECONDS] -i IN -ac 2
// -ar 44100 -f s16le`: the same stream choice for one audio stream, the
// resampler's default settings, the cut made at the input's own rate from
// the decoded timestamps (a seek, then the samples before START dropped).
// Two decoders opened on the same file with the same window give the same
// samples, so one can feed the analysis while another feeds the output's
// audio track.
//
// Memory stays bounded: a decoder holds one packet's worth of sound beyond
// what was read, and reads the input no further than `seconds` needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio.h"

constexpr int kDecodeRate = 44100;   // frames a second of every decoded stream
constexpr int kDecodeChannels = 2;   // interleaved left, right
constexpr int kMaxKeptChannels = 8;  // DecodeShape::Input: more than this become stereo

// The sound a decoder gives: the analysis's (kDecodeRate, kDecodeChannels),
// or the input's own rate and channels (in trackLayout's order), for a copy
// of the sound that loses nothing it need not.
enum class DecodeShape { Analysis, Input };

struct AVChannelLayout;

// The layout of `channels` channels (1 to kMaxKeptChannels) in a decoded
// track and in a written file: one that every encoder the video writer
// uses takes as it is (mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1).
void trackLayout(int channels, AVChannelLayout* out);

// What a decoder has done so far, for tests and benchmarks.
struct MediaDecodeStats {
  int64_t bytesRead = 0;       // bytes read from the input file
  int64_t packetsRead = 0;     // packets of the chosen stream read
  int64_t corruptPackets = 0;  // packets the decoder refused (skipped)
  int64_t framesOut = 0;       // sound frames delivered since the last open or seek
};

// One input, decoded from a start for at most a given length.
class MediaDecoder {
 public:
  MediaDecoder();
  ~MediaDecoder();
  MediaDecoder(const MediaDecoder&) = delete;
  MediaDecoder& operator=(const MediaDecoder&) = delete;

  // Opens `path` and places it at `startSeconds` from the input's beginning
  // (0: the very first sample), to end after `seconds` of the input (below
  // 0: at its end). False with a one-line reason: the file is missing or
  // unreadable, not a media file, or has no audio stream. `warn`: report
  // the first corrupt packet on standard error (one line, app/report.h);
  // a second decoder of the same input passes false.
  bool open(const std::string& path, double startSeconds, double seconds, std::string* error, bool warn = true,
            DecodeShape shape = DecodeShape::Analysis);

  // The rate and channels read() gives, once open.
  int rate() const;
  int channels() const;

  // Reads up to `frames` frames into `out` (channels() values each); fewer
  // only at the end of the stream. 0: the end (or a read error, see failed()).
  size_t read(int16_t* out, size_t frames);

  // Places the stream at `startSeconds` with the same length limit from
  // there, giving exactly the samples open() at that start gives (the input
  // is opened again); the next read() starts there. False when it cannot
  // be opened again (the decoder is then at its end; failure() says why).
  bool seek(double startSeconds);

  // True once read() has delivered the last sample.
  bool ended() const;

  // The reason when reading stopped on an error instead of the end of the
  // input ("" otherwise).
  const std::string& failure() const;

  // The input's length in seconds as its container states it (an estimate
  // for a progress bar), or below 0 when it gives none.
  double containerSeconds() const;

  // The counts so far.
  MediaDecodeStats stats() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The one line for a track of more than kMaxKeptChannels channels, written in stereo.
std::string stereoTrackMessage(int channels);

// The one line for an input whose audio stream holds no sound at all.
std::string noSoundMessage(const std::string& path);

// The whole sound of `path` in memory (for a player that seeks freely in a
// song: corvelle-live's play); false with one line as open() gives it, or
// when the input holds no sound.
bool decodeMediaFile(const std::string& path, Audio* out, std::string* error);
