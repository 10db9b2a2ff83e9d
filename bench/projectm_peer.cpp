// projectm_peer.cpp: corvelle_projectm_peer, the projectM peer of the
// offline render: projectM (Debian's libprojectM) with one fixed preset,
// rendering into an offscreen Mesa (OSMesa) context of the frame size, fed
// the same 16-bit stereo PCM at the same frames per second, each finished
// frame read back as RGB and written out, as the host writes its frames.
//
// Usage: corvelle_projectm_peer PCM_FILE PRESET WIDTH HEIGHT FRAMES OUTPUT [FPS]
// PCM_FILE: raw interleaved s16le stereo at 44100 Hz. Prints the frames per second.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/osmesa.h>
#include <GL/gl.h>
#include <libprojectM/PCM.hpp>
#include <libprojectM/projectM.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// projectM looks some entry points up through GLX, which has no context
// here: they come from the current OSMesa context instead.
extern "C" __attribute__((visibility("default"))) void (*glXGetProcAddress(const GLubyte* name))() {
  return reinterpret_cast<void (*)()>(OSMesaGetProcAddress(reinterpret_cast<const char*>(name)));
}

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: corvelle_projectm_peer PCM_FILE PRESET WIDTH HEIGHT FRAMES OUTPUT [FPS]\n");
    return 2;
  }
  const std::string preset = argv[2];
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]), frames = std::atoi(argv[5]);
  const double fps = argc > 7 ? std::atof(argv[7]) : 30.0;
  std::vector<short> pcm;
  if (FILE* f = std::fopen(argv[1], "rb")) {
    short buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, sizeof(short), 4096, f)) > 0) pcm.insert(pcm.end(), buffer, buffer + n);
    std::fclose(f);
  }
  if (pcm.size() < 2 || width < 1 || height < 1 || frames < 1) {
    std::fprintf(stderr, "corvelle_projectm_peer: no PCM in %s, or a bad size\n", argv[1]);
    return 2;
  }
  FILE* out = std::fopen(argv[6], "wb");
  if (out == nullptr) return 2;

  // A compatibility context: projectM's texture loader asks glGetString for
  // the extension list, which a core context does not give.
  OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  if (context == nullptr) {
    std::fprintf(stderr, "corvelle_projectm_peer: no OSMesa context\n");
    return 1;
  }
  std::vector<unsigned char> colour(static_cast<size_t>(width) * height * 4);
  if (!OSMesaMakeCurrent(context, colour.data(), GL_UNSIGNED_BYTE, width, height)) return 1;

  projectM::Settings settings;
  settings.windowWidth = width;
  settings.windowHeight = height;
  settings.fps = static_cast<int>(fps);
  settings.meshX = 32;
  settings.meshY = 24;
  settings.textureSize = 512;
  settings.presetURL = preset.substr(0, preset.find_last_of('/'));
  settings.datadir = preset.substr(0, preset.find_last_of('/'));
  settings.hardcutEnabled = false;
  settings.shuffleEnabled = false;
  settings.presetDuration = 100000;
  settings.smoothPresetDuration = 0;
  projectM visual(settings, projectM::FLAG_DISABLE_PLAYLIST_LOAD);
  visual.addPresetURL(preset, "peer", RatingList{3, 3});  // hard and soft cut ratings
  visual.selectPreset(0, true);
  visual.setPresetLock(true);
  visual.projectM_resetGL(width, height);

  const size_t stereoFrames = pcm.size() / 2;
  const double perFrame = 44100.0 / fps;
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  auto render = [&](int i) {
    size_t first = static_cast<size_t>(i * perFrame) % stereoFrames;
    size_t count = static_cast<size_t>(perFrame);
    if (first + count > stereoFrames) count = stereoFrames - first;
    visual.pcm()->addPCM16Data(&pcm[first * 2], static_cast<short>(count));
    visual.renderFrame();
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::fwrite(rgb.data(), 1, rgb.size(), out);
  };
  for (int i = 0; i < 5; ++i) render(i);  // shaders compiled, textures made
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) render(5 + i);
  glFinish();
  std::fflush(out);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("size=%dx%d frames=%d seconds=%.4f fps=%.2f\n", width, height, frames, seconds, frames / seconds);
  std::fclose(out);
  OSMesaDestroyContext(context);
  return 0;
}
