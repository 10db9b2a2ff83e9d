// visdata_main.cpp: corvelle_visdata, which turns a WAV file into the vis
// data the host hands the plug-in, frame after frame, as an offline render
// of that file walks it (app/offline.h, engine/analysis.h): the benchmarks
// and the traces then draw the same pictures as the offline render.
//
// Usage: corvelle_visdata INPUT.wav FPS OUTPUT
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/analysis.h"
#include "engine/audio.h"
#include "app/offline.h"
#include "app/transport.h"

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
  RunDescription options;
  options.offline = true;
  options.fps = std::atof(argv[2]);
  FILE* out = std::fopen(argv[3], "wb");
  if (options.fps <= 0 || out == nullptr) return 2;
  // The frames of the render, each with the sound at its own timestamp.
  const long long frames = offlineFrameCount(options, audio);
  Transport transport;
  transportStart(&transport, 0.0);
  for (long long i = 0; i < frames; ++i) {
    VisData vis;
    analyseAt(audio, transportOfflinePosition(transport, options.fps), transport.state == PlayState::Stopped, &vis);
    std::fwrite(&vis, sizeof vis, 1, out);
    transportOfflineAdvance(&transport);
  }
  std::fclose(out);
  std::printf("%s: %lld frames of vis data\n", argv[3], frames);
  return 0;
}
