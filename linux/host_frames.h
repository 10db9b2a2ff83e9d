// host_frames.h: frames drawn by the real DLL: corvelle-host.exe run under
// Wine offline, its sound fed as raw 16-bit PCM through a pipe on its
// standard input, its raw RGB frames read from a pipe on its standard
// output, in order. Linux platform code.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "app/media_encode.h"

// One frame from the host, in order: RGB rows, top row first. False stops the run.
using HostFrameSink = std::function<bool(long long frame, const unsigned char* rgb, std::string* error)>;

// What the host's run came to.
struct HostRunResult {
  long long frames = 0;  // frames read
  long long soundFrames = 0;  // sound frames fed
  int status = 0;        // the host's exit status (128 + N: ended by signal N)
  bool sinkFailed = false;
  std::string error;     // the sink's reason, or why the host could not run
};

// Runs `command` (e.g. wine corvelle-host.exe ... --pcm RATE:CH -o -) with
// all of `sound` (`channels` interleaved) on its standard input, and hands
// its width x height frames to `sink` until it ends. `stop` set (by a
// signal handler, to the signal's number) ends the host and the run.
HostRunResult runHostFrames(const std::vector<std::string>& command, media::AudioSource sound, int channels,
                            int width, int height, const HostFrameSink& sink, const volatile sig_atomic_t* stop);

class FrameOutput;

// A whole --dll render: `host` (corvelle-host.exe) under wine with `hostArgs`
// (the frame size, rate, keys and settings as it takes them), fed the run's
// sound (each call of `sound` gives it from its start, at format's rate and
// channels), its frames into `output` (a video is opened with `format` and
// the sound of `track`, which may set the track's own rate and channels in
// the format it is given) and PNGs into `framesDir` when given, with the
// progress bar over `estimate` frames. Returns the exit status (reported;
// 128 + `*stop` once stopped).
int renderWithHost(const std::string& host, const std::vector<std::string>& hostArgs,
                   const std::function<media::AudioSource()>& sound,
                   const std::function<media::AudioSource(media::VideoFormat*)>& track, long long estimate,
                   const media::VideoFormat& format, FrameOutput* output, const std::string& framesDir, bool quiet,
                   const volatile sig_atomic_t* stop);
