// latency_probe.cpp: the sound side of the live latency benchmark, on the
// PulseAudio simple API and the monotonic clock (the clock corvelle-live's
// --dump-vis stamps its frames with).
//
//   corvelle_latency_probe clicks SINK COUNT GAP
//     plays COUNT clicks (50 ms of 1 kHz) into SINK, GAP seconds apart, after
//     GAP seconds of silence; prints, per click, when its first sample is heard.
//   corvelle_latency_probe onsets SOURCE SECONDS
//     records SOURCE for SECONDS and prints when each sound after a quiet
//     spell was heard.
//
// When a sample is heard: the stream's frames go through the sink at its
// rate, so sample n is heard at t0 + n / rate. Each write (read) gives one
// estimate of t0, from the time and the latency the server reports then;
// the estimates jump while the stream starts, so t0 is their median over
// the run after its first second.
//
// Times are CLOCK_MONOTONIC seconds, one per line.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kChunk = 128;  // frames per write or read: about 3 ms

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

pa_simple* openStream(pa_stream_direction_t direction, const char* device, int* err) {
  pa_sample_spec spec{};
  spec.format = PA_SAMPLE_S16LE;
  spec.rate = kRate;
  spec.channels = kChannels;
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof(attr));
  // Small buffers either way: the probe's own uncertainty stays a few ms.
  const uint32_t bytes = kChunk * kChannels * sizeof(int16_t);
  if (direction == PA_STREAM_PLAYBACK) {
    attr.tlength = 4 * bytes;
    attr.prebuf = bytes;
    attr.minreq = bytes;
  } else {
    attr.fragsize = bytes;
  }
  return pa_simple_new(nullptr, "corvelle-latency-probe", direction, device, "latency probe", &spec, nullptr, &attr,
                       err);
}

// The stream's start t0 from its estimates after the first second (all of them in a shorter run).
double streamStart(const std::vector<double>& estimates, size_t settled) {
  std::vector<double> late(estimates.begin() + static_cast<long>(settled < estimates.size() ? settled : 0),
                           estimates.end());
  std::sort(late.begin(), late.end());
  return late.empty() ? 0.0 : late[late.size() / 2];
}

int clicks(const char* sink, int count, double gap) {
  int err = 0;
  pa_simple* out = openStream(PA_STREAM_PLAYBACK, sink, &err);
  if (out == nullptr) {
    std::fprintf(stderr, "latency probe: cannot play into '%s': %s\n", sink, pa_strerror(err));
    return 1;
  }
  const long gapFrames = std::lround(gap * kRate);
  const long clickFrames = kRate / 20;
  std::vector<int16_t> chunk(kChunk * kChannels);
  std::vector<double> estimates;  // of t0, one per write
  std::vector<long> starts;       // frame index of each click
  long written = 0;               // frames written so far
  for (int click = 0; click < count; ++click) {
    starts.push_back(written + gapFrames);
    for (long at = 0; at < gapFrames + clickFrames; at += kChunk, written += kChunk) {
      for (int i = 0; i < kChunk; ++i) {
        const long n = at + i - gapFrames;
        const double value = n >= 0 && n < clickFrames ? 16000.0 * std::sin(2 * M_PI * 1000.0 * n / kRate) : 0.0;
        for (int c = 0; c < kChannels; ++c) chunk[i * kChannels + c] = static_cast<int16_t>(value);
      }
      // Everything written so far is heard within the reported latency.
      const pa_usec_t queued = pa_simple_get_latency(out, &err);
      estimates.push_back(monotonicSeconds() + queued * 1e-6 - static_cast<double>(written) / kRate);
      if (pa_simple_write(out, chunk.data(), chunk.size() * sizeof(int16_t), &err) < 0) {
        std::fprintf(stderr, "latency probe: write failed: %s\n", pa_strerror(err));
        pa_simple_free(out);
        return 1;
      }
    }
  }
  pa_simple_drain(out, &err);
  pa_simple_free(out);
  const double t0 = streamStart(estimates, kRate / kChunk);
  for (long start : starts) std::printf("%.6f\n", t0 + static_cast<double>(start) / kRate);
  return 0;
}

int onsets(const char* source, double seconds) {
  int err = 0;
  pa_simple* in = openStream(PA_STREAM_RECORD, source, &err);
  if (in == nullptr) {
    std::fprintf(stderr, "latency probe: cannot record '%s': %s\n", source, pa_strerror(err));
    return 1;
  }
  std::vector<int16_t> chunk(kChunk * kChannels);
  std::vector<double> estimates;  // of t0, one per read
  std::vector<long> loudFrom;     // frame index of each onset
  long read = 0;                  // frames read so far
  const double end = monotonicSeconds() + seconds;
  long quiet = kRate;  // frames since the last loud one; start as after a quiet spell
  while (monotonicSeconds() < end) {
    if (pa_simple_read(in, chunk.data(), chunk.size() * sizeof(int16_t), &err) < 0) {
      std::fprintf(stderr, "latency probe: read failed: %s\n", pa_strerror(err));
      pa_simple_free(in);
      return 1;
    }
    // The newest frame read was heard the reported latency ago.
    const pa_usec_t waiting = pa_simple_get_latency(in, &err);
    for (int i = 0; i < kChunk; ++i) {
      const bool loud = std::abs(chunk[i * kChannels]) > 1000;
      if (loud && quiet >= kRate / 5) loudFrom.push_back(read + i);
      quiet = loud ? 0 : quiet + 1;
    }
    read += kChunk;
    estimates.push_back(monotonicSeconds() - waiting * 1e-6 - static_cast<double>(read - 1) / kRate);
  }
  pa_simple_free(in);
  const double t0 = streamStart(estimates, kRate / kChunk);
  for (long at : loudFrom) std::printf("%.6f\n", t0 + static_cast<double>(at) / kRate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "clicks" && argc == 5) return clicks(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
  if (mode == "onsets" && argc == 4) return onsets(argv[2], std::atof(argv[3]));
  std::fprintf(stderr,
               "usage: corvelle_latency_probe clicks SINK COUNT GAP\n"
               "       corvelle_latency_probe onsets SOURCE SECONDS\n");
  return 2;
}
