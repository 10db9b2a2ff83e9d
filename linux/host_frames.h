// host_frames.h: frames drawn by the real DLL: corvelle-host.exe run under
// Wine offline, its sound fed as raw 16-bit PCM through a pipe on its
// standard input, its raw RGB frames read from a pipe on its standard
// output, in order. Linux platform code.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "app/audio.h"

// One frame from the host, in order: RGB rows, top row first. False stops the run.
using HostFrameSink = std::function<bool(long long frame, const unsigned char* rgb, std::string* error)>;

// What the host's run came to.
struct HostRunResult {
  long long frames = 0;  // frames read
  int status = 0;        // the host's exit status (128 + N: ended by signal N)
  bool sinkFailed = false;
  std::string error;     // the sink's reason, or why the host could not run
};

// Runs `command` (e.g. wine corvelle-host.exe ... --pcm RATE:CH -o -) with
// `count` frames of `audio` from frame `first` on its standard input, and
// hands its width x height frames to `sink` until it ends. `stop` set (by a
// signal handler) ends the host and the run.
HostRunResult runHostFrames(const std::vector<std::string>& command, const Audio& audio, long long first,
                            long long count, int width, int height, const HostFrameSink& sink,
                            const volatile sig_atomic_t* stop);

class FrameOutput;
namespace media { struct VideoFormat; }

// A whole --dll render: `host` (corvelle-host.exe) under wine with `hostArgs`
// (the frame size, rate, keys and settings as it takes them), the run's
// sound from frame `first` of `audio`, `total` frames into `output` (a video
// is opened with `format`) and PNGs into `framesDir` when given, with the
// progress bar. Returns the exit status (reported).
int renderWithHost(const std::string& host, const std::vector<std::string>& hostArgs, const Audio& audio,
                   long long first, long long total, const media::VideoFormat& format, FrameOutput* output,
                   const std::string& framesDir, bool quiet, const volatile sig_atomic_t* stop);
