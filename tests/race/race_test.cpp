// Threads that share the plug-in's state, as the player runs them: frames on
// the plug-in's thread, the output window's keys and size and move messages
// beside them (the frame and the window's GL work take turns under the
// surface lock; here a mutex stands for it), and the configuration dialog on
// the UI thread with no lock at all: it reads the record, writes its fields,
// raises the GL set-up request and saves. Built with ThreadSanitizer, whose
// report of any data race fails the run; the checks below are what must hold
// besides.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/frame.h"
#include "engine/instance.h"
#include "engine/vis_module.h"
#include "engine/passes.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "support/recording_gl.h"
#include "support/scene_fixture.h"
#include "support/temp_dir.h"
#include "engine/geometry.h"
#include "engine/keys.h"

namespace {

std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Holds every thread at the start until all are there, so they overlap.
class StartLine {
 public:
  explicit StartLine(int threads) : waiting_(threads) {}
  void arrive() {
    waiting_.fetch_sub(1);
    while (waiting_.load() > 0) std::this_thread::yield();
  }

 private:
  std::atomic<int> waiting_;
};

// The scene of the fixture, with the settings file in a folder of its own
// so that every save reaches a file.
class RaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recordingGl::reset();
    recordingGl::setLogging(false);  // the state model and its misuse checks are enough here
    setupGlState();
  }
  void TearDown() override { recordingGl::setLogging(true); }
  TempDir dir;
  SceneState scene{dir.path.c_str()};
};

// What the dialog does on OK or Apply, round `n`: every field it shows
// written within the controls' ranges, then the set-up request and the save
// (which reads every field, as showing the record in the controls does).
void dialogRound(int n) {
  for (uint8_t* flag : {&settings()->spinX, &settings()->spinY, &settings()->spinZ, &settings()->tunnel,
                        &settings()->clouds, &settings()->showKeyHelp, &settings()->alwaysOnTop, &settings()->antiAlias})
    writeSetting(*flag, static_cast<uint8_t>((n >> 1) & 1));
  writeSetting(settings()->fullScreen640, uint8_t{0});
  writeSetting(settings()->fullScreenDesktop, uint8_t{0});
  writeSetting(settings()->displayMode, n % 4);
  writeSetting(settings()->amplitude, 1 + n % 16);
  writeSetting(settings()->dataSkip, 4 + n % 13);
  writeSetting(settings()->dataBlend, n % 9);
  glSetupPending().store(1);
  saveSettings();
}

// The keys a user may press while the dialog is open: camera, colours,
// effects, the spins and the amplitude (the record's fields).
constexpr uint32_t kKeys[] = {KeyLeft,   KeyUp,     KeyRight,  KeyDown,   KeyDigit1, KeyDigit2, KeyDigit3,
                              KeyDigit4, KeyDigit5, KeyDigit6, KeyDigit7, KeyDigit8, KeyA,      KeyQ,
                              KeyN,      KeyM,      KeyP,      KeyO,      KeyE,      KeyR,      KeyW,
                              KeyAdd,    KeySubtract, KeySpace};

}  // namespace

TEST_F(RaceTest, DialogWritesTheRecordWhileFramesAndTheWindowUseIt) {
  constexpr int kFrames = 120, kKeyRounds = 400, kDialogRounds = 300;
  winampVisModule module;
  std::memset(&module, 0, sizeof(module));
  module.nCh = 2;
  for (int c = 0; c < 576; ++c) {
    module.spectrumData[0][c] = module.spectrumData[1][c] = static_cast<unsigned char>(c * 7);
    module.waveformData[0][c] = module.waveformData[1][c] = static_cast<unsigned char>(c * 3);
  }
  std::mutex surface;  // the surface lock
  StartLine start(3);
  std::thread frames([&] {
    InstanceBinding bind(scene.instance());  // the one instance all of the plug-in's threads share
    start.arrive();
    for (int i = 0; i < kFrames; ++i) {
      std::lock_guard<std::mutex> hold(surface);
      frameStep(&module, [] {});
    }
  });
  std::thread window([&] {
    InstanceBinding bind(scene.instance());  // the one instance all of the plug-in's threads share
    start.arrive();
    for (int i = 0; i < kKeyRounds; ++i) {
      storeWindowPosition(10 + i % 50, 20 + i % 30);  // the move message takes no lock
      std::lock_guard<std::mutex> hold(surface);
      applyKeyDown(kKeys[i % std::size(kKeys)]);
      if (i % 8 == 0) applyClientSize(static_cast<uint32_t>(200 + i % 100) | (150u << 16));
      if (i % 16 == 0) drawLandscape();  // a paint
    }
  });
  std::thread dialog([&] {
    InstanceBinding bind(scene.instance());  // the one instance all of the plug-in's threads share
    start.arrive();
    for (int n = 0; n < kDialogRounds; ++n) dialogRound(n);
  });
  frames.join();
  window.join();
  dialog.join();

  const recordingGl::State& gl = recordingGl::state();
  EXPECT_TRUE(gl.misuse.empty()) << gl.misuse.front();
  EXPECT_FALSE(gl.insideBegin);
  // Every save was whole, whichever came last.
  std::vector<unsigned char> saved = readFile(dir.file("Corvelle.ini"));
  ASSERT_EQ(saved.size(), sizeof(Settings));
  Settings last;
  std::memcpy(&last, saved.data(), sizeof(Settings));
  // Each field within what the dialog and the move messages wrote.
  const struct {
    const char* field;
    int32_t value, least, most;
  } fields[] = {
      {"amplitude", last.amplitude, 1, 16},
      {"dataSkip", last.dataSkip, 4, 16},
      {"windowX", last.windowX, 10, 59},
  };
  for (const auto& f : fields) {
    EXPECT_GE(f.value, f.least) << f.field;
    EXPECT_LE(f.value, f.most) << f.field;
  }
}

TEST_F(RaceTest, FirstLoadsOnTwoThreadsMakeOneRecord) {
  // Init on the plug-in's thread and Config on the UI thread, both first.
  for (int round = 0; round < 20; ++round) {
    forgetSettingsForTests();
    Settings* seen[2] = {nullptr, nullptr};
    int32_t skip[2] = {0, 0};
    StartLine start(2);
    auto load = [&](int t) {
      InstanceBinding bind(scene.instance());
      start.arrive();
      loadSettings();
      seen[t] = settings();
      skip[t] = readSetting(settings()->dataSkip);
    };
    std::thread init(load, 0), config(load, 1);
    init.join();
    config.join();
    EXPECT_EQ(seen[0], seen[1]) << "round " << round;
    EXPECT_EQ(skip[0], 4);
    EXPECT_EQ(skip[1], 4);
  }
  EXPECT_EQ(readFile(dir.file("Corvelle.ini")).size(), sizeof(Settings));
}
