// Two instances in one process: each with its own settings, sound, keys and
// frames, drawn in turns on one thread or at once on two, must draw exactly
// what it draws alone. And an instance whose record lives in memory only
// never touches a file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/driver.h"
#include "engine/instance.h"
#include "engine/settings.h"
#include "support/recording_gl.h"
#include "support/scene_fixture.h"
#include "support/temp_dir.h"
#include "engine/geometry.h"
#include "engine/keys.h"

namespace {

constexpr int kFrames = 36;

// What one instance is given: its record's fields, its sound and its keys.
struct Script {
  int32_t displayMode, amplitude, dataSkip, dataBlend;
  uint8_t clouds, antiAlias;
  int seed;                           // picks the vis data
  std::map<int, uint32_t> keys;       // frame -> key pressed before it
  int width, height;                  // the window's client area
};

// The window as Init meets it: already there, sized, painted twice.
class Window : public pluginDriver::InitSteps {
 public:
  explicit Window(const Script& script) : script_(script) {}
  bool createWindow() override {
    pluginDriver::windowCreated();
    pluginDriver::windowSized(static_cast<uint32_t>(script_.width) | (static_cast<uint32_t>(script_.height) << 16));
    return true;
  }
  void showWindow() override {
    pluginDriver::windowPainted();
    pluginDriver::windowPainted();
  }

 private:
  const Script& script_;
};

// Frame `n`'s vis data for a seed: different for each seed and frame.
winampVisModule moduleFor(int seed, int n) {
  winampVisModule module = pluginDriver::moduleRecord(44100, 2);
  for (int ch = 0; ch < 2; ++ch)
    for (int c = 0; c < 576; ++c) {
      module.spectrumData[ch][c] = static_cast<unsigned char>((c * (seed + 3) + n * 17 + ch * 41) % 251);
      module.waveformData[ch][c] = static_cast<unsigned char>((c * 5 + n * (seed + 7) + ch * 13) % 256);
    }
  return module;
}

// One step's calls.
using Stream = std::vector<recordingGl::Call>;

// The same calls with the same arguments, to the last bit; else where not.
std::string difference(const Stream& got, const Stream& want) {
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    const std::vector<double>& a = got[i].args;
    const std::vector<double>& b = want[i].args;
    const bool same = got[i].name == want[i].name && a.size() == b.size() &&
                      (b.empty() || std::memcmp(a.data(), b.data(), b.size() * sizeof(double)) == 0);
    if (!same) return "call " + std::to_string(i) + ": " + std::string(got[i].name) + ", alone " + std::string(want[i].name);
  }
  if (got.size() != want.size())
    return std::to_string(got.size()) + " calls, alone " + std::to_string(want.size());
  return "";
}

// One instance run through its script on the calling thread, one step at a
// time: Init first, then each frame with its key. Each step's calls are
// kept apart. The instance and the thread's recorder are the caller's.
class ScriptRun {
 public:
  ScriptRun(Instance& instance, const Script& script) : instance_(instance), script_(script) {}

  // Init on the record in memory only, from the script's fields.
  void start() {
    InstanceBinding bind(instance_);
    recordingGl::clearLog();
    setSettingsFolder(nullptr);
    pluginDriver::loadRecord();
    Settings* record = settings();
    writeSetting(record->showKeyHelp, uint8_t{0});
    writeSetting(record->displayMode, script_.displayMode);
    writeSetting(record->amplitude, script_.amplitude);
    writeSetting(record->dataSkip, script_.dataSkip);
    writeSetting(record->dataBlend, script_.dataBlend);
    writeSetting(record->clouds, script_.clouds);
    writeSetting(record->antiAlias, script_.antiAlias);
    Window window(script_);
    EXPECT_EQ(pluginDriver::startFromRecord(&window), 0);
    steps.push_back(recordingGl::calls());
  }

  // Frame `n`, after its key if it has one.
  void frame(int n) {
    InstanceBinding bind(instance_);
    recordingGl::clearLog();
    auto key = script_.keys.find(n);
    if (key != script_.keys.end()) pluginDriver::windowKey(key->second);
    const winampVisModule module = moduleFor(script_.seed, n);
    pluginDriver::render(&module, [] {});
    steps.push_back(recordingGl::calls());
  }

  void stop() {
    InstanceBinding bind(instance_);
    pluginDriver::quit();
  }

  // Init, every frame, Quit.
  void whole() {
    start();
    for (int n = 0; n < kFrames; ++n) frame(n);
    stop();
  }

  std::vector<Stream> steps;  // [0] Init's calls, [1 + n] frame n's

 private:
  Instance& instance_;
  const Script& script_;
};

// Wireframe, loud, clouds off, anti-aliasing off; the camera, colours (the
// presets, random colours, cycling), the effects and the spins from keys.
const Script kSteered = {Wireframe, 9, 6, 2, 0, 0, 11,
                         {{2, KeyLeft}, {3, KeyA}, {5, KeyDigit2}, {8, KeyDigit6}, {12, KeyDigit5}, {15, KeyP},
                          {20, KeyE}, {24, KeyUp}, {27, KeyAdd}, {29, KeyN}, {31, KeyDigit7}, {33, KeyDigit4}},
                         320, 240};
// Points, the defaults otherwise, other sound, no key at all.
const Script kLeftAlone = {Points, 4, 4, 4, 1, 1, 29, {}, 200, 150};

// The calls of a script run alone, on a fresh instance.
std::vector<Stream> alone(const Script& script) {
  Instance instance;
  ScriptRun run(instance, script);
  recordingGl::reset();
  run.whole();
  return run.steps;
}

// Step by step, so a failure names the first step that differs.
void expectSameSteps(const std::vector<Stream>& got, const std::vector<Stream>& want, const char* who) {
  ASSERT_EQ(got.size(), want.size()) << who;
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(difference(got[i], want[i]), "") << who << ": step " << i << " (0 is Init, then frame " << (i == 0 ? 0 : i - 1) << ")";
}

// The camera of an instance that was never steered: as at load but for the
// tunnel's sideways offset.
void expectCameraAtLoad(const CameraState& c) {
  EXPECT_EQ(c.pitchAngle, kCameraAtLoad.pitchAngle);
  EXPECT_EQ(c.yawAngle, kCameraAtLoad.yawAngle);
  EXPECT_EQ(c.rollAngle, kCameraAtLoad.rollAngle);
  EXPECT_EQ(c.altitude, kCameraAtLoad.altitude);
  EXPECT_EQ(c.yawSpeed, 0);
  EXPECT_EQ(c.pitchSpeed, 0);
  EXPECT_EQ(c.rollSpeed, 0);
  EXPECT_EQ(c.altitudeSpeed, 0);
}

}  // namespace

TEST(Instances, TheScriptsDrawDifferentFrames) {
  // Else the tests below could not see one instance's state leak into the other.
  const std::vector<Stream> steered = alone(kSteered), leftAlone = alone(kLeftAlone);
  ASSERT_EQ(steered.size(), leftAlone.size());
  for (size_t i = 1; i < steered.size(); ++i) EXPECT_NE(difference(steered[i], leftAlone[i]), "") << "step " << i;
}

TEST(Instances, TwoInTurnsOnOneThreadDrawWhatEachDrawsAlone) {
  const std::vector<Stream> steeredAlone = alone(kSteered), leftAloneAlone = alone(kLeftAlone);
  Instance a, b;
  ScriptRun steered(a, kSteered), leftAlone(b, kLeftAlone);
  recordingGl::reset();
  steered.start();
  leftAlone.start();
  for (int n = 0; n < kFrames; ++n) {
    // Either order in turn, so each instance's step comes first half the time.
    if (n % 2 == 0) {
      steered.frame(n);
      leftAlone.frame(n);
    } else {
      leftAlone.frame(n);
      steered.frame(n);
    }
  }
  expectSameSteps(steered.steps, steeredAlone, "steered");
  expectSameSteps(leftAlone.steps, leftAloneAlone, "left alone");
  // The keys moved one camera only, and changed one record only.
  expectCameraAtLoad(b.camera);
  EXPECT_NE(a.camera.yawAngle, kCameraAtLoad.yawAngle);
  EXPECT_EQ(readSetting(b.settings.record->amplitude), kLeftAlone.amplitude);
  EXPECT_EQ(readSetting(b.settings.record->spinX), 0);
  EXPECT_EQ(readSetting(a.settings.record->amplitude), kSteered.amplitude + 1);
  EXPECT_EQ(b.scopeOn, kScopeOnAtLoad);
  EXPECT_EQ(b.colourScheme.cyclingOn, 0);
  steered.stop();
  leftAlone.stop();
}

TEST(Instances, TwoAtOnceOnTwoThreadsDrawWhatEachDrawsAlone) {
  const std::vector<Stream> steeredAlone = alone(kSteered), leftAloneAlone = alone(kLeftAlone);
  for (int round = 0; round < 2; ++round) {
    Instance a, b;
    ScriptRun steered(a, kSteered), leftAlone(b, kLeftAlone);
    std::atomic<int> waiting{2};
    auto play = [&waiting](ScriptRun* run) {
      recordingGl::OwnRecorder log;  // this thread's calls apart from the other's
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();  // both draw at once
      run->whole();
    };
    std::thread first(play, &steered), second(play, &leftAlone);
    first.join();
    second.join();
    expectSameSteps(steered.steps, steeredAlone, "steered");
    expectSameSteps(leftAlone.steps, leftAloneAlone, "left alone");
    expectCameraAtLoad(b.camera);
  }
}

TEST(Instances, ABindingHoldsForItsThreadAndItsLifeOnly) {
  Instance& unbound = currentInstance();
  Instance outer, inner;
  {
    InstanceBinding bindOuter(outer);
    EXPECT_EQ(&currentInstance(), &outer);
    {
      InstanceBinding bindInner(inner);
      EXPECT_EQ(&currentInstance(), &inner);
      Instance* seenElsewhere = nullptr;
      std::thread other([&] { seenElsewhere = &currentInstance(); });
      other.join();
      EXPECT_EQ(seenElsewhere, &unbound) << "another thread keeps the default instance";
      camera().yawSpeed = 6;
    }
    EXPECT_EQ(&currentInstance(), &outer) << "the binding before comes back";
    EXPECT_EQ(camera().yawSpeed, 0);
  }
  EXPECT_EQ(&currentInstance(), &unbound);
  EXPECT_EQ(inner.camera.yawSpeed, 6);
}

TEST(Instances, ARecordInMemoryOnlyNeverTouchesAFile) {
  // The default instance keeps its file in a folder; an instance without a
  // folder loads, changes, saves and is moved, sized and destroyed beside it.
  TempDir dir;
  forgetSettingsForTests();
  setSettingsFolder(dir.path.c_str());
  {
    Instance memoryOnly;
    InstanceBinding bind(memoryOnly);
    setSettingsFolder(nullptr);
    loadSettings();
    EXPECT_EQ(readSetting(settings()->amplitude), 4) << "the defaults";
    writeSetting(settings()->amplitude, 11);
    saveSettings();
    storeWindowPosition(70, 80);
    applyClientSize(640u | (480u << 16));
    pluginDriver::windowDestroyed();
    EXPECT_EQ(readSetting(settings()->amplitude), 11);
    EXPECT_EQ(readSetting(settings()->windowX), 70);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "no file read, written or left";
  // The folder is what the default instance uses, at its first load.
  loadSettings();
  EXPECT_TRUE(std::filesystem::exists(dir.file("Corvelle.ini")));
  EXPECT_EQ(readSetting(settings()->amplitude), 4) << "the other instance's record stayed its own";
  forgetSettingsForTests();
  settingsStore().folder = SettingsFolder{};  // the default instance's place again
}
