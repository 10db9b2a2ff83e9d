// visdata_main.cpp: corvelle_visdata, which turns a WAV file into the vis
// data the host hands the plug-in, frame after frame, with the host's own
// analysis (host/analysis.cpp): the benchmarks and the traces then draw the
// same pictures as the offline render of that file.
//
// Usage: corvelle_visdata INPUT.wav FPS OUTPUT
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/analysis.h"
#include "host/audio.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: corvelle_visdata INPUT.wav FPS OUTPUT\n");
    return 2;
  }
  Audio audio;
  std::string error;
  if (!readWavFile(argv[1], &audio, &error)) {
    std::fprintf(stderr, "corvelle_visdata: %s\n", error.c_str());
    return 1;
  }
  const double fps = std::atof(argv[2]);
  FILE* out = std::fopen(argv[3], "wb");
  if (fps <= 0 || out == nullptr) return 2;
  const long long frames = std::llround(std::floor(audio.seconds() * fps));
  for (long long i = 0; i < frames; ++i) {
    // Each frame's audio at its own timestamp, as the host's offline mode takes it.
    const long long first = std::llround(static_cast<double>(i) / fps * audio.rate);
    VisData vis;
    if (first < 0 || static_cast<size_t>(first) >= audio.frames())
      clearVisData(&vis);
    else
      analyseBlock(&audio.samples[static_cast<size_t>(first) * audio.channels], audio.frames() - first,
                   audio.channels, &vis);
    std::fwrite(&vis, sizeof vis, 1, out);
  }
  std::fclose(out);
  std::printf("%s: %lld frames of vis data\n", argv[3], frames);
  return 0;
}
