// live_capture.h: system audio in for the live window: PulseAudio's (or
// PipeWire's pulse server's) sources, the default output's monitor, and a
// capture thread that keeps the newest frames of one source (44100 Hz,
// stereo, 16-bit). Every call to the server is made on the capture thread
// (or, before the window opens, with a deadline): the window's thread only
// copies the newest frames and asks whether they are live.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace liveCapture {

constexpr int kRate = 44100;        // capture rate, frames per second
constexpr int kChannels = 2;        // capture channels
constexpr int kBlockFrames = 1024;  // newest frames kept (at least the analysis block of 576)

// The name that means "the default output's monitor, followed as it changes".
constexpr const char* kDefaultMonitor = "@DEFAULT_MONITOR@";

// The server the client library will try, for error messages.
std::string serverName();

// The server's sources; false with a one-line reason when there is no
// server or it does not answer.
bool listSources(std::vector<std::string>* names, std::string* error);

// The default sink's monitor source; false with a one-line reason.
bool defaultMonitor(std::string* name, std::string* error);

// Starts recording on a thread of its own: `source`, or with "" (or
// kDefaultMonitor) the default output's monitor, following the default
// output when it changes. Waits for the first stream; false with a reason
// naming `listCommand` (the command that lists the sources).
bool start(const std::string& source, const std::string& listCommand, std::string* error);

// Copies the newest kBlockFrames frames, oldest first; zeros while the
// capture shows silence (the server gone or not answering).
void newestBlock(int16_t out[kBlockFrames * kChannels]);

// Why the capture shows silence now, in one line; "" while it records.
std::string silenceReason();

// Ends the thread and closes the stream, waiting at most `seconds`; false
// when the thread has not ended (the process must end without waiting).
bool stop(double seconds);

}  // namespace liveCapture
