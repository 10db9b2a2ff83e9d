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

#include <algorithm>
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

// At this size a frame is 96 * 72 * 3 = 20736 bytes as RGB and 27648 as RGBA. Both sides of each
// comparison with the renderer take their size from here, so a change reaches them together.
constexpr int kWidth = 96, kHeight = 72, kFps = 30;

// A settings record with the given changes from the defaults.
Settings recordWith(int32_t mode, int32_t amplitude, uint8_t spinY, uint8_t tunnel) {
  Settings s;
  // The defaults go in first so that the fields not named here hold defined values. The whole
  // struct is later handed over as raw bytes, both to the library and to the renderer's settings
  // file.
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
  // Keys of one frame are pressed in the order of the vector, and before that frame is drawn. The
  // map keeps the frames ascending, which is also the order they take in the renderer's --keys
  // list.
  std::map<int, std::vector<uint32_t>> keys;  // frame -> keys
  int frames;
  // The samples are interleaved, so the length is frames * floatChannels. The rate still comes
  // from audio.rate, and floatChannels must be above 0 whenever this is filled, because apiFrames
  // divides by it.
  std::vector<float> floats;  // when not empty: the sound instead, as float samples of floatChannels
  int floatChannels = 0;
};

// The run's sound as a WAV file: 16-bit, or 32-bit float of floatChannels.
bool writeSound(const SoundRun& run, const std::string& path) {
  if (run.floats.empty()) return writeWavFile(path.c_str(), run.audio);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // The sizes follow from the canonical 44-byte header: riffSize leaves out the first 8 bytes,
  // hence 36 + data. Three channels at 48000 Hz give align 12 and byteRate 576000. Format 3 is the
  // WAV tag for IEEE float samples.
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
  // The writes are buffered, so a full disk may show only when the file is closed; the result of
  // fclose is therefore part of the answer.
  return std::fclose(f) == 0;
}

// The frames of `run` through the API, offscreen, as RGB, the sound fed in
// pieces of `chunk` frames ahead of each draw.
std::vector<uint8_t> apiFrames(const SoundRun& run, size_t chunk) {
  corvelle_instance* instance = nullptr;
  // The EXPECT macros are used here rather than ASSERT because a fatal gtest assertion can only
  // stand in a function returning void, and this one returns the frames.
  EXPECT_EQ(corvelle_create_from_record(&run.record, sizeof(Settings), &instance), CORVELLE_OK);
  std::vector<uint8_t> rgb, rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  size_t fed = 0;
  const bool isFloat = !run.floats.empty();
  // The total counts sample frames, not single samples: 300 floats of 3 channels are 100 frames.
  // The feeding loop counts in the same unit and multiplies by the channels only to index the
  // interleaved data.
  const size_t total = isFloat ? run.floats.size() / run.floatChannels : run.audio.frames();
  for (int n = 0; n < run.frames; ++n) {
    const double seconds = static_cast<double>(n) / kFps;
    // The sound is kept 1024 frames ahead of the time drawn, up to its end. At 44100 Hz the first
    // draw needs 1024 frames and draw 30, at one second, needs 45124. Whole pieces are fed, so the
    // last one may go past the need; a chunk of 1 << 20 hands over a short sound before the first
    // draw.
    const size_t need = std::min(total, static_cast<size_t>(seconds * run.audio.rate) + 1024);
    while (fed < need) {
      const size_t piece = std::min(chunk, total - fed);
      // Each piece carries the time of its own first frame, so the pieces join without a gap: in
      // pieces of 441 at 44100 Hz the second one is stamped 0.01 seconds.
      const double at = static_cast<double>(fed) / run.audio.rate;
      EXPECT_EQ(isFloat ? corvelle_feed_f32(instance, &run.floats[fed * run.floatChannels], piece, run.floatChannels,
                                            run.audio.rate, at)
                        : corvelle_feed_s16(instance, &run.audio.samples[fed * run.audio.channels], piece,
                                            run.audio.channels, run.audio.rate, at),
                CORVELLE_OK);
      fed += piece;
    }
    // The run is const, so the keys are looked up with find; operator[] would have to insert an
    // entry for a frame without keys.
    auto due = run.keys.find(n);
    if (due != run.keys.end()) {
      for (uint32_t key : due->second) EXPECT_EQ(corvelle_press_key(instance, key, nullptr), CORVELLE_OK);
    }
    EXPECT_EQ(corvelle_draw_offscreen(instance, seconds, kWidth, kHeight, rgba.data(), 0), CORVELLE_OK)
        << corvelle_last_error();
    // The fourth byte of each pixel is dropped, which leaves the three-byte layout of the
    // renderer's raw output. Rows stay in the order the library gives them, top row first.
    for (size_t p = 0; p < rgba.size(); p += 4) rgb.insert(rgb.end(), &rgba[p], &rgba[p + 3]);
  }
  corvelle_destroy(instance);
  return rgb;
}

#ifdef CORVELLE_RENDER
// corvelle-render's raw frames of the same run.
std::vector<uint8_t> rendererFrames(const SoundRun& run, const TempDir& dir, int fps = kFps) {
  // The run goes through files in the caller's temporary directory: the sound as WAV, the record
  // as the raw bytes of the struct, and the output as raw RGB frames one after another. A second
  // call with the same directory overwrites them, so a caller must take the returned bytes and not
  // the file.
  const std::string wav = dir.path + "/sound.wav", record = dir.path + "/record.ini",
                    out = dir.path + "/frames.rgb";
  EXPECT_TRUE(writeSound(run, wav));
  FILE* f = std::fopen(record.c_str(), "wb");
  std::fwrite(&run.record, sizeof(Settings), 1, f);
  std::fclose(f);
  std::string keys;
  // The keys become a comma-separated list of frame:key pairs, so {5: '7', '2'} turns into
  // "5:7,5:2". Three codes are spelled as words or signs, since as characters 0x25 and 0x26 would
  // be '%' and '&' and 0x6B would be 'k'; other codes are written as the character they equal.
  for (const auto& [frame, list] : run.keys)
    for (uint32_t key : list) {
      char one[32];
      std::snprintf(one, sizeof(one), "%s%d:%s", keys.empty() ? "" : ",", frame,
                    key == 0x6B ? "+" : key == 0x25 ? "left" : key == 0x26 ? "up" : std::string(1, static_cast<char>(key)).c_str());
      keys += one;
    }
  // The length is passed in seconds, as frames / fps: 36 frames at 30 are "1.200000".
  // std::to_string keeps six decimals, so 10 frames become "0.333333", and callers compare the
  // number of bytes that come back before they look at the pixels.
  const std::string command = std::string(CORVELLE_RENDER) + " --quiet --jobs 2 --size " + std::to_string(kWidth) +
                              "x" + std::to_string(kHeight) + " --fps " + std::to_string(fps) + " --seconds " +
                              std::to_string(static_cast<double>(run.frames) / fps) + " --settings " + record +
                              (keys.empty() ? "" : " --keys " + keys) + " -o " + out + " " + wav;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<uint8_t> bytes;
  f = std::fopen(out.c_str(), "rb");
  // A renderer that wrote nothing gives an empty vector, which the callers' size assertions then
  // report instead of an index out of range.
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
  // Each case changes several things at once: display mode, amplitude, sample rate, keys and piece
  // size. The piece sizes 441, 100 and 1000 do not divide the 1024 frames of lead, so piece ends
  // and draw times fall out of step, and the frames must not show it.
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
    // Dividing by 30000 rather than 32768 lets loud samples go a little past full scale, up to
    // 32767 / 30000 = 1.09. The third channel is a constant 0.9, so a mix-down that leaves it out
    // or reads the wrong stride gives other frames.
    if (c.floatChannels > 0) {  // the demo's two channels, a third, and a few samples no number can be
      run.floatChannels = c.floatChannels;
      for (size_t f = 0; f < run.audio.frames(); ++f)
        for (int ch = 0; ch < c.floatChannels; ++ch)
          run.floats.push_back(ch < 2 ? run.audio.samples[2 * f + ch] / 30000.0f : 0.9f);
      // With three channels these indices fall on different ones: 1000 is channel 1 of sample
      // frame 333, 5001 is channel 0 of frame 1667, 9002 is channel 2 of frame 3000 and 12000 is
      // channel 0 of frame 4000. At 48000 Hz all lie within the first 0.084 seconds, early enough
      // for the run's 36 frames to be drawn after them.
      run.floats[1000] = NAN;
      run.floats[5001] = INFINITY;
      run.floats[9002] = -INFINITY;
      run.floats[12000] = 3.0f;
    }
    TempDir dir;
    const std::vector<uint8_t> expected = rendererFrames(run, dir);
    const std::vector<uint8_t> got = apiFrames(run, c.chunk);
    // The loop below indexes both vectors with one counter, so unequal sizes have to end the test
    // here.
    ASSERT_EQ(expected.size(), got.size());
    // The size itself stands for no difference, and the loop stops at the first byte that differs.
    // Dividing that index by 20736 names the frame: byte 45000 lies in frame 2.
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
// The framebuffer a host draws into.
enum class HostFramebuffer {
  Depth16,    // a framebuffer object: RGBA8, 16-bit depth
  Depth24,    // a framebuffer object: RGBA8, 24-bit depth and 8-bit stencil
  Pbuffer16,  // the default framebuffer of an EGL pbuffer: RGBA8, 16-bit depth
};

// A host's GL context for one thread. The function pointers have no value until open has returned
// true, so nothing may be called through them before that. An object that was never opened can be
// destroyed without touching EGL, which the paced test uses for its offscreen cases.
class HostContext {
 public:
  // Makes the context current on the calling thread and leaves the wanted framebuffer bound. On
  // failure it returns false with whatever was already created still held in the members, where
  // the destructor finds it.
  bool open(int width, int height, HostFramebuffer kind = HostFramebuffer::Depth16) {
    display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) return false;
    eglBindAPI(EGL_OPENGL_API);
    // The compatibility profile is needed because the matrix mode, GL_TEXTURE_2D as an enable and
    // glBegin do not exist in a core profile.
    const EGLint wanted[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    // For the framebuffer object kinds no config is chosen: the context is created without one and
    // made current without a surface, so the objects made below are its only drawing target.
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (kind == HostFramebuffer::Pbuffer16) {
      const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                   EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                   EGL_DEPTH_SIZE, 16, EGL_NONE};
      EGLConfig configs[64];
      EGLint found = 0;
      if (!eglChooseConfig(display_, attributes, configs, 64, &found)) return false;
      // eglChooseConfig takes the depth size as a minimum, so it may also return configs with 24
      // or 32 bits. The loop takes the first with exactly 16, and open fails when there is none.
      for (EGLint i = 0; i < found && config == EGL_NO_CONFIG_KHR; ++i) {
        EGLint depth = 0;
        eglGetConfigAttrib(display_, configs[i], EGL_DEPTH_SIZE, &depth);
        if (depth == 16) config = configs[i];
      }
      const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
      // The surface is created only if a config was found, since the second half of the condition
      // is not evaluated otherwise.
      if (config == EGL_NO_CONFIG_KHR || (surface_ = eglCreatePbufferSurface(display_, config, size)) == EGL_NO_SURFACE)
        return false;
    }
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, wanted);
    if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, surface_, surface_, context_)) return false;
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
    look(scissor, "glScissor");
    look(isFramebuffer, "glIsFramebuffer");
    // A pbuffer needs no objects of its own. The framebuffer member stays 0, which is GL's name
    // for the default framebuffer.
    if (kind == HostFramebuffer::Pbuffer16) return true;
    genFramebuffers(1, &framebuffer);
    bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The renderbuffer names are not kept. They stay attached to the framebuffer object and go
    // when the context is destroyed.
    GLuint buffers[2];
    genRenderbuffers(2, buffers);
    bindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
    renderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
    bindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
    // Depth and stencil share one packed renderbuffer, so the 24-bit kind attaches it at the
    // combined point; the 16-bit format has no stencil part and goes to the depth point alone.
    const bool stencil = kind == HostFramebuffer::Depth24;
    renderbufferStorage(GL_RENDERBUFFER, stencil ? GL_DEPTH24_STENCIL8 : GL_DEPTH_COMPONENT16, width, height);
    framebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                            GL_RENDERBUFFER, buffers[1]);
    return true;
  }
  ~HostContext() {
    // The context is released before it is destroyed, because EGL puts off destroying one that is
    // still current; the surface follows for the same reason. The display stays initialized: EGL
    // returns the same display to each caller asking with the same arguments, so ending it would
    // reach beyond this object.
    if (context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  }
  // The whole framebuffer as RGBA, bottom row first.
  std::vector<uint8_t> pixels(int width, int height) {
    // Rows of four-byte pixels are multiples of 4 bytes at any width, so GL's default pack
    // alignment adds no padding and the buffer needs no stride. The read is not clipped by the
    // scissor box or the viewport.
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    readPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  template <typename F>
  void look(F& f, const char* name) {
    // F is deduced from the member passed in, so the declared pointer type is the only place where
    // the signature is stated; a wrong declaration would still compile.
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
  void (*scissor)(GLint, GLint, GLsizei, GLsizei);
  GLboolean (*isFramebuffer)(GLuint);
  // The framebuffer objects that exist among the first names (Mesa hands them out in order).
  int framebufferObjects() {
    // glIsFramebuffer is true only for a name that has been bound at least once, so a name merely
    // generated is not counted. Callers compare two counts and do not rely on the number itself.
    int count = 0;
    for (GLuint name = 1; name <= 64; ++name) count += isFramebuffer(name) ? 1 : 0;
    return count;
  }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
};

// Frames drawn into the host's framebuffer and offscreen by turns on one
// instance: each is the offscreen run's frame, and neither kind of draw
// changes the host's current context or its state.
TEST(LibraryFrames, CallersFramebufferAndOffscreenByTurnsDrawTheSameAndKeepTheCallersState) {
  SoundRun run{recordWith(Wireframe, 6, 1, 1), {}, {{4, {'6', '2'}}}, 12};
  makeDemoSignal(&run.audio, 44100, 1.0);
  // The reference is fed in pieces of 4096 as it goes, while the instance below gets the whole
  // sound at the start, so the comparison also covers the way of feeding.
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
  // These fractions are exact in binary, so the value read back after a draw can be compared with
  // == and needs no tolerance.
  host.clearColor(0.5f, 0.25f, 0.125f, 1.0f);

  corvelle_instance* instance = nullptr;
  ASSERT_EQ(corvelle_create_from_record(&run.record, sizeof(Settings), &instance), CORVELLE_OK);
  ASSERT_EQ(corvelle_feed_s16(instance, run.audio.samples.data(), run.audio.frames(), 2, 44100, 0.0), CORVELLE_OK);
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int n = 0; n < run.frames; ++n) {
    // The remainder pattern gives host, offscreen, host, host, offscreen and so on, so the draws
    // change over in both directions and also follow one another in the host. The keys of frame 4
    // land on an offscreen draw, and the host draw after it must show their effect.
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
    // The library may use a context of its own to draw offscreen, but on return the host's must be
    // current on this thread, or the host's GL calls below would go elsewhere.
    EXPECT_EQ(eglGetCurrentContext(), host.context());
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
    size_t differing = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) {
          // For y = 0, the top row of the offscreen frame, the host's row is 71, the last one it
          // read.
          const int row = inHost ? kHeight - 1 - y : y;  // the host's read starts at the bottom row
          // Each comparison adds 0 or 1, so the sum is the number of colour bytes that differ.
          // Alpha is left out, as the reference holds RGB only.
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
    // The host never enabled these two and GL starts with them off, so finding either on would
    // mean that a draw left it behind.
    EXPECT_FALSE(host.isEnabled(GL_FOG));
    EXPECT_FALSE(host.isEnabled(GL_DEPTH_TEST));
  }
  // Destroying the instance must not take the host's context off the thread either, which the last
  // check confirms.
  corvelle_destroy(instance);
  EXPECT_EQ(eglGetCurrentContext(), host.context());
}

#ifdef CORVELLE_RENDER
// Draws into a rectangle of host framebuffers of every kind, filled magenta
// before each frame: no pixel outside the rectangle changes, the pixels
// inside are corvelle-render's frame byte for byte with alpha 255, and the
// host's state is kept (its scissor box and viewport leave the frame alone).
TEST(LibraryRectangle, OnlyTheRectangleChangesAndItHoldsTheRenderersFramesOpaqueInAnyFramebuffer) {
  constexpr int kHostWidth = 160, kHostHeight = 120;
  SoundRun run{recordWith(SolidPolygons, 7, 1, 1), {}, {{3, {'6', '8'}}, {6, {'3'}}}, 10};
  makeDemoSignal(&run.audio, 44100, 1.0);
  TempDir dir;
  // The renderer runs once, before the cases, and its frames serve as the reference for each
  // framebuffer kind. The size check covers all ten frames, 207360 bytes, so the indexing by frame
  // below stays inside.
  const std::vector<uint8_t> expected = rendererFrames(run, dir);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kWidth) * kHeight * 3 * run.frames);
  struct Case {
    const char* what;
    HostFramebuffer kind;
    int x, y;      // the rectangle's lower left corner
    bool wholeGl;  // corvelle_draw_gl (1.0) instead, at (0, 0)
  };
  // The corners are chosen against the 160 by 120 host. At (64, 48) the rectangle ends exactly at
  // the right and top edges, as 64 + 96 = 160 and 48 + 72 = 120. At (-20, 60) its first 20 columns
  // and its top 12 rows fall outside, and only the part left in the host can be compared.
  const Case cases[] = {
      {"a framebuffer object with 24-bit depth and stencil", HostFramebuffer::Depth24, 37, 21, false},
      {"a framebuffer object with 16-bit depth", HostFramebuffer::Depth16, 64, 48, false},
      {"a pbuffer with 16-bit depth", HostFramebuffer::Pbuffer16, 5, 40, false},
      {"a pbuffer, corvelle_draw_gl", HostFramebuffer::Pbuffer16, 0, 0, true},
      {"a rectangle partly outside the framebuffer", HostFramebuffer::Depth24, -20, 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostContext host;
    ASSERT_TRUE(host.open(kHostWidth, kHostHeight, c.kind));
    corvelle_instance* instance = nullptr;
    ASSERT_EQ(corvelle_create_from_record(&run.record, sizeof(Settings), &instance), CORVELLE_OK);
    ASSERT_EQ(corvelle_feed_s16(instance, run.audio.samples.data(), run.audio.frames(), 2, 44100, 0.0), CORVELLE_OK);
    // These counts run over all frames of a case, so a failure is reported once and not for each
    // pixel.
    size_t outside = 0, inside = 0, translucent = 0;
    for (int n = 0; n < run.frames; ++n) {
      for (uint32_t key : run.keys[n]) ASSERT_EQ(corvelle_press_key(instance, key, nullptr), CORVELLE_OK);
      // The clear obeys the scissor test, which stays enabled after the first frame. It still
      // covers the whole host because the box is widened at the end of each pass; without that,
      // old pixels outside the small box would remain and be taken for the library's.
      host.clearColor(1, 0, 1, 1);
      host.clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      // The host's own state around the call: a scissor box and a viewport elsewhere.
      host.scissor(2, 2, 10, 10);
      host.enable(GL_SCISSOR_TEST);
      host.viewport(1, 2, 30, 40);
      const double seconds = static_cast<double>(n) / kFps;
      const corvelle_status drawn = c.wholeGl ? corvelle_draw_gl(instance, seconds, kWidth, kHeight)
                                              : corvelle_draw_gl_rect(instance, seconds, c.x, c.y, kWidth, kHeight);
      ASSERT_EQ(drawn, CORVELLE_OK) << corvelle_last_error();
      GLint viewport[4], scissorBox[4];
      host.getIntegerv(GL_VIEWPORT, viewport);
      host.getIntegerv(GL_SCISSOR_BOX, scissorBox);
      EXPECT_TRUE(viewport[0] == 1 && viewport[1] == 2 && viewport[2] == 30 && viewport[3] == 40);
      EXPECT_TRUE(scissorBox[0] == 2 && scissorBox[2] == 10 && host.isEnabled(GL_SCISSOR_TEST));
      // The box goes back to the whole host only after its kept values have been checked. It is
      // for the next pass's clear; reading pixels does not depend on it.
      host.scissor(0, 0, kHostWidth, kHostHeight);
      const std::vector<uint8_t> pixels = host.pixels(kHostWidth, kHostHeight);
      for (int y = 0; y < kHostHeight; ++y)
        for (int x = 0; x < kHostWidth; ++x) {
          const uint8_t* p = &pixels[(static_cast<size_t>(y) * kHostWidth + x) * 4];
          // In the first case the host pixel (37, 21) gives (0, 0), the frame's lower left pixel,
          // which is found in row 71 of the renderer's frame because that one starts at the top.
          const int fx = x - c.x, fy = y - c.y;  // in the frame, from its bottom row
          if (fx < 0 || fx >= kWidth || fy < 0 || fy >= kHeight) {
            // A pixel outside must still be the opaque magenta of the clear in all four bytes, so
            // a change to alpha alone counts as well.
            outside += !(p[0] == 255 && p[1] == 0 && p[2] == 255 && p[3] == 255);
            continue;
          }
          const uint8_t* e = &expected[static_cast<size_t>(n) * kWidth * kHeight * 3 +
                                       (static_cast<size_t>(kHeight - 1 - fy) * kWidth + fx) * 3];
          inside += p[0] != e[0] || p[1] != e[1] || p[2] != e[2];
          translucent += p[3] != 255;
        }
    }
    EXPECT_EQ(outside, 0u) << "pixels outside the rectangle changed";
    EXPECT_EQ(inside, 0u) << "pixels inside differ from corvelle-render's";
    EXPECT_EQ(translucent, 0u) << "pixels inside with an alpha below 255";
    // The library's GL objects live in the host's context, so they are released while it is still
    // current; the host goes only at the end of the loop body.
    EXPECT_EQ(corvelle_release_gl(instance), CORVELLE_OK);
    corvelle_destroy(instance);
  }
}

// Paced draws: at 60, 25 and 360 draws a second, offscreen and into a
// rectangle, each draw at t shows corvelle-render's frame floor(t * 40) at 40
// frames a second, and the engine has made floor(t * 40) + 1 steps.
TEST(LibraryPacing, PacedDrawsShowTheRenderersFramesAtFortyASecondWhateverTheDrawRate) {
  SoundRun run{recordWith(Wireframe, 8, 1, 1), {}, {}, 24};
  makeDemoSignal(&run.audio, 44100, 1.0);
  TempDir dir;
  const std::vector<uint8_t> expected = rendererFrames(run, dir, 40);
  const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 3;
  ASSERT_EQ(expected.size(), frameBytes * run.frames);
  struct Case {
    const char* what;
    int rate;        // draws a second
    bool rectangle;  // into a host's framebuffer, else offscreen
  };
  const Case cases[] = {{"offscreen at 60 Hz", 60, false},
                        {"offscreen at 25 Hz (more than one step a draw)", 25, false},
                        {"into a rectangle at 360 Hz", 360, true},
                        {"into a rectangle at 60 Hz", 60, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostContext host;
    if (c.rectangle) {
      // The host is 8 pixels larger each way and the rectangle is drawn at (4, 4), so it has a
      // border of 4 on all sides.
      ASSERT_TRUE(host.open(kWidth + 8, kHeight + 8, HostFramebuffer::Depth24));
    }
    corvelle_instance* instance = nullptr;
    ASSERT_EQ(corvelle_create_from_record(&run.record, sizeof(Settings), &instance), CORVELLE_OK);
    ASSERT_EQ(corvelle_set_pacing(instance, CORVELLE_PACING_PLAYER), CORVELLE_OK);
    ASSERT_EQ(corvelle_feed_s16(instance, run.audio.samples.data(), run.audio.frames(), 2, 44100, 0.0), CORVELLE_OK);
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    // The last draw must not ask for a frame past the 24 rendered. At 60 Hz, 23 * 60 / 40 gives
    // 34, and 34 / 60 seconds shows frame 22; at 360 Hz it gives 207, and 207 / 360 seconds shows
    // frame 23, the last.
    const int draws = (run.frames - 1) * c.rate / 40;
    size_t wrongFrames = 0, wrongSteps = 0;
    for (int n = 0; n <= draws; ++n) {
      const double seconds = static_cast<double>(n) / c.rate;
      // The small addition keeps a time that is meant to fall exactly on a fortieth from being
      // rounded down to the frame before. At 25 Hz draw 1 is at 0.04 seconds, 1.6 steps, so frame
      // 1 is shown; at 360 Hz nine draws in a row show the same frame.
      const long long shown = static_cast<long long>(std::floor(seconds * 40 + 1e-6));
      if (c.rectangle) {
        ASSERT_EQ(corvelle_draw_gl_rect(instance, seconds, 4, 4, kWidth, kHeight), CORVELLE_OK)
            << corvelle_last_error();
        const std::vector<uint8_t> pixels = host.pixels(kWidth + 8, kHeight + 8);
        // The rectangle is copied out of the larger host image without its border and turned over
        // on the way, so that rgba has the layout of an offscreen frame and one comparison serves
        // both kinds.
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x)
            std::memcpy(&rgba[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4],
                        &pixels[(static_cast<size_t>(y + 4) * (kWidth + 8) + x + 4) * 4], 4);
      } else {
        ASSERT_EQ(corvelle_draw_offscreen(instance, seconds, kWidth, kHeight, rgba.data(), 0), CORVELLE_OK)
            << corvelle_last_error();
      }
      bool same = true;
      // The two indices advance by 4 and 3 bytes, stepping over the alpha that the renderer's
      // frames do not have, and the loop ends at the first pixel that differs.
      for (size_t p = 0, q = shown * frameBytes; p < rgba.size() && same; p += 4, q += 3)
        same = rgba[p] == expected[q] && rgba[p + 1] == expected[q + 1] && rgba[p + 2] == expected[q + 2];
      wrongFrames += !same;
      corvelle_scene scene;
      ASSERT_EQ(corvelle_get_scene(instance, &scene), CORVELLE_OK);
      // The draw at time 0 already makes one step, so the count is one more than the frame's
      // index. Checking it as well catches a draw that shows the right picture after too many or
      // too few steps.
      wrongSteps += scene.steps != static_cast<uint64_t>(shown + 1);
    }
    EXPECT_EQ(wrongFrames, 0u) << "draws that did not show corvelle-render's frame for their time";
    EXPECT_EQ(wrongSteps, 0u) << "draws after which the engine had not made floor(t * 40) + 1 steps";
    corvelle_release_gl(instance);
    corvelle_destroy(instance);
  }
}
#endif

// The schedule: a time back or far ahead starts it afresh with one step;
// without pacing every draw steps, whatever its time.
TEST(LibraryPacing, ATimeBackOrFarAheadStartsTheScheduleAfreshAndEveryDrawStepsWithoutPacing) {
  corvelle_instance* instance = nullptr;
  ASSERT_EQ(corvelle_create(&instance), CORVELLE_OK);
  std::vector<uint8_t> rgba(16 * 16 * 4);
  // Draws once at the given time and returns the engine's total number of steps so far. The total
  // runs on through the whole test, so each expected value depends on the draws before it.
  auto stepsAfter = [&](double seconds) {
    EXPECT_EQ(corvelle_draw_offscreen(instance, seconds, 16, 16, rgba.data(), 0), CORVELLE_OK) << corvelle_last_error();
    corvelle_scene scene{};
    EXPECT_EQ(corvelle_get_scene(instance, &scene), CORVELLE_OK);
    return scene.steps;
  };
  EXPECT_EQ(stepsAfter(5.0), 1u);
  EXPECT_EQ(stepsAfter(5.0), 2u);  // every draw steps
  ASSERT_EQ(corvelle_set_pacing(instance, CORVELLE_PACING_PLAYER), CORVELLE_OK);
  // A step is due each 0.025 seconds. From 5.0, the time 5.0999 is 3.996 steps on, so three are
  // due and one is made already: two more give 6. From 4.0, the time 4.2 is 8 steps on and all are
  // made. At 4.4251, 17 would be due with 8 made; nine is too many, so only one step is made.
  const struct {
    double seconds;
    uint64_t steps;
  } schedule[] = {
      {5.0, 3},     // the schedule's start
      {5.024, 3},   // no step due: the frame again
      {5.025, 4},   // the next step
      {5.0999, 6},  // two more
      {4.0, 7},     // back in time: afresh, one step
      {4.2, 15},    // eight steps due: all made
      {4.4251, 16}, // nine due: afresh
      {4.43, 16},
      {4.451, 17},
  };
  for (const auto& due : schedule) EXPECT_EQ(stepsAfter(due.seconds), due.steps) << "at " << due.seconds;
  ASSERT_EQ(corvelle_set_pacing(instance, CORVELLE_PACING_EVERY_DRAW), CORVELLE_OK);
  // This time lies behind the last one, 4.451, yet it makes just one more step, as any draw does
  // without pacing. The call after it passes a value that is neither of the two modes and must be
  // refused.
  EXPECT_EQ(stepsAfter(4.45), 18u);
  EXPECT_EQ(corvelle_set_pacing(instance, 2), CORVELLE_ERROR_OUT_OF_RANGE);
  corvelle_destroy(instance);
}

// The host's GL loader: every entry point of the draws into its context
// comes from it; one it lacks fails the draw with its name; without
// framebuffer objects a rectangle is refused and corvelle_draw_gl draws
// straight in; a null loader goes back to the system's GL.
struct LoaderLog {
  std::vector<std::string> names;
  // Text ending in '*' is matched anywhere in the name and not only at its start: "Framebuffer*"
  // also refuses glGenFramebuffers and glBlitFramebuffer. Without the star the whole name must be
  // equal. The text must not be empty, as its last character is read.
  const char* refuse = nullptr;  // a name (or a prefix, ending in '*') given as null
};
void* loggedLoader(void* context, const char* name) {
  LoaderLog* log = static_cast<LoaderLog*>(context);
  // The name is logged before the refusal is decided, so the log holds every lookup, including
  // those answered with null.
  log->names.push_back(name);
  if (log->refuse != nullptr) {
    const std::string refused = log->refuse;
    if (refused.back() == '*' ? std::string(name).find(refused.substr(0, refused.size() - 1)) != std::string::npos
                              : refused == name)
      return nullptr;
  }
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

TEST(LibraryLoader, TheHostsLoaderGivesEveryEntryPointAndOneItLacksIsNamed) {
  SoundRun run{recordWith(SolidPolygons, 4, 0, 1), {}, {}, 3};
  makeDemoSignal(&run.audio, 44100, 0.5);
  const std::vector<uint8_t> offscreen = apiFrames(run, 1u << 20);
  HostContext host;
  ASSERT_TRUE(host.open(kWidth, kHeight, HostFramebuffer::Depth24));
  // The count is taken before the library has drawn, and the later checks are relative to it, so
  // the host's own framebuffer object does not matter.
  const int hostObjects = host.framebufferObjects();
  corvelle_instance* instance = nullptr;
  ASSERT_EQ(corvelle_create_from_record(&run.record, sizeof(Settings), &instance), CORVELLE_OK);
  ASSERT_EQ(corvelle_feed_s16(instance, run.audio.samples.data(), run.audio.frames(), 2, 44100, 0.0), CORVELLE_OK);
  LoaderLog log;
  ASSERT_EQ(corvelle_set_gl_loader(instance, loggedLoader, &log), CORVELLE_OK);
  ASSERT_EQ(corvelle_draw_gl_rect(instance, 0.0, 0, 0, kWidth, kHeight), CORVELLE_OK) << corvelle_last_error();
  // The number of lookups after the first draw is kept, because the second draw must not add to
  // it.
  const size_t looked = log.names.size();
  EXPECT_GT(looked, 50u);
  for (const char* name : {"glBegin", "glVertex3f", "glBlitFramebuffer", "glPushAttrib", "glGetString"})
    EXPECT_NE(std::find(log.names.begin(), log.names.end(), name), log.names.end()) << name;
  std::vector<uint8_t> pixels = host.pixels(kWidth, kHeight);
  size_t differing = 0;
  // Here x runs over the 288 colour bytes of a row: x / 3 is the pixel and x % 3 the channel,
  // which skips the alpha in the host's four-byte pixels.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth * 3; ++x)
      differing += pixels[(static_cast<size_t>(kHeight - 1 - y) * kWidth + x / 3) * 4 + x % 3] !=
                   offscreen[static_cast<size_t>(y) * kWidth * 3 + x];
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(host.framebufferObjects(), hostObjects + 1) << "the rectangle's framebuffer is kept";
  ASSERT_EQ(corvelle_draw_gl_rect(instance, 1.0 / kFps, 0, 0, kWidth, kHeight), CORVELLE_OK);
  EXPECT_EQ(log.names.size(), looked) << "the entry points are looked up once";
  EXPECT_EQ(corvelle_release_gl(instance), CORVELLE_OK);
  EXPECT_EQ(host.framebufferObjects(), hostObjects) << "corvelle_release_gl deletes it";

  // Entry points already found are kept, so changing the log alone would have no effect on the
  // next draw. Setting the loader again makes the library look the names up afresh and meet the
  // refusal.
  log.refuse = "glBegin";
  ASSERT_EQ(corvelle_set_gl_loader(instance, loggedLoader, &log), CORVELLE_OK);
  EXPECT_EQ(corvelle_draw_gl(instance, 2.0 / kFps, kWidth, kHeight), CORVELLE_ERROR_NO_GL);
  EXPECT_NE(std::strstr(corvelle_last_error(), "glBegin"), nullptr) << corvelle_last_error();

  log.refuse = "Framebuffer*";  // a GL of before 3.0's framebuffer objects
  ASSERT_EQ(corvelle_set_gl_loader(instance, loggedLoader, &log), CORVELLE_OK);
  EXPECT_EQ(corvelle_draw_gl_rect(instance, 2.0 / kFps, 0, 0, kWidth, kHeight), CORVELLE_ERROR_NO_GL);
  EXPECT_NE(std::strstr(corvelle_last_error(), "framebuffer objects"), nullptr) << corvelle_last_error();
  // The same loader and the same refusal are still in place. The draw succeeds because it goes
  // straight to the host's bound framebuffer, while the rectangle needs a framebuffer object of
  // the library's own.
  EXPECT_EQ(corvelle_draw_gl(instance, 2.0 / kFps, kWidth, kHeight), CORVELLE_OK) << corvelle_last_error();

  ASSERT_EQ(corvelle_set_gl_loader(instance, nullptr, nullptr), CORVELLE_OK);
  // The log is still alive and would grow if the old loader were called, so an unchanged size
  // shows that the null took effect.
  const size_t before = log.names.size();
  EXPECT_EQ(corvelle_draw_gl(instance, 3.0 / kFps, kWidth, kHeight), CORVELLE_OK) << corvelle_last_error();
  EXPECT_EQ(log.names.size(), before) << "no loader after a null one";
  EXPECT_EQ(host.framebufferObjects(), hostObjects) << "corvelle_draw_gl keeps no framebuffer";
  corvelle_destroy(instance);
}

// The scene's state: the start's toggles from the record and the keys
// pressed before the first draw, then the engine's own after each key and
// draw.
TEST(LibraryScene, TheSceneFollowsTheRecordTheKeysAndTheDraws) {
  Settings record = recordWith(SolidPolygons, 4, 0, 0);
  // Clouds are on and the tunnel is off in the record, so the first checks can tell the record's
  // values from a scene that is merely zeroed.
  record.clouds = 1;
  corvelle_instance* instance = nullptr;
  ASSERT_EQ(corvelle_create_from_record(&record, sizeof(record), &instance), CORVELLE_OK);
  corvelle_scene scene{};
  ASSERT_EQ(corvelle_get_scene(instance, &scene), CORVELLE_OK);
  EXPECT_EQ(scene.started, 0);
  EXPECT_EQ(scene.tunnel, 0);
  EXPECT_EQ(scene.clouds, 1);
  EXPECT_EQ(scene.scope, 0);
  EXPECT_EQ(scene.colours, CORVELLE_COLOURS_EARTH);
  EXPECT_EQ(scene.yaw, 180.0f);
  EXPECT_EQ(scene.altitude, -0.3f);
  // No draw has happened yet, so these keys must show in the scene straight away, and the checks
  // after the first draw then require the started engine to hold the same values.
  for (uint32_t key : {CORVELLE_KEY_6, CORVELLE_KEY_7, CORVELLE_KEY_3, CORVELLE_KEY_P})
    ASSERT_EQ(corvelle_press_key(instance, key, nullptr), CORVELLE_OK);
  ASSERT_EQ(corvelle_get_scene(instance, &scene), CORVELLE_OK);
  EXPECT_EQ(scene.scope, 1);
  EXPECT_EQ(scene.tunnel, 1);
  EXPECT_EQ(scene.colours, CORVELLE_COLOURS_ASTEROID);
  EXPECT_EQ(scene.cycling, 1);
  std::vector<uint8_t> rgba(16 * 16 * 4);
  ASSERT_EQ(corvelle_draw_offscreen(instance, 0.0, 16, 16, rgba.data(), 0), CORVELLE_OK);
  ASSERT_EQ(corvelle_get_scene(instance, &scene), CORVELLE_OK);
  EXPECT_EQ(scene.started, 1);
  EXPECT_EQ(scene.scope, 1);
  EXPECT_EQ(scene.tunnel, 1);
  EXPECT_EQ(scene.clouds, 1);
  EXPECT_EQ(scene.colours, CORVELLE_COLOURS_ASTEROID);
  EXPECT_EQ(scene.cycling, 1);
  EXPECT_EQ(scene.steps, 1u);
  // With the engine running, these presses undo the clouds and the cycling, choose other colours
  // and set two speeds. The scene must show them before the next draw; only the turning itself
  // waits for one, which is why the yaw is read just before it.
  for (uint32_t key : {CORVELLE_KEY_8, CORVELLE_KEY_5, CORVELLE_KEY_O, CORVELLE_KEY_LEFT, CORVELLE_KEY_A})
    ASSERT_EQ(corvelle_press_key(instance, key, nullptr), CORVELLE_OK);
  ASSERT_EQ(corvelle_get_scene(instance, &scene), CORVELLE_OK);
  EXPECT_EQ(scene.clouds, 0);
  EXPECT_EQ(scene.colours, CORVELLE_COLOURS_RANDOM);
  EXPECT_EQ(scene.cycling, 0);
  EXPECT_EQ(scene.yaw_speed, -2);
  EXPECT_EQ(scene.altitude_speed, 2);
  const float yaw = scene.yaw;
  ASSERT_EQ(corvelle_draw_offscreen(instance, 0.04, 16, 16, rgba.data(), 0), CORVELLE_OK);
  ASSERT_EQ(corvelle_get_scene(instance, &scene), CORVELLE_OK);
  EXPECT_NE(scene.yaw, yaw) << "the camera turns with the yaw speed";
  EXPECT_EQ(scene.steps, 2u);
  corvelle_destroy(instance);
}

// Two runs that differ in everything: settings, sound, keys.
SoundRun firstRun() {
  SoundRun run{recordWith(SolidPolygons, 5, 0, 1), {}, {{3, {'7'}}, {8, {'1', 0x26}}}, 16};
  makeDemoSignal(&run.audio, 44100, 1.0);
  return run;
}
// The sound has another rate and a third of the level, and the keys fall on other frames. State
// shared between two instances would then change the frames of at least one. The frame count must
// stay that of firstRun, because the interleaved test steps both by the first one's.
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
    // The whole sound goes in before the first step. apiFrames does the same when its chunk
    // exceeds the sound, so both see equal input at each draw.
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
  // The run is cut to four frames, two on each side of the fork. Its keys are cleared because the
  // draws below press none, and the reference must be made from the same run.
  run.frames = 4;
  run.keys.clear();
  const std::vector<uint8_t> alone = apiFrames(run, 1u << 20);
  corvelle_instance* instance = nullptr;
  ASSERT_EQ(corvelle_create_from_record(&run.record, sizeof(Settings), &instance), CORVELLE_OK);
  ASSERT_EQ(corvelle_feed_s16(instance, run.audio.samples.data(), run.audio.frames(), 2, 44100, 0.0), CORVELLE_OK);
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4), rgb;
  // Only a successful draw adds to rgb, so a refused one would leave the collected frames short
  // and the final comparison would fail.
  auto draw = [&](int n) {
    const corvelle_status status = corvelle_draw_offscreen(instance, static_cast<double>(n) / kFps, kWidth, kHeight,
                                                           rgba.data(), 0);
    if (status == CORVELLE_OK)
      for (size_t p = 0; p < rgba.size(); p += 4) rgb.insert(rgb.end(), &rgba[p], &rgba[p + 3]);
    return status;
  };
  // Two draws come first so that the drawing thread and its context exist when the process forks;
  // a fork before any draw would not put the child in the state under test.
  ASSERT_EQ(draw(0), CORVELLE_OK);
  ASSERT_EQ(draw(1), CORVELLE_OK);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);  // a hang ends the child with SIGALRM
    // The status is compared first, and the error text is searched only if the draw was refused as
    // expected. The text has to name the cause, since the same status is also used for other
    // failures.
    const bool refused = draw(2) == CORVELLE_ERROR_NO_GL && std::strstr(corvelle_last_error(), "forked") != nullptr;
    corvelle_destroy(instance);
    // _exit ends the child without exit handlers or a flush of inherited output buffers, so it
    // neither repeats the parent's output nor goes on to run the remaining tests. The result
    // travels back in the exit status alone.
    _exit(refused ? 0 : 1);
  }
  int how = 0;
  ASSERT_EQ(waitpid(child, &how, 0), child);
  EXPECT_TRUE(WIFEXITED(how) && WEXITSTATUS(how) == 0)
      << (WIFSIGNALED(how) ? "the child died of signal " + std::to_string(WTERMSIG(how))
                           : "the child's draw was not refused as forked");
  // The child worked on its own copy of memory, so the parent's rgb still ends with frame 1 and
  // these two draws complete the four frames.
  ASSERT_EQ(draw(2), CORVELLE_OK) << corvelle_last_error();
  ASSERT_EQ(draw(3), CORVELLE_OK) << corvelle_last_error();
  corvelle_destroy(instance);
  EXPECT_TRUE(rgb == alone) << "the parent's frames after the fork";
}

TEST(LibraryInstances, InterleavedOnOneThreadAndSideBySideOnTwoDrawWhatEachDrawsAlone) {
  const SoundRun a = firstRun(), b = secondRun();
  const std::vector<uint8_t> aloneA = apiFrames(a, 1u << 20), aloneB = apiFrames(b, 1u << 20);
  // If the two runs gave equal frames, instances that mixed up their state could pass unnoticed,
  // so the test stops here.
  ASSERT_NE(aloneA, aloneB);
  {
    // The block ends the two steppers, and with them their instances, before the threads start, so
    // the second half works with fresh ones.
    Stepper first(a), second(b);
    for (int n = 0; n < a.frames; ++n) {
      first.step();
      second.step();
    }
    EXPECT_TRUE(first.rgb == aloneA) << "interleaved: the first instance's frames";
    EXPECT_TRUE(second.rgb == aloneB) << "interleaved: the second instance's frames";
  }
  // Each vector is written by one thread and read only after both joins, so no lock is needed.
  // Each thread creates, draws with and destroys its own instance, and the runs they share are
  // only read.
  std::vector<uint8_t> threadA, threadB;
  std::thread one([&] { threadA = apiFrames(a, 1u << 20); });
  std::thread two([&] { threadB = apiFrames(b, 1u << 20); });
  one.join();
  two.join();
  // The vectors are compared inside EXPECT_TRUE, so a failure prints the message and not the
  // 331776 bytes of each side.
  EXPECT_TRUE(threadA == aloneA) << "on two threads: the first instance's frames";
  EXPECT_TRUE(threadB == aloneB) << "on two threads: the second instance's frames";
}

}  // namespace
