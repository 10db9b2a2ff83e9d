// live_capture.h: system audio in for the live window: PulseAudio's sources,
// the default sink's monitor, and a capture thread that keeps the newest
// frames of one source (44100 Hz, stereo, 16-bit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace liveCapture {

constexpr int kRate = 44100;        // capture rate, frames per second
constexpr int kChannels = 2;        // capture channels
constexpr int kBlockFrames = 1024;  // newest frames kept (at least the analysis block of 576)

// The server the client library will try, for error messages.
std::string serverName();

// The server's sources; false with a one-line reason when there is no server.
bool listSources(std::vector<std::string>* names, std::string* error);

// The default sink's monitor source; false with a one-line reason.
bool defaultMonitor(std::string* name, std::string* error);

// Starts recording `source` on a thread of its own; false with a reason.
bool start(const std::string& source, std::string* error);

// Copies the newest kBlockFrames frames, oldest first (zeros before any arrived).
void newestBlock(int16_t out[kBlockFrames * kChannels]);

// True once the capture thread has lost its stream (the server went away).
bool lost();

// Ends the thread and closes the stream.
void stop();

}  // namespace liveCapture
