// live_capture.cpp: PulseAudio capture: introspection on a private main
// loop, the recording through the simple API on a thread.
#include "linux/live_capture.h"

#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace liveCapture {
namespace {

std::mutex ringLock;                         // guards ring and ringNext
int16_t ring[kBlockFrames * kChannels] = {};  // newest frames, circular
int ringNext = 0;                            // frame index written next
std::thread worker;                          // the capture thread while started
std::atomic<bool> running{false};            // cleared by stop
std::atomic<bool> streamLost{false};         // set by the thread when a read fails
pa_simple* stream = nullptr;                 // the recording stream while started

// A context connected to the server on its own main loop, or null.
struct Connection {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
};

// Closes what connect made.
void disconnect(Connection* c) {
  if (c->context) {
    pa_context_disconnect(c->context);
    pa_context_unref(c->context);
  }
  if (c->loop) pa_mainloop_free(c->loop);
  *c = Connection{};
}

// Connects and waits until the context is ready or has failed.
bool connect(Connection* c, std::string* error) {
  c->loop = pa_mainloop_new();
  c->context = pa_context_new(pa_mainloop_get_api(c->loop), "corvelle-live");
  if (pa_context_connect(c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(c->context);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if (pa_mainloop_iterate(c->loop, 1, nullptr) < 0) break;
    }
  }
  *error = "no sound server at " + serverName() + " (" + pa_strerror(pa_context_errno(c->context)) +
           "): start PulseAudio or PipeWire's pulse server, or set PULSE_SERVER";
  disconnect(c);
  return false;
}

// Runs the loop until the operation is done.
void wait(Connection* c, pa_operation* op) {
  if (op == nullptr) return;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
    if (pa_mainloop_iterate(c->loop, 1, nullptr) < 0) break;
  pa_operation_unref(op);
}

// Reads into the ring until stopped or the stream fails.
void captureLoop() {
  constexpr int kChunk = 256;  // frames per read: about 6 ms
  int16_t chunk[kChunk * kChannels];
  while (running) {
    int err = 0;
    if (pa_simple_read(stream, chunk, sizeof(chunk), &err) < 0) {
      std::lock_guard<std::mutex> hold(ringLock);
      std::memset(ring, 0, sizeof(ring));  // nothing heard any more: silence
      streamLost = true;
      return;
    }
    std::lock_guard<std::mutex> hold(ringLock);
    for (int i = 0; i < kChunk; ++i) {
      std::memcpy(&ring[ringNext * kChannels], &chunk[i * kChannels], sizeof(int16_t) * kChannels);
      ringNext = (ringNext + 1) % kBlockFrames;
    }
  }
}

}  // namespace

// PULSE_SERVER when set, else the client library's default socket.
std::string serverName() {
  const char* server = std::getenv("PULSE_SERVER");
  if (server != nullptr && *server != '\0') return server;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return std::string(runtime ? runtime : "/run/user/UID") + "/pulse/native";
}

// Every source the server has, in its order.
bool listSources(std::vector<std::string>* names, std::string* error) {
  Connection c;
  if (!connect(&c, error)) return false;
  names->clear();
  auto each = [](pa_context*, const pa_source_info* info, int eol, void* user) {
    if (eol == 0 && info != nullptr) static_cast<std::vector<std::string>*>(user)->push_back(info->name);
  };
  wait(&c, pa_context_get_source_info_list(c.context, each, names));
  disconnect(&c);
  return true;
}

// The server's default sink name plus ".monitor".
bool defaultMonitor(std::string* name, std::string* error) {
  Connection c;
  if (!connect(&c, error)) return false;
  std::string sink;
  auto got = [](pa_context*, const pa_server_info* info, void* user) {
    if (info != nullptr && info->default_sink_name != nullptr)
      *static_cast<std::string*>(user) = info->default_sink_name;
  };
  wait(&c, pa_context_get_server_info(c.context, got, &sink));
  disconnect(&c);
  if (sink.empty()) {
    *error = "the sound server at " + serverName() + " has no default output to listen to: give --source NAME";
    return false;
  }
  *name = sink + ".monitor";
  return true;
}

// A recording stream on `source` and the thread that reads it.
bool start(const std::string& source, std::string* error) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = kRate;
  spec.channels = kChannels;
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof(attr));  // the server's defaults ...
  attr.fragsize = 256 * kChannels * sizeof(int16_t);  // ... but small fragments: the newest sound soon
  int err = 0;
  stream = pa_simple_new(nullptr, "corvelle-live", PA_STREAM_RECORD, source.c_str(), "visualization", &spec, nullptr,
                         &attr, &err);
  if (stream == nullptr) {
    *error = "cannot record '" + source + "' (" + pa_strerror(err) + "): see corvelle-live listen --list";
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(ringLock);
    std::memset(ring, 0, sizeof(ring));
    ringNext = 0;
  }
  streamLost = false;
  running = true;
  worker = std::thread(captureLoop);
  return true;
}

// The ring unrolled, oldest frame first.
void newestBlock(int16_t out[kBlockFrames * kChannels]) {
  std::lock_guard<std::mutex> hold(ringLock);
  const size_t tail = static_cast<size_t>(kBlockFrames - ringNext) * kChannels;
  std::memcpy(out, &ring[ringNext * kChannels], tail * sizeof(int16_t));
  std::memcpy(out + tail, ring, static_cast<size_t>(ringNext) * kChannels * sizeof(int16_t));
}

// Whether the stream has failed.
bool lost() { return streamLost; }

// Stops the thread (its read returns within one fragment) and frees the stream.
void stop() {
  running = false;
  if (worker.joinable()) worker.join();
  if (stream != nullptr) pa_simple_free(stream);
  stream = nullptr;
}

}  // namespace liveCapture
