// The native renderer's parts: the command recorder and its refusals, the
// plug-in's start as the offline host drives it, and the parallel replay,
// which must give the same bytes for any number of workers. The replay
// draws with Mesa through headless EGL: no GPU, X server or Wine needed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/analysis.h"
#include "engine/audio.h"
#include "app/offline.h"
#include "app/render_settings.h"
#include "engine/offline_plugin.h"
#include "engine/recorder.h"
#include "linux/replay.h"
#include "engine/vis_module.h"
#include "engine/gl_stream.h"
#include "engine/random.h"
#include "engine/settings.h"

namespace {

using glStream::Op;

size_t countOf(const glStream::Section& s, Op op) {
  size_t n = 0;
  for (uint8_t o : s.ops) n += o == static_cast<uint8_t>(op);
  return n;
}

TEST(Recorder, RecordsCallsAndRefusesWhatGlWouldRefuse) {
  recorder::reset();
  glStream::Section s;
  recorder::recordInto(&s);
  glBegin(GL_LINES);
  glColor3f(1, 0, 0);
  glVertex3f(0, 0, 0);
  glEnd();
  EXPECT_TRUE(recorder::endSection());
  EXPECT_EQ(s.ops.size(), 4u);
  EXPECT_TRUE(s.consistent());

  glBegin(GL_TRIANGLE_STRIP);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);  // refused: state inside a run
  glEnd();
  EXPECT_FALSE(recorder::endSection());
  EXPECT_NE(recorder::error().find("glPolygonMode"), std::string::npos) << recorder::error();

  recorder::reset();
  glBegin(GL_POINTS);  // left open
  EXPECT_FALSE(recorder::endSection());
  EXPECT_NE(recorder::error().find("between glBegin and glEnd"), std::string::npos) << recorder::error();

  recorder::reset();
  recorder::recordInto(nullptr);  // nowhere: not recorded, not checked
  glEnd();
  EXPECT_TRUE(recorder::endSection());
}

// The offline run's settings record and the start, recorded.
struct Started {
  glStream::Section setup;
  Settings record;
};
Started startPlugin(int width, int height, int displayMode = -1) {
  Started out;
  makeRenderSettings(nullptr, 0, width, height, &out.record, displayMode);
  recorder::reset();
  recorder::recordInto(&out.setup);
  resetMsvcrtRandom();
  offlinePlugin::start(out.record, width, height);
  recorder::recordInto(nullptr);
  EXPECT_TRUE(recorder::endSection()) << recorder::error();
  return out;
}

TEST(OfflinePlugin, StartsAsTheHostSeesTheDllStart) {
  Started s = startPlugin(320, 240);
  // GL set-up once, the viewport of the frame, and two landscape paints.
  EXPECT_EQ(countOf(s.setup, Op::glFrustum), 1u);
  EXPECT_EQ(countOf(s.setup, Op::glViewport), 1u);
  EXPECT_EQ(countOf(s.setup, Op::glClear), 2u);
  const uint32_t* w = s.setup.words.data();
  for (uint8_t raw : s.setup.ops) {
    const Op op = static_cast<Op>(raw);
    if (op == Op::glViewport) {
      EXPECT_EQ(w[2], 320u);
      EXPECT_EQ(w[3], 240u);
    }
    w += glStream::wordsOf(op);
  }
  // The record is the render record, in memory only: the start-up pages off.
  ASSERT_NE(settings(), nullptr);
  EXPECT_EQ(settings()->showKeyHelp, 0);
  EXPECT_EQ(settings()->windowWidth, 320);
  offlinePlugin::stop();
}

TEST(OfflinePlugin, KeysAreTheKeyTables) {
  startPlugin(64, 48);
  const struct {
    uint32_t key;
    offlinePlugin::KeyResult result;
  } cases[] = {{'6', offlinePlugin::KeyResult::Handled}, {0x1B, offlinePlugin::KeyResult::Quit},
               {'X', offlinePlugin::KeyResult::Forwarded}, {'K', offlinePlugin::KeyResult::Forwarded},
               {0x25, offlinePlugin::KeyResult::Handled}};
  for (const auto& c : cases) EXPECT_EQ(offlinePlugin::pressKey(c.key), c.result) << c.key;
  offlinePlugin::stop();
}

// Frames of the demo tune through the offline plug-in, recorded.
std::vector<glStream::Section> recordFrames(int count, int width, int height, int displayMode,
                                            glStream::Section* setup) {
  Started s = startPlugin(width, height, displayMode);
  *setup = s.setup;
  Audio audio;
  makeDemoSignal(&audio, 44100, 3.0);
  winampVisModule module;
  std::memset(&module, 0, sizeof(module));
  module.nCh = 2;
  std::vector<glStream::Section> frames(static_cast<size_t>(count));
  for (int f = 0; f < count; ++f) {
    if (f == 5) offlinePlugin::pressKey('6');  // the oscilloscope from frame 5 on
    if (f == 9) offlinePlugin::pressKey('P');  // colour cycling
    VisData vis;
    analyseAt(audio, f / 30.0, false, &vis);
    copyToModule(vis, &module);
    recorder::recordInto(&frames[static_cast<size_t>(f)]);
    offlinePlugin::render(&module, [] {});
    recorder::recordInto(nullptr);
    EXPECT_TRUE(recorder::endSection()) << recorder::error();
  }
  offlinePlugin::stop();
  return frames;
}

// Runs the frames through `jobs` workers (converting them for the sink with
// `conversion`, if any); the frames' bytes as the sink got them, in order.
std::vector<std::string> replayed(int jobs, const glStream::Section& setup, const std::vector<glStream::Section>& frames,
                                  int width, int height, replay::Conversion conversion = {}) {
  std::vector<std::string> out;
  replay::Pipeline pipeline;
  std::string error;
  const size_t bytes = conversion.convert ? conversion.bytes : static_cast<size_t>(width) * height * 3;
  pipeline.convertFrames(std::move(conversion));
  const bool started = pipeline.start(
      jobs, width, height, setup, nullptr,
      [&](long long frame, const unsigned char* rgb, std::string*) {
        EXPECT_EQ(frame, static_cast<long long>(out.size()));
        out.emplace_back(reinterpret_cast<const char*>(rgb), bytes);
        return true;
      },
      &error);
  EXPECT_TRUE(started) << error;
  if (!started) return out;
  for (const glStream::Section& f : frames) EXPECT_TRUE(pipeline.push(f));
  EXPECT_TRUE(pipeline.finish()) << pipeline.error();
  return out;
}

TEST(Replay, AnyNumberOfWorkersGivesTheSameBytes) {
  const int width = 96, height = 72;
  for (int mode : {Wireframe, SolidPolygons}) {
    SCOPED_TRACE(mode);
    glStream::Section setup;
    const std::vector<glStream::Section> frames = recordFrames(24, width, height, mode, &setup);
    const std::vector<std::string> one = replayed(1, setup, frames, width, height);
    ASSERT_EQ(one.size(), frames.size());
    // The frames show something: not all one colour, and not all alike.
    EXPECT_NE(one[10].find_first_not_of(one[10][0]), std::string::npos);
    EXPECT_NE(one[3], one[20]);
    for (int jobs : {2, 7}) {
      SCOPED_TRACE(jobs);
      const std::vector<std::string> many = replayed(jobs, setup, frames, width, height);
      ASSERT_EQ(many.size(), one.size());
      for (size_t f = 0; f < one.size(); ++f) EXPECT_TRUE(many[f] == one[f]) << "frame " << f;
    }
  }
}

// Frames converted in the workers reach the sink in order, each what the
// conversion makes of that very frame (here: its green bytes, reversed).
TEST(Replay, WorkersConvertEachFrameForTheSink) {
  const int width = 64, height = 48;
  const size_t pixels = static_cast<size_t>(width) * height;
  glStream::Section setup;
  const std::vector<glStream::Section> frames = recordFrames(15, width, height, SolidPolygons, &setup);
  auto greenReversed = [pixels](const unsigned char* rgb, unsigned char* out) {
    for (size_t i = 0; i < pixels; ++i) out[pixels - 1 - i] = rgb[3 * i + 1];
  };
  const std::vector<std::string> drawn = replayed(1, setup, frames, width, height);
  const std::vector<std::string> converted = replayed(4, setup, frames, width, height, {pixels, greenReversed});
  ASSERT_EQ(drawn.size(), frames.size());
  ASSERT_EQ(converted.size(), frames.size());
  for (size_t f = 0; f < frames.size(); ++f) {
    std::string expected(pixels, '\0');
    greenReversed(reinterpret_cast<const unsigned char*>(drawn[f].data()), reinterpret_cast<unsigned char*>(expected.data()));
    EXPECT_TRUE(converted[f] == expected) << "frame " << f;
  }
  EXPECT_NE(converted[2], converted[12]);
}

TEST(Replay, ASinkThatFailsStopsTheRunWithItsReason) {
  const int width = 32, height = 24;
  glStream::Section setup;
  const std::vector<glStream::Section> frames = recordFrames(12, width, height, -1, &setup);
  replay::Pipeline pipeline;
  std::string error;
  ASSERT_TRUE(pipeline.start(
      3, width, height, setup, nullptr,
      [](long long frame, const unsigned char*, std::string* why) {
        if (frame < 4) return true;
        *why = "the reader has gone";
        return false;
      },
      &error))
      << error;
  for (const glStream::Section& f : frames)
    if (!pipeline.push(f)) break;
  EXPECT_FALSE(pipeline.finish());
  EXPECT_EQ(pipeline.error(), "the reader has gone");
  EXPECT_EQ(pipeline.written(), 4);
}

TEST(Replay, NoWorkerOutlivesThePipeline) {
  glStream::Section setup;
  const std::vector<glStream::Section> frames = recordFrames(4, 32, 24, -1, &setup);
  {
    replay::Pipeline pipeline;
    std::string error;
    ASSERT_TRUE(pipeline.start(
        4, 32, 24, setup, nullptr, [](long long, const unsigned char*, std::string*) { return true; }, &error));
    ASSERT_TRUE(pipeline.push(frames[0]));
    pipeline.abort();
  }
  // Every child has been waited for: none is left to reap.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The drawing workers: this process's children.
std::vector<pid_t> workerPids() {
  std::ifstream list("/proc/self/task/" + std::to_string(getpid()) + "/children");
  std::vector<pid_t> pids;
  for (pid_t pid; list >> pid;) pids.push_back(pid);
  return pids;
}

// A SIGTERM to the process group reaches the workers too: they go on (the
// renderer decides), and the run ends whole. A worker killed outright ends
// the run with a reason instead of leaving the others waiting for it.
TEST(Replay, WorkersSurviveTheGroupsSignalAndADeadOneEndsTheRun) {
  const int width = 32, height = 24;
  glStream::Section setup;
  const std::vector<glStream::Section> frames = recordFrames(12, width, height, -1, &setup);
  for (int killed : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(killed);
    replay::Pipeline pipeline;
    std::string error;
    ASSERT_TRUE(pipeline.start(
        3, width, height, setup, nullptr, [](long long, const unsigned char*, std::string*) { return true; }, &error))
        << error;
    for (size_t f = 0; f < 4; ++f) ASSERT_TRUE(pipeline.push(frames[f]));
    const std::vector<pid_t> workers = workerPids();
    ASSERT_EQ(workers.size(), 3u);
    if (killed == SIGTERM)
      for (pid_t pid : workers) kill(pid, SIGTERM);
    else
      kill(workers[1], SIGKILL);
    usleep(100 * 1000);
    for (size_t f = 4; f < frames.size(); ++f)
      if (!pipeline.push(frames[f])) break;
    if (killed == SIGTERM) {
      EXPECT_TRUE(pipeline.finish()) << pipeline.error();
      EXPECT_EQ(pipeline.written(), static_cast<long long>(frames.size()));
    } else {
      EXPECT_FALSE(pipeline.finish());
      // (with signal 9; or "in the middle of a frame" when it held the shared lock)
      EXPECT_EQ(pipeline.error().rfind("a drawing worker ended ", 0), 0u) << pipeline.error();
    }
    EXPECT_TRUE(workerPids().empty());
  }
}

// The stop flag (a signal's handler sets it) ends the wait for the last
// frames at once, with no error of its own.
TEST(Replay, TheStopFlagEndsTheWaitForTheLastFrames) {
  const int width = 32, height = 24;
  glStream::Section setup;
  const std::vector<glStream::Section> frames = recordFrames(12, width, height, -1, &setup);
  volatile sig_atomic_t stop = 0;
  replay::Pipeline pipeline;
  pipeline.stopOn(&stop);
  std::string error;
  ASSERT_TRUE(pipeline.start(
      2, width, height, setup, nullptr,
      [&stop](long long frame, const unsigned char*, std::string*) {
        if (frame == 2) stop = SIGTERM;
        usleep(200 * 1000);  // a slow output: the wait is the finish's
        return true;
      },
      &error))
      << error;
  for (const glStream::Section& f : frames) ASSERT_TRUE(pipeline.push(f));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(pipeline.finish());
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
  EXPECT_EQ(pipeline.error(), "");
  EXPECT_LT(pipeline.written(), static_cast<long long>(frames.size()));
  EXPECT_TRUE(workerPids().empty());
}

}  // namespace
