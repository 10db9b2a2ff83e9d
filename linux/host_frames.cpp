// host_frames.cpp: the Wine host as a frame source (see host_frames.h).
#include "linux/host_frames.h"

#include "app/progress.h"
#include "app/report.h"
#include "linux/render_outputs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// The host's own end: its processes under Wine (wineserver among them) may
// keep the pipes open after it has gone, so both ends wait in short steps
// and give up once the host has ended.
struct HostWatch {
  pid_t pid = 0;
  std::atomic<bool> gone{false};  // the host has exited (its status taken)
  int status = 0;                 // its wait status once gone
  std::mutex lock;

  // True once the host has exited; reaps it.
  bool ended() {
    if (gone) return true;
    std::lock_guard<std::mutex> hold(lock);
    if (!gone && ::waitpid(pid, &status, WNOHANG) == pid) gone = true;
    return gone;
  }
};

constexpr int kPollMs = 100;  // how often a waiting end looks at the host

// Writes all of `bytes`; false when the reader or the host has gone (or on `stop`).
bool writeAll(int fd, const unsigned char* bytes, size_t size, HostWatch* host, const volatile sig_atomic_t* stop) {
  while (size > 0 && !*stop) {
    pollfd p = {fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready == 0 && host->ended()) return false;
    if (ready <= 0) continue;
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return size == 0;
}

// Reads exactly `size` bytes; false at the end of the stream, once the host
// has gone and nothing more is waiting (or on `stop`).
bool readAll(int fd, unsigned char* bytes, size_t size, HostWatch* host, const volatile sig_atomic_t* stop) {
  while (size > 0) {
    if (*stop) return false;
    pollfd p = {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, host->gone ? 0 : kPollMs);
    if (ready == 0) {
      if (host->gone) return false;
      host->ended();
      continue;
    }
    if (ready < 0) continue;
    const ssize_t n = ::read(fd, bytes, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// The host between two pipes; the sound goes in on a thread of its own, so
// neither side waits for the other.
HostRunResult runHostFrames(const std::vector<std::string>& command, media::AudioSource sound, int channels,
                            int width, int height, const HostFrameSink& sink, const volatile sig_atomic_t* stop) {
  HostRunResult result;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return (result.error = "cannot make a pipe for the host", result.status = -1, result);
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return (result.error = "cannot make a pipe for the host", result.status = -1, result);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(in[1]);
    ::close(out[0]);
    result.error = "cannot run '" + command[0] + "' (" + std::strerror(spawned) + "): is Wine installed?";
    result.status = -1;
    return result;
  }
  // The sound as 16-bit little-endian PCM, then the end.
  HostWatch watch;
  watch.pid = pid;
  const int feed = in[1];
  std::thread feeder([&sound, &result, &watch, channels, feed, stop] {
    std::vector<int16_t> chunk(4096 * static_cast<size_t>(channels));
    while (size_t got = sound ? sound(chunk.data(), 4096) : 0) {
      result.soundFrames += static_cast<long long>(got);
      if (!writeAll(feed, reinterpret_cast<const unsigned char*>(chunk.data()), got * channels * sizeof(int16_t),
                    &watch, stop))
        break;
    }
    ::close(feed);
  });
  std::vector<unsigned char> frame(static_cast<size_t>(width) * height * 3);
  while (readAll(out[0], frame.data(), frame.size(), &watch, stop)) {
    if (!sink(result.frames, frame.data(), &result.error)) {
      result.sinkFailed = true;
      break;
    }
    ++result.frames;
  }
  // The host ends with its output: a failed sink or a stop ends it sooner,
  // at once if it has not ended half a second after SIGTERM.
  const bool ending = result.sinkFailed || *stop;
  if (ending) ::kill(pid, SIGTERM);
  ::close(out[0]);
  feeder.join();
  for (int tries = 0; ending && !watch.ended(); ++tries) {
    if (tries == 50) ::kill(pid, SIGKILL);
    ::usleep(10000);
  }
  int wstatus = watch.status;
  if (!watch.gone)
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

// The host's frames go where the native renderer's go.
int renderWithHost(const std::string& host, const std::vector<std::string>& hostArgs,
                   const std::function<media::AudioSource()>& sound,
                   const std::function<media::AudioSource(media::VideoFormat*)>& track, long long estimate,
                   const media::VideoFormat& format, FrameOutput* output, const std::string& framesDir, bool quiet,
                   const volatile sig_atomic_t* stop) {
  std::string error;
  if (output->isVideo()) {
    media::VideoFormat trackFormat = format;
    media::AudioSource trackSource = track(&trackFormat);
    if (!output->openVideo(trackFormat, std::move(trackSource), &error)) {
      report("%s", error.c_str());
      return kExitOutput;
    }
  }
  long long total = estimate;
  std::vector<std::string> command = {"wine", host, "--quiet", "-o", "-",
                                      "--pcm", std::to_string(format.sampleRate) + ":" + std::to_string(format.channels)};
  command.insert(command.end(), hostArgs.begin(), hostArgs.end());
  const auto began = std::chrono::steady_clock::now();
  HostFrameSink sink = [&](long long frame, const unsigned char* rgb, std::string* why) {
    if (!framesDir.empty() && !writePng(framesDir, frame, format.width, format.height, rgb, why)) return false;
    if (!output->write(frame, rgb, why)) return false;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    showProgress(frame + 1, total, seconds, frame + 1 == total, quiet);
    return true;
  };
  const HostRunResult run = runHostFrames(command, sound(), format.channels, format.width, format.height, sink, stop);
  // The host's frames: the sound's seconds times the rate, as every run rounds them.
  total = std::llround(static_cast<double>(run.soundFrames) / format.sampleRate * format.fps);
  int status = 0;
  const bool stoppedInRun = *stop != 0;
  if (stoppedInRun) {
    status = reportInterrupted(run.frames, total, output->isVideo(), quiet, *stop);
  } else if (run.sinkFailed) {
    report("%s", run.error.c_str());
    status = kExitOutput;
  } else if (run.status != 0) {
    if (!run.error.empty()) report("%s", run.error.c_str());
    else report("the DLL's host failed (status %d): see its message above", run.status);
    status = run.status > 0 && run.status < 128 ? run.status : kExitCannotDraw;
  } else if (run.frames < total) {
    report("the render stopped early: %lld of %lld frames (a scripted Esc ends it)%s", run.frames, total,
           output->isVideo() ? "; nothing written" : "");
    status = kExitOutput;
  }
  status = output->close(status == 0, status, stop);
  // A stop during the video's end: nothing written either.
  if (*stop && !stoppedInRun) status = reportInterrupted(run.frames, total, output->isVideo(), quiet, *stop);
  return status;
}
