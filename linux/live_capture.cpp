// live_capture.cpp: PulseAudio capture through the asynchronous API: the
// start's questions on a private main loop with a deadline; the recording
// on a capture thread that owns its own main loop, hears the server's
// changes through pa_context_subscribe, asks the server every quarter
// second whether it still answers, and connects again when it went away.
//
// Index: the shared state; the start's questions (connect, ask, the
// sources, the default monitor); the capture thread (the stream and its
// callbacks, following the default output, a session, the thread);
// start, the window's side, stop.
#include "linux/live_capture.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/report.h"

namespace liveCapture {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kAskSeconds = 3.0;        // the start's questions wait this long for an answer
constexpr double kPingSeconds = 0.25;      // the thread asks the server this often whether it answers
constexpr double kStalledSeconds = 0.5;    // a question unanswered this long: the server is stalled
constexpr double kRetrySeconds = 0.3;      // between attempts to reach a server that went away
constexpr double kMoveWaitSeconds = 0.15;  // after a new default output, the server's own move is awaited this long
constexpr double kSettleSeconds = 0.25;    // after a move, silent fragments are skipped this long (see onRead)

// --- the shared state ---

std::mutex ringLock;                          // guards ring, ringNext, reason
int16_t ring[kBlockFrames * kChannels] = {};  // newest frames, circular
int ringNext = 0;                             // frame index written next
std::string reason;                           // why there is silence; "" while recording
std::atomic<bool> stalled{false};             // the server has not answered for kStalledSeconds
std::atomic<bool> quitting{false};            // stop asked the thread to end
std::thread worker;                           // the capture thread while started
pa_mainloop* threadLoop = nullptr;            // the thread's loop (stop wakes it)
std::mutex doneLock;                          // guards the flags below
std::condition_variable doneSignal;           // start's and stop's waits
bool firstDone = false, firstOk = false, ended = false;
std::string firstError;

// Seconds since `since`.
double secondsSince(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// One pass of `loop`, waiting at most `seconds` for an event; false on the loop's error.
bool iterateFor(pa_mainloop* loop, double seconds) {
  if (pa_mainloop_prepare(loop, static_cast<int>(seconds * 1e6)) < 0) return false;
  if (pa_mainloop_poll(loop) < 0) return false;
  return pa_mainloop_dispatch(loop) >= 0;
}

// Sets the reason for silence (empty: recording) and zeroes the ring when there is one.
void setReason(const std::string& why) {
  std::lock_guard<std::mutex> hold(ringLock);
  reason = why;
  if (!why.empty()) std::memset(ring, 0, sizeof(ring));
}

// --- the start's questions ---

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

// Connects and waits until the context is ready, has failed, or kAskSeconds passed.
bool connect(Connection* c, std::string* error) {
  c->loop = pa_mainloop_new();
  c->context = pa_context_new(pa_mainloop_get_api(c->loop), "corvelle-live");
  const auto began = Clock::now();
  bool late = false;
  if (pa_context_connect(c->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(c->context);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      if ((late = secondsSince(began) >= kAskSeconds) || !iterateFor(c->loop, 0.1)) break;
    }
  }
  if (late)
    *error = "the sound server at " + serverName() + " does not answer: is it stopped? (start it again, or set PULSE_SERVER)";
  else
    *error = "no sound server at " + serverName() + " (" + pa_strerror(pa_context_errno(c->context)) +
             "): start PulseAudio or PipeWire's pulse server, or set PULSE_SERVER";
  disconnect(c);
  return false;
}

// Runs the loop until the operation is done; false when the server stopped answering.
bool ask(Connection* c, pa_operation* op, std::string* error) {
  if (op == nullptr) return true;
  const auto began = Clock::now();
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
    if (secondsSince(began) >= kAskSeconds || !iterateFor(c->loop, 0.1)) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
      *error = "the sound server at " + serverName() + " stopped answering: is it stopped? (start it again)";
      return false;
    }
  }
  pa_operation_unref(op);
  return true;
}

// The default sink's name as the server info gives it.
void gotDefaultSink(pa_context*, const pa_server_info* info, void* user) {
  if (info != nullptr && info->default_sink_name != nullptr) *static_cast<std::string*>(user) = info->default_sink_name;
}

}  // namespace

// PULSE_SERVER when set, else the client library's default socket.
std::string serverName() {
  const char* server = std::getenv("PULSE_SERVER");
  if (server != nullptr && *server != '\0') return server;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/pulse/native";
  return "/run/user/" + std::to_string(getuid()) + "/pulse/native (XDG_RUNTIME_DIR is not set)";
}

// Every source the server has, in its order.
bool listSources(std::vector<std::string>* names, std::string* error) {
  Connection c;
  if (!connect(&c, error)) return false;
  names->clear();
  auto each = [](pa_context*, const pa_source_info* info, int eol, void* user) {
    if (eol == 0 && info != nullptr) static_cast<std::vector<std::string>*>(user)->push_back(info->name);
  };
  const bool answered = ask(&c, pa_context_get_source_info_list(c.context, each, names), error);
  disconnect(&c);
  return answered;
}

// The server's default sink name plus ".monitor".
bool defaultMonitor(std::string* name, std::string* error) {
  Connection c;
  if (!connect(&c, error)) return false;
  std::string sink;
  const bool answered = ask(&c, pa_context_get_server_info(c.context, gotDefaultSink, &sink), error);
  disconnect(&c);
  if (!answered) return false;
  if (sink.empty()) {
    *error = "the sound server at " + serverName() + " has no default output to listen to: give --source NAME";
    return false;
  }
  *name = sink + ".monitor";
  return true;
}

namespace {

// --- the capture thread ---

// One connection's life on the thread: its context, its stream, what it records.
struct Session {
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::string fixed;          // --source; empty: follow the default output
  std::string listCommand;    // names the sources' list in errors
  std::string wanted;         // the source the stream should record
  std::string recording;      // the source the stream records (after the server's moves)
  bool streamFailed = false;  // the stream ended: the source went away, or could not be recorded
  bool pinging = false;       // a liveness question is out ...
  Clock::time_point pingAt;   // ... since then
  Clock::time_point checkAt;  // when to check that the stream follows `wanted` (moveWaiting)
  bool moveWaiting = false;
  Clock::time_point settleUntil;  // silent fragments before then are skipped; cleared by the first sound
};

// Says which source is recorded now, once per change.
void announce(Session* s, const std::string& source) {
  if (source == s->recording) return;
  if (!s->recording.empty()) s->settleUntil = Clock::now() + std::chrono::milliseconds(static_cast<int>(kSettleSeconds * 1000));
  s->recording = source;
  std::fprintf(stderr, "corvelle-live: listening to %s\n", source.c_str());
}

// Whether `frames` frames at `data` are all zero (a hole, null, counts as zero).
bool silent(const void* data, size_t frames) {
  if (data == nullptr) return true;
  const auto* samples = static_cast<const int16_t*>(data);
  for (size_t i = 0; i < frames * kChannels; ++i)
    if (samples[i] != 0) return false;
  return true;
}

// The stream's new data into the ring (a hole counts as silence). Right
// after the stream moved to another source, PipeWire delivers silence
// until the new link runs (tens of milliseconds, more on a loaded
// machine): those fragments are skipped, so the picture keeps the last
// sound instead of blanking, until the first sound or kSettleSeconds.
void onRead(pa_stream* stream, size_t, void* user) {
  auto* s = static_cast<Session*>(user);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) >= 0 && bytes > 0) {
    const size_t frames = bytes / (kChannels * sizeof(int16_t));
    const bool quiet = silent(data, frames);
    if (!quiet) s->settleUntil = Clock::time_point();
    if (!quiet || Clock::now() >= s->settleUntil) {
      std::lock_guard<std::mutex> hold(ringLock);
      for (size_t i = 0; i < frames; ++i) {
        int16_t* slot = &ring[ringNext * kChannels];
        if (data != nullptr)
          std::memcpy(slot, static_cast<const int16_t*>(data) + i * kChannels, sizeof(int16_t) * kChannels);
        else
          std::memset(slot, 0, sizeof(int16_t) * kChannels);
        ringNext = (ringNext + 1) % kBlockFrames;
      }
    }
    pa_stream_drop(stream);
  }
}

// The stream's state: ready is the first stream's success; failed ends it.
void onStreamState(pa_stream* stream, void* user) {
  auto* s = static_cast<Session*>(user);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_READY) {
    announce(s, pa_stream_get_device_name(stream));
    std::lock_guard<std::mutex> hold(doneLock);
    if (!firstDone) firstDone = firstOk = true, doneSignal.notify_all();
  } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    s->streamFailed = true;
    std::lock_guard<std::mutex> hold(doneLock);
    if (!firstDone) {
      firstDone = true, firstOk = false;
      firstError = "cannot record '" + s->wanted + "' (" + pa_strerror(pa_context_errno(s->context)) + "): see " +
                   s->listCommand;
      doneSignal.notify_all();
    }
  }
}

// The server moved the stream (to the new default output, or by the user's choice).
void onMoved(pa_stream* stream, void* user) { announce(static_cast<Session*>(user), pa_stream_get_device_name(stream)); }

// Ends the session's stream, if any.
void dropStream(Session* s) {
  if (s->stream == nullptr) return;
  pa_stream_set_state_callback(s->stream, nullptr, nullptr);
  pa_stream_set_read_callback(s->stream, nullptr, nullptr);
  pa_stream_set_moved_callback(s->stream, nullptr, nullptr);
  pa_stream_disconnect(s->stream);
  pa_stream_unref(s->stream);
  s->stream = nullptr;
}

// A recording stream on s->wanted, small fragments: the newest sound soon.
void recordWanted(Session* s) {
  dropStream(s);
  s->streamFailed = false;
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = kRate;
  spec.channels = kChannels;
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof(attr));             // the server's defaults ...
  attr.fragsize = 256 * kChannels * sizeof(int16_t);  // ... but about 6 ms a fragment
  s->stream = pa_stream_new(s->context, "visualization", &spec, nullptr);
  if (s->stream == nullptr) return void(s->streamFailed = true);
  pa_stream_set_state_callback(s->stream, onStreamState, s);
  pa_stream_set_read_callback(s->stream, onRead, s);
  pa_stream_set_moved_callback(s->stream, onMoved, s);
  if (pa_stream_connect_record(s->stream, s->wanted.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
    s->streamFailed = true;
}

// The default output's monitor: the stream follows it. A server that moves
// streams itself (PipeWire's WirePlumber) has done so by the check; one
// that does not (PulseAudio) gets a new stream then.
void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
  auto* s = static_cast<Session*>(user);
  if (info == nullptr || info->default_sink_name == nullptr) return;
  s->wanted = std::string(info->default_sink_name) + ".monitor";
  if (s->stream == nullptr) return recordWanted(s);
  if (s->recording == s->wanted) return;
  s->moveWaiting = true;
  s->checkAt = Clock::now() + std::chrono::milliseconds(static_cast<int>(kMoveWaitSeconds * 1000));
}

// The server's changes: a new default output (when following it), or a
// source that came (the one wanted, when its stream had failed).
void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t, void* user) {
  auto* s = static_cast<Session*>(user);
  const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER && s->fixed.empty())
    pa_operation_unref(pa_context_get_server_info(context, onServerInfo, s));
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW &&
      s->streamFailed && !s->wanted.empty())
    recordWanted(s);
}

// The liveness question's answer.
void onPing(pa_context*, const pa_server_info*, void* user) { static_cast<Session*>(user)->pinging = false; }

// One connection: ready, subscribed, recording, until the server goes away or stop.
void runSession(pa_mainloop* loop, Session* s) {
  s->context = pa_context_new(pa_mainloop_get_api(loop), "corvelle-live");
  s->recording.clear();
  bool ready = false;
  if (pa_context_connect(s->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto began = Clock::now();
    while (!quitting) {
      const pa_context_state_t state = pa_context_get_state(s->context);
      if ((ready = state == PA_CONTEXT_READY) || !PA_CONTEXT_IS_GOOD(state) || !iterateFor(loop, 0.05)) break;
      stalled = secondsSince(began) >= kStalledSeconds;
    }
  }
  if (ready) {
    setReason("");
    stalled = false;
    pa_context_set_subscribe_callback(s->context, onEvent, s);
    pa_operation_unref(pa_context_subscribe(
        s->context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
        nullptr, nullptr));
    if (s->fixed.empty())
      pa_operation_unref(pa_context_get_server_info(s->context, onServerInfo, s));
    else
      s->wanted = s->fixed, recordWanted(s);
    auto pinged = Clock::now();
    while (!quitting && PA_CONTEXT_IS_GOOD(pa_context_get_state(s->context))) {
      if (!iterateFor(loop, 0.05)) break;
      if (!s->pinging && secondsSince(pinged) >= kPingSeconds) {
        pa_operation* op = pa_context_get_server_info(s->context, onPing, s);
        if (op != nullptr) pa_operation_unref(op), s->pinging = true, s->pingAt = pinged = Clock::now();
      }
      stalled = s->pinging && secondsSince(s->pingAt) >= kStalledSeconds;
      if (s->moveWaiting && Clock::now() >= s->checkAt) {
        s->moveWaiting = false;
        if (s->recording != s->wanted) recordWanted(s);
      }
    }
  }
  dropStream(s);
  pa_context_disconnect(s->context);
  pa_context_unref(s->context);
  s->context = nullptr;
}

// The thread: sessions one after another until stop; between them, silence.
void run(Session session) {
  Session* s = &session;
  while (!quitting) {
    runSession(threadLoop, s);
    {
      std::lock_guard<std::mutex> hold(doneLock);
      if (!firstDone) {
        firstDone = true, firstOk = false;
        firstError = "the sound server at " + serverName() + " went away before the recording started";
        doneSignal.notify_all();
        break;
      }
    }
    if (quitting) break;
    setReason("the sound server went away: showing silence until it is back");
    const auto gone = Clock::now();
    while (!quitting && secondsSince(gone) < kRetrySeconds) iterateFor(threadLoop, kRetrySeconds);
  }
  std::lock_guard<std::mutex> hold(doneLock);
  ended = true;
  doneSignal.notify_all();
}

}  // namespace

// The thread on its own loop; waits for the first stream's answer.
bool start(const std::string& source, const std::string& listCommand, std::string* error) {
  {
    std::lock_guard<std::mutex> hold(ringLock);
    std::memset(ring, 0, sizeof(ring));
    ringNext = 0;
    reason.clear();
  }
  Session session;
  session.fixed = source == kDefaultMonitor ? std::string() : source;
  session.listCommand = listCommand;
  quitting = false, stalled = false;
  firstDone = firstOk = ended = false;
  threadLoop = pa_mainloop_new();
  worker = std::thread(run, session);
  std::unique_lock<std::mutex> hold(doneLock);
  doneSignal.wait_for(hold, std::chrono::duration<double>(kAskSeconds), [] { return firstDone; });
  if (firstDone && firstOk) return true;
  *error = firstDone ? firstError : "the sound server at " + serverName() + " does not answer: is it stopped?";
  hold.unlock();
  stop(0.5);
  return false;
}

// The ring unrolled, oldest frame first; zeros while there is a reason for silence.
void newestBlock(int16_t out[kBlockFrames * kChannels]) {
  std::lock_guard<std::mutex> hold(ringLock);
  if (!reason.empty() || stalled) {
    std::memset(out, 0, sizeof(int16_t) * kBlockFrames * kChannels);
    return;
  }
  const size_t tail = static_cast<size_t>(kBlockFrames - ringNext) * kChannels;
  std::memcpy(out, &ring[ringNext * kChannels], tail * sizeof(int16_t));
  std::memcpy(out + tail, ring, static_cast<size_t>(ringNext) * kChannels * sizeof(int16_t));
}

// The reason for silence, the stall's included.
std::string silenceReason() {
  std::lock_guard<std::mutex> hold(ringLock);
  if (!reason.empty()) return reason;
  if (stalled) return "the sound server at " + serverName() + " does not answer: showing silence until it does";
  return "";
}

// Wakes the thread's loop and waits for the thread, at most `seconds`.
bool stop(double seconds) {
  if (!worker.joinable()) return true;
  quitting = true;
  pa_mainloop_wakeup(threadLoop);
  std::unique_lock<std::mutex> hold(doneLock);
  if (!doneSignal.wait_for(hold, std::chrono::duration<double>(seconds), [] { return ended; })) {
    worker.detach();
    return false;
  }
  hold.unlock();
  worker.join();
  pa_mainloop_free(threadLoop);
  threadLoop = nullptr;
  return true;
}

}  // namespace liveCapture
