// The library's frames: offscreen they are corvelle-render's for the same
// WAV, settings record, size, rate and keys, byte for byte; drawn into a
// caller's framebuffer they are the offscreen ones and the caller's state
// is as it was; instances side by side each draw what they draw alone.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#define EGL_EGLEXT_PROTOTYPES
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio.h"
#include "corvelle/corvelle.h"
#include "engine/settings.h"
#include "support/temp_dir.h"

namespace {

constexpr int kWidth = 96, kHeight = 72, kFps = 30;

// A settings record with the given changes from the defaults.
Settings recordWith(int32_t mode, int32_t amplitude, uint8_t spinY, uint8_t tunnel) {
  Settings s;
  setDefaultSettings(&s);
  s.displayMode = mode;
  s.amplitude = amplitude;
  s.spinY = spinY;
  s.tunnel = tunnel;
  return s;
}

// One run: a record, a sound and the keys pressed before given frames.
struct SoundRun {
  Settings record;
  Audio audio;
  std::map<int, std::vector<uint32_t>> keys;  // frame -> keys
  int frames;
  std::vector<float> floats;  // when not empty: the sound instead, as float samples of floatChannels
  int floatChannels = 0;
};

// The run's sound as a WAV file: 16-bit, or 32-bit float of floatChannels.
bool writeSound(const SoundRun& run, const std::string& path) {
  if (run.floats.empty()) return writeWavFile(path.c_str(), run.audio);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const uint32_t data = static_cast<uint32_t>(run.floats.size() * 4), channels = run.floatChannels;
  const uint32_t rate = run.audio.rate, fmtSize = 16, riffSize = 36 + data, byteRate = rate * channels * 4;
  const uint16_t format = 3, channels16 = static_cast<uint16_t>(channels), align = static_cast<uint16_t>(channels * 4),
                 bits = 32;
  std::fwrite("RIFF", 1, 4, f);
  std::fwrite(&riffSize, 4, 1, f);
  std::fwrite("WAVEfmt ", 1, 8, f);
  std::fwrite(&fmtSize, 4, 1, f);
  std::fwrite(&format, 2, 1, f);
  std::fwrite(&channels16, 2, 1, f);
  std::fwrite(&rate, 4, 1, f);
  std::fwrite(&byteRate, 4, 1, f);
  std::fwrite(&align, 2, 1, f);
  std::fwrite(&bits, 2, 1, f);
  std::fwrite("data", 1, 4, f);
  std::fwrite(&data, 4, 1, f);
  std::fwrite(run.floats.data(), 4, run.floats.size(), f);
  return std::fclose(f) == 0;
}

// The frames of `run` through the API, offscreen, as RGB, the sound fed in
// pieces of `chunk` frames ahead of each draw.
std::vector<uint8_t> apiFrames(const SoundRun& run, size_t chunk) {
  corvelle_instance* instance = nullptr;
  EXPECT_EQ(corvelle_create_from_record(&run.record, sizeof(Settings), &instance), CORVELLE_OK);
  std::vector<uint8_t> rgb, rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  size_t fed = 0;
  const bool isFloat = !run.floats.empty();
  const size_t total = isFloat ? run.floats.size() / run.floatChannels : run.audio.frames();
  for (int n = 0; n < run.frames; ++n) {
    const double seconds = static_cast<double>(n) / kFps;
    const size_t need = std::min(total, static_cast<size_t>(seconds * run.audio.rate) + 1024);
    while (fed < need) {
      const size_t piece = std::min(chunk, total - fed);
      const double at = static_cast<double>(fed) / run.audio.rate;
      EXPECT_EQ(isFloat ? corvelle_feed_f32(instance, &run.floats[fed * run.floatChannels], piece, run.floatChannels,
                                            run.audio.rate, at)
                        : corvelle_feed_s16(instance, &run.audio.samples[fed * run.audio.channels], piece,
                                            run.audio.channels, run.audio.rate, at),
                CORVELLE_OK);
      fed += piece;
    }
    auto due = run.keys.find(n);
    if (due != run.keys.end()) {
      for (uint32_t key : due->second) EXPECT_EQ(corvelle_press_key(instance, key, nullptr), CORVELLE_OK);
    }
    EXPECT_EQ(corvelle_draw_offscreen(instance, seconds, kWidth, kHeight, rgba.data(), 0), CORVELLE_OK)
        << corvelle_last_error();
    for (size_t p = 0; p < rgba.size(); p += 4) rgb.insert(rgb.end(), &rgba[p], &rgba[p + 3]);
  }
  corvelle_destroy(instance);
  return rgb;
}

#ifdef CORVELLE_RENDER
// corvelle-render's raw frames of the same run.
std::vector<uint8_t> rendererFrames(const SoundRun& run, const TempDir& dir) {
  const std::string wav = dir.path + "/sound.wav", record = dir.path + "/record.ini",
                    out = dir.path + "/frames.rgb";
  EXPECT_TRUE(writeSound(run, wav));
  FILE* f = std::fopen(record.c_str(), "wb");
  std::fwrite(&run.record, sizeof(Settings), 1, f);
  std::fclose(f);
  std::string keys;
  for (const auto& [frame, list] : run.keys)
    for (uint32_t key : list) {
      char one[32];
      std::snprintf(one, sizeof(one), "%s%d:%s", keys.empty() ? "" : ",", frame,
                    key == 0x6B ? "+" : key == 0x25 ? "left" : key == 0x26 ? "up" : std::string(1, static_cast<char>(key)).c_str());
      keys += one;
    }
  const std::string command = std::string(CORVELLE_RENDER) + " --quiet --jobs 2 --size " + std::to_string(kWidth) +
                              "x" + std::to_string(kHeight) + " --fps " + std::to_string(kFps) + " --seconds " +
                              std::to_string(static_cast<double>(run.frames) / kFps) + " --settings " + record +
                              (keys.empty() ? "" : " --keys " + keys) + " -o " + out + " " + wav;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<uint8_t> bytes;
  f = std::fopen(out.c_str(), "rb");
  if (f == nullptr) return bytes;
  unsigned char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

// Runs with different modes, effects, keys and sound layouts; fed in whole
// or in small pieces.
TEST(LibraryFrames, OffscreenFramesAreTheRenderersByteForByte) {
  struct Case {
    const char* what;
    Settings record;
    int rate;
    std::map<int, std::vector<uint32_t>> keys;
    size_t chunk;
    int floatChannels;  // 0: 16-bit stereo; else float of this many channels, with NaN and infinities
  };
  const Case cases[] = {
      {"defaults, the sound whole", recordWith(SolidPolygons, 4, 0, 1), 44100, {}, 1u << 20, 0},
      {"wireframe, spin, keys, 441-frame pieces", recordWith(Wireframe, 9, 1, 0), 44100,
       {{5, {'7', '2'}}, {12, {'6', 0x6B}}, {20, {'P', 0x25}}}, 441, 0},
      {"points at 22050 Hz, colour keys, 100-frame pieces", recordWith(Points, 16, 0, 1), 22050,
       {{0, {'5', '8'}}, {9, {'3', 'E'}}}, 100, 0},
      {"float samples of 3 channels at 48000 Hz, 1000-frame pieces", recordWith(TimeLines, 3, 0, 1), 48000,
       {{3, {'6'}}}, 1000, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SoundRun run{c.record, {}, c.keys, 36};
    makeDemoSignal(&run.audio, c.rate, 1.5);
    if (c.floatChannels > 0) {  // the demo's two channels, a third, and a few samples no number can be
      run.floatChannels = c.floatChannels;
      for (size_t f = 0; f < run.audio.frames(); ++f)
        for (int ch = 0; ch < c.floatChannels; ++ch)
          run.floats.push_back(ch < 2 ? run.audio.samples[2 * f + ch] / 30000.0f : 0.9f);
      run.floats[1000] = NAN;
      run.floats[5001] = INFINITY;
      run.floats[9002] = -INFINITY;
      run.floats[12000] = 3.0f;
    }
    TempDir dir;
    const std::vector<uint8_t> expected = rendererFrames(run, dir);
    const std::vector<uint8_t> got = apiFrames(run, c.chunk);
    ASSERT_EQ(expected.size(), got.size());
    size_t firstDiffering = expected.size();
    for (size_t i = 0; i < expected.size() && firstDiffering == expected.size(); ++i)
      if (expected[i] != got[i]) firstDiffering = i;
    EXPECT_EQ(firstDiffering, expected.size())
        << "frame " << firstDiffering / (static_cast<size_t>(kWidth) * kHeight * 3) << " differs";
  }
}
#endif

// A context of the test's own, as a host makes one: EGL surfaceless,
// compatibility profile, a framebuffer object of its own bound. Its GL
// comes from eglGetProcAddress (this program's gl* symbols are the
// library's recorder).
class HostContext {
 public:
  bool open(int width, int height) {
    display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) return false;
    eglBindAPI(EGL_OPENGL_API);
    const EGLint wanted[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, wanted);
    if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
      return false;
    look(genFramebuffers, "glGenFramebuffers");
    look(bindFramebuffer, "glBindFramebuffer");
    look(genRenderbuffers, "glGenRenderbuffers");
    look(bindRenderbuffer, "glBindRenderbuffer");
    look(renderbufferStorage, "glRenderbufferStorage");
    look(framebufferRenderbuffer, "glFramebufferRenderbuffer");
    look(getIntegerv, "glGetIntegerv");
    look(isEnabled, "glIsEnabled");
    look(enable, "glEnable");
    look(viewport, "glViewport");
    look(matrixMode, "glMatrixMode");
    look(readPixels, "glReadPixels");
    look(lineWidth, "glLineWidth");
    look(getFloatv, "glGetFloatv");
    look(clearColor, "glClearColor");
    look(clear, "glClear");
    genFramebuffers(1, &framebuffer);
    bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    GLuint buffers[2];
    genRenderbuffers(2, buffers);
    bindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    bindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
    return true;
  }
  ~HostContext() {
    if (context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
  }
  template <typename F>
  void look(F& f, const char* name) {
    f = reinterpret_cast<F>(eglGetProcAddress(name));
  }

  EGLContext context() const { return context_; }

  GLuint framebuffer = 0;
  void (*genFramebuffers)(GLsizei, GLuint*);
  void (*bindFramebuffer)(GLenum, GLuint);
  void (*genRenderbuffers)(GLsizei, GLuint*);
  void (*bindRenderbuffer)(GLenum, GLuint);
  void (*renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei);
  void (*framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint);
  void (*getIntegerv)(GLenum, GLint*);
  GLboolean (*isEnabled)(GLenum);
  void (*enable)(GLenum);
  void (*viewport)(GLint, GLint, GLsizei, GLsizei);
  void (*matrixMode)(GLenum);
  void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  void (*lineWidth)(GLfloat);
  void (*getFloatv)(GLenum, GLfloat*);
  void (*clearColor)(GLfloat, GLfloat, GLfloat, GLfloat);
  void (*clear)(GLbitfield);

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
};

// Frames drawn into the host's framebuffer and offscreen by turns on one
// instance: each is the offscreen run's frame, and neither kind of draw
// changes the host's current context or its state.
TEST(LibraryFrames, CallersFramebufferAndOffscreenByTurnsDrawTheSameAndKeepTheCallersState) {
  SoundRun run{recordWith(Wireframe, 6, 1, 1), {}, {{4, {'6', '2'}}}, 12};
  makeDemoSignal(&run.audio, 44100, 1.0);
  const std::vector<uint8_t> offscreen = apiFrames(run, 4096);

  HostContext host;
  ASSERT_TRUE(host.open(kWidth, kHeight));
  // The host's own clutter: a viewport, enables, a matrix mode, a line width, a clear colour.
  host.viewport(3, 4, 20, 10);
  host.enable(GL_SCISSOR_TEST);
  host.enable(GL_CULL_FACE);
  host.enable(GL_TEXTURE_2D);
  host.matrixMode(GL_PROJECTION);
  host.lineWidth(3.0f);
  host.clearColor(0.5f, 0.25f, 0.125f, 1.0f);

  corvelle_instance* instance = nullptr;
  ASSERT_EQ(corvelle_create_from_record(&run.record, sizeof(Settings), &instance), CORVELLE_OK);
  ASSERT_EQ(corvelle_feed_s16(instance, run.audio.samples.data(), run.audio.frames(), 2, 44100, 0.0), CORVELLE_OK);
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int n = 0; n < run.frames; ++n) {
    const bool inHost = n % 3 != 1;  // offscreen at frames 1, 4, 7, 10; the first draw is the host's
    SCOPED_TRACE(std::to_string(n) + (inHost ? " in the host's framebuffer" : " offscreen"));
    if (n == 4) {
      for (uint32_t key : run.keys[4]) ASSERT_EQ(corvelle_press_key(instance, key, nullptr), CORVELLE_OK);
    }
    if (inHost) {
      ASSERT_EQ(corvelle_draw_gl(instance, static_cast<double>(n) / kFps, kWidth, kHeight), CORVELLE_OK)
          << corvelle_last_error();
      host.readPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    } else {
      ASSERT_EQ(corvelle_draw_offscreen(instance, static_cast<double>(n) / kFps, kWidth, kHeight, pixels.data(), 0),
                CORVELLE_OK)
          << corvelle_last_error();
    }
    EXPECT_EQ(eglGetCurrentContext(), host.context());
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
    size_t differing = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          const int row = inHost ? kHeight - 1 - y : y;  // the host's read starts at the bottom row
          differing += pixels[(static_cast<size_t>(row) * kWidth + x) * 4 + c] !=
                       offscreen[n * frameBytes + (static_cast<size_t>(y) * kWidth + x) * 3 + c];
        }
    EXPECT_EQ(differing, 0u);
    GLint viewport[4], mode = 0, bound = 0;
    GLfloat width = 0, clear[4];
    host.getIntegerv(GL_VIEWPORT, viewport);
    host.getIntegerv(GL_MATRIX_MODE, &mode);
    host.getIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    host.getFloatv(GL_LINE_WIDTH, &width);
    host.getFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[1], 4);
    EXPECT_EQ(viewport[2], 20);
    EXPECT_EQ(viewport[3], 10);
    EXPECT_EQ(mode, GL_PROJECTION);
    EXPECT_EQ(bound, static_cast<GLint>(host.framebuffer));
    EXPECT_EQ(width, 3.0f);
    EXPECT_EQ(clear[1], 0.25f);
    EXPECT_TRUE(host.isEnabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(host.isEnabled(GL_CULL_FACE));
    EXPECT_TRUE(host.isEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(host.isEnabled(GL_FOG));
    EXPECT_FALSE(host.isEnabled(GL_DEPTH_TEST));
  }
  corvelle_destroy(instance);
  EXPECT_EQ(eglGetCurrentContext(), host.context());
}

// Two runs that differ in everything: settings, sound, keys.
SoundRun firstRun() {
  SoundRun run{recordWith(SolidPolygons, 5, 0, 1), {}, {{3, {'7'}}, {8, {'1', 0x26}}}, 16};
  makeDemoSignal(&run.audio, 44100, 1.0);
  return run;
}
SoundRun secondRun() {
  SoundRun run{recordWith(TimeLines, 12, 1, 0), {}, {{2, {'4', '8'}}, {10, {'6'}}}, 16};
  makeDemoSignal(&run.audio, 32000, 1.0);
  for (int16_t& s : run.audio.samples) s = static_cast<int16_t>(s / 3);
  return run;
}

// Steps a run one frame at a time on its own instance.
struct Stepper {
  const SoundRun& run;
  corvelle_instance* instance = nullptr;
  std::vector<uint8_t> rgb;
  int next = 0;
  explicit Stepper(const SoundRun& r) : run(r) {
    EXPECT_EQ(corvelle_create_from_record(&run.record, sizeof(Settings), &instance), CORVELLE_OK);
    EXPECT_EQ(corvelle_feed_s16(instance, run.audio.samples.data(), run.audio.frames(), run.audio.channels,
                                run.audio.rate, 0.0),
              CORVELLE_OK);
  }
  ~Stepper() { corvelle_destroy(instance); }
  void step() {
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    auto due = run.keys.find(next);
    if (due != run.keys.end()) {
      for (uint32_t key : due->second) EXPECT_EQ(corvelle_press_key(instance, key, nullptr), CORVELLE_OK);
    }
    EXPECT_EQ(corvelle_draw_offscreen(instance, static_cast<double>(next) / kFps, kWidth, kHeight, rgba.data(), 0),
              CORVELLE_OK)
        << corvelle_last_error();
    for (size_t p = 0; p < rgba.size(); p += 4) rgb.insert(rgb.end(), &rgba[p], &rgba[p + 3]);
    ++next;
  }
};

// A child forked after offscreen draws has neither the drawing thread nor
// Mesa's threads: its draws fail at once with a reason, never hang; the
// parent's go on as before.
TEST(LibraryFrames, AForkedChildsOffscreenDrawFailsAtOnceAndTheParentDrawsOn) {
  SoundRun run = firstRun();
  run.frames = 4;
  run.keys.clear();
  const std::vector<uint8_t> alone = apiFrames(run, 1u << 20);
  corvelle_instance* instance = nullptr;
  ASSERT_EQ(corvelle_create_from_record(&run.record, sizeof(Settings), &instance), CORVELLE_OK);
  ASSERT_EQ(corvelle_feed_s16(instance, run.audio.samples.data(), run.audio.frames(), 2, 44100, 0.0), CORVELLE_OK);
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4), rgb;
  auto draw = [&](int n) {
    const corvelle_status status = corvelle_draw_offscreen(instance, static_cast<double>(n) / kFps, kWidth, kHeight,
                                                           rgba.data(), 0);
    if (status == CORVELLE_OK)
      for (size_t p = 0; p < rgba.size(); p += 4) rgb.insert(rgb.end(), &rgba[p], &rgba[p + 3]);
    return status;
  };
  ASSERT_EQ(draw(0), CORVELLE_OK);
  ASSERT_EQ(draw(1), CORVELLE_OK);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);  // a hang ends the child with SIGALRM
    const bool refused = draw(2) == CORVELLE_ERROR_NO_GL && std::strstr(corvelle_last_error(), "forked") != nullptr;
    corvelle_destroy(instance);
    _exit(refused ? 0 : 1);
  }
  int how = 0;
  ASSERT_EQ(waitpid(child, &how, 0), child);
  EXPECT_TRUE(WIFEXITED(how) && WEXITSTATUS(how) == 0)
      << (WIFSIGNALED(how) ? "the child died of signal " + std::to_string(WTERMSIG(how))
                           : "the child's draw was not refused as forked");
  ASSERT_EQ(draw(2), CORVELLE_OK) << corvelle_last_error();
  ASSERT_EQ(draw(3), CORVELLE_OK) << corvelle_last_error();
  corvelle_destroy(instance);
  EXPECT_TRUE(rgb == alone) << "the parent's frames after the fork";
}

TEST(LibraryInstances, InterleavedOnOneThreadAndSideBySideOnTwoDrawWhatEachDrawsAlone) {
  const SoundRun a = firstRun(), b = secondRun();
  const std::vector<uint8_t> aloneA = apiFrames(a, 1u << 20), aloneB = apiFrames(b, 1u << 20);
  ASSERT_NE(aloneA, aloneB);
  {
    Stepper first(a), second(b);
    for (int n = 0; n < a.frames; ++n) {
      first.step();
      second.step();
    }
    EXPECT_TRUE(first.rgb == aloneA) << "interleaved: the first instance's frames";
    EXPECT_TRUE(second.rgb == aloneB) << "interleaved: the second instance's frames";
  }
  std::vector<uint8_t> threadA, threadB;
  std::thread one([&] { threadA = apiFrames(a, 1u << 20); });
  std::thread two([&] { threadB = apiFrames(b, 1u << 20); });
  one.join();
  two.join();
  EXPECT_TRUE(threadA == aloneA) << "on two threads: the first instance's frames";
  EXPECT_TRUE(threadB == aloneB) << "on two threads: the second instance's frames";
}

}  // namespace
