// The offline run loop: the frame order, the transport it moves, the ends
// of a run, and the in-memory sound.
#include "app/run_loop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/report.h"

namespace {

// A sound that learns its length as it goes, as a decoder does: the
// estimate stays wrong until the last frame is asked for.
class StreamedSound : public RunSound {
 public:
  explicit StreamedSound(long long frames) : frames_(frames) {}
  void visAt(double seconds, PlayState state, VisData* out) override {
    calls.push_back({seconds, state});
    *out = VisData();
    out->spectrum[0][0] = static_cast<unsigned char>(calls.size());  // which call made it
  }
  bool hasFrame(long long frame) override {
    ++asked;
    if (frame >= frames_ - 1) known = true;
    return frame < frames_;
  }
  long long framesExpected() override { return known ? frames_ : 100; }

  std::vector<TrackPoint> calls;  // every visAt, in order
  int asked = 0;                  // hasFrame calls
  bool known = false;             // the end has been reached

 private:
  long long frames_;
};

// A front end that writes down what the loop asks of it, forwards every key
// to the transport (as a window forwards keys it does not handle), and can
// end the run in each of the three ways.
class ScriptedFront : public RunFrontEnd {
 public:
  explicit ScriptedFront(RunTransport* transport) : transport_(transport) {}
  bool stopRequested() override { return stopAt >= 0 && frameNow >= stopAt; }
  bool deliverKeys(long long frame, const std::vector<int>& keys, bool) override {
    for (int key : keys) {
      events += "key " + std::to_string(frame) + ":" + static_cast<char>(key) + " ";
      if (key == 'Q') return false;
      forwardTransportKey(transport_, frame, key);
    }
    return true;
  }
  bool renderFrame(long long frame, const VisData& vis) override {
    events += "render " + std::to_string(frame) + " ";
    return frame != refuseAt;
  }
  void frameDone(long long frame, long long expected) override {
    frameNow = frame + 1;
    lastExpected = expected;
  }

  long long stopAt = -1;    // stopRequested() from this frame on
  long long refuseAt = -1;  // renderFrame refuses this frame
  long long frameNow = 0;
  long long lastExpected = 0;
  std::string events;

 private:
  RunTransport* transport_;
};

RunDescription optionsWithKeys(std::vector<ScriptedKey> keys) {
  RunDescription options;
  options.fps = 10;
  options.start = 1.0;
  options.quiet = true;
  options.keys = std::move(keys);
  return options;
}

}  // namespace

// Keys before their frame's vis data, the transport's position from its own
// frames, pause holding the position, the run ending when the sound does.
TEST(RunLoop, KeysThenVisDataAtTheTransportsPositionUntilTheSoundEnds) {
  const RunDescription options = optionsWithKeys({{2, 'C'}, {4, 'C'}, {5, 'V'}});
  StreamedSound sound(7);
  FrameTransport transport(options.start, options.fps);
  ScriptedFront front(&transport);
  testing::internal::CaptureStderr();
  const RunResult result = runOffline(options, &sound, &transport, &front);
  const std::string said = testing::internal::GetCapturedStderr();

  EXPECT_EQ(result.end, RunEnd::Finished);
  EXPECT_EQ(result.frames, 7);
  EXPECT_EQ(result.expected, 7);
  EXPECT_EQ(sound.asked, 8) << "asked once a frame, and once past the end";
  EXPECT_EQ(front.lastExpected, 7) << "the estimate is corrected at the last frame";
  EXPECT_EQ(front.events,
            "render 0 render 1 key 2:C render 2 render 3 key 4:C render 4 key 5:V render 5 render 6 ");
  const TrackPoint want[] = {{1.0, PlayState::Playing}, {1.1, PlayState::Playing}, {1.2, PlayState::Paused},
                             {1.2, PlayState::Paused},  {1.2, PlayState::Playing}, {0.0, PlayState::Stopped},
                             {0.0, PlayState::Stopped}};
  ASSERT_EQ(sound.calls.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_NEAR(sound.calls[i].seconds, want[i].seconds, 1e-9) << "frame " << i;
    EXPECT_EQ(sound.calls[i].state, want[i].state) << "frame " << i;
  }
  EXPECT_NE(said.find("frame 2: key C: paused at 1.20 s"), std::string::npos) << said;
  EXPECT_NE(said.find("frame 4: key C: playing at 1.20 s"), std::string::npos) << said;
  EXPECT_NE(said.find("frame 5: key V: stopped at 0.00 s"), std::string::npos) << said;
}

// The three early ends: the plug-in (reported by the loop), the program
// refusing a frame, a stop from outside; the frames counted are the ones rendered.
TEST(RunLoop, EndsEarlyAtTheFrameThatEndedIt) {
  struct Case {
    const char* name;
    std::vector<ScriptedKey> keys;
    long long refuseAt, stopAt;
    RunEnd end;
    long long frames;
    const char* events;
    const char* report;  // what the loop itself says, or ""
  };
  const Case cases[] = {
      {"plug-in", {{1, '1'}, {3, 'Q'}}, -1, -1, RunEnd::PluginEnded, 3,
       "render 0 key 1:1 render 1 render 2 key 3:Q ", "ended the run before frame 3 of 100"},
      {"refused", {}, 2, -1, RunEnd::Stopped, 2, "render 0 render 1 render 2 ", ""},
      {"stopped", {{4, 'X'}}, -1, 4, RunEnd::Interrupted, 4, "render 0 render 1 render 2 render 3 ", ""},
  };
  for (const Case& c : cases) {
    const RunDescription options = optionsWithKeys(c.keys);
    StreamedSound sound(10);
    FrameTransport transport(options.start, options.fps);
    ScriptedFront front(&transport);
    front.refuseAt = c.refuseAt;
    front.stopAt = c.stopAt;
    testing::internal::CaptureStderr();
    const RunResult result = runOffline(options, &sound, &transport, &front);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.end, c.end) << c.name;
    EXPECT_EQ(result.frames, c.frames) << c.name;
    EXPECT_EQ(front.events, c.events) << c.name;
    if (*c.report) EXPECT_NE(said.find(c.report), std::string::npos) << c.name << ": " << said;
    else EXPECT_EQ(said.find("ended the run"), std::string::npos) << c.name << ": " << said;
    // A refused frame is not rendered: the transport stays on it.
    EXPECT_NEAR(transport.now().seconds, options.start + c.frames / options.fps, 1e-9) << c.name;
  }
}

// The whole track in memory: its frames are the options' count, also past
// the end of the sound when --seconds asks for more, and its vis data is the analysis's.
TEST(RunLoop, MemorySoundHasTheOptionsFramesAndTheAnalysesData) {
  Audio audio;
  audio.rate = 1000;
  audio.channels = 1;
  for (int i = 0; i < 2000; ++i) audio.samples.push_back(static_cast<int16_t>((i % 50) * 600 - 15000));
  RunDescription options;
  options.fps = 10;
  options.start = 0.5;
  MemorySound rest(audio, options);
  EXPECT_EQ(rest.framesExpected(), 15);
  EXPECT_TRUE(rest.hasFrame(14));
  EXPECT_FALSE(rest.hasFrame(15));
  options.seconds = 3;
  MemorySound longer(audio, options);
  EXPECT_TRUE(longer.hasFrame(29));
  EXPECT_FALSE(longer.hasFrame(30));

  VisData got, want;
  rest.visAt(1.0, PlayState::Playing, &got);
  analyseAt(audio, 1.0, false, &want);
  EXPECT_EQ(std::memcmp(&got, &want, sizeof(got)), 0);
  int loud = 0;
  for (int i = 0; i < 576; ++i) loud += got.waveform[0][i] != 0;
  EXPECT_GT(loud, 0) << "a sounding track gives data";
}

// The last line, with and without the program's detail.
TEST(RunLoop, SummaryLine) {
  testing::internal::CaptureStderr();
  reportRunSummary(60, 320, 200, 2.0);
  reportRunSummary(60, 320, 200, 0.0, "4 jobs");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("60 frames of 320x200 in 2.00 s (30.0 frames per second)\n"), std::string::npos) << said;
  EXPECT_NE(said.find("60 frames of 320x200 in 0.00 s (0.0 frames per second, 4 jobs)\n"), std::string::npos) << said;
}
