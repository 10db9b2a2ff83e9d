// media_encode_state.h: the video writer's state, shared by its picture and sound sides. Internal to the writer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/media_encode.h"

struct AVAudioFifo;
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

namespace media {

// A container: its muxer and codecs, from the output's extension.
struct Container {
  const char* extension;
  const char* muxer;
  const char* videoCodec;
  const char* audioCodec;
  const char* audioName;  // the sound's codec, as a message names it
  int audioBitRate;       // for stereo, and half of it a channel beyond; 0: lossless
  // Matroska: a block's time is that of its first decoded sample, priming
  // included (the track's CodecDelay says how much to skip); MP4 and MOV
  // give the priming a negative time and an edit list skips it.
  bool primingInStamps;
};

// The container `path` names by its extension (any case), or null.
const Container* containerFor(const std::string& path);

// libav's words for an error code.
std::string avError(int code);

// The writer's one conversion, RGB24 to YUV 4:2:0 at the same size, on
// `threads` threads in bands (1: on the caller's); null when libswscale refuses it.
SwsContext* makeYuvConversion(int width, int height, int threads);

// What only the sound uses: its source, its encoder and stream, the
// resampler and the FIFO in front of the encoder (the sound's thread).
struct SoundState {
  AudioSource source;
  AVCodecContext* codec = nullptr;  // null: a video without sound
  AVStream* stream = nullptr;
  SwrContext* resample = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int64_t sent = 0;     // samples of the file's rate handed to the audio encoder
  bool ended = false;   // the source has given its last frame
  std::vector<int16_t> in;
  uint8_t** out = nullptr;
  int outCapacity = 0;

  ~SoundState();
};

// The muxer, the picture's encoder and converter, the queue between the threads and the first failure.
struct VideoWriter::State {
  const Container* container = nullptr;
  VideoFormat format;
  std::string path, temporary;  // the target; the file being written
  SoundState sound;
  AVFormatContext* mux = nullptr;
  AVCodecContext* video = nullptr;
  AVStream* videoStream = nullptr;
  SwsContext* scale = nullptr;
  AVFrame* source = nullptr;  // addFrame's RGB, wrapped for the conversion
  AVPacket* packet = nullptr;       // the picture's packets (the encoder's thread)
  std::mutex muxLock;               // the muxer takes one packet at a time
  bool headerWritten = false;

  // The queue between addFrame and the encoder's thread.
  std::mutex lock;
  std::condition_variable changed;
  std::deque<AVFrame*> ready, spare;
  bool finishing = false;
  std::atomic<bool> stopping{false};  // discard(): the thread ends at the next packet
  bool threadDone = false;            // run() has returned
  bool videoDone = false;  // every picture encoded and flushed: the sound may end
  std::thread thread;
  long long framesIn = 0;                 // frames converted (addFrame's thread)
  std::atomic<long long> framesOut{0};    // frames handed to the video encoder
  std::atomic<bool> failed{false};
  std::string error;
  WriteFailure failure = WriteFailure::None;

  ~State();
  bool fail(int code, const std::string& what);
  bool writePackets(AVCodecContext* codec, AVStream* stream, AVPacket* out);
  bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame);
  std::string openSound(bool globalHeader);
  int openSoundEncoder(const AVCodec* codec, int rate, int channels, bool globalHeader);
  bool pullSound(int64_t until);
  bool encodeSound(bool all);
  bool encodeFrame(AVFrame* frame);
  AVFrame* spareFrame();
  bool queueFrame(AVFrame* frame);
  int64_t picturesInSamples() const;
  void runSound();
  void run();
  void encodeAll();
  bool closeFile();
  std::string makeTemporary();
  std::string openPicture(bool globalHeader);
  std::string allocateFrames();
  std::string writeHeader();
  bool commit(const volatile sig_atomic_t* stop);
};

}  // namespace media
