// The size and move rules: viewport, stored client size, stored place, file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/settings.h"
#include "support/recording_gl.h"
#include "support/temp_dir.h"
#include "engine/geometry.h"

namespace {

class WindowGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    forgetSettingsForTests();
    setSettingsFolder(dir.path.c_str());
    loadSettings();
    recordingGl::reset();
  }
  void TearDown() override {
    forgetSettingsForTests();
    setSettingsFolder("/tmp");
  }
  // The settings file as a record.
  Settings fromFile() {
    std::ifstream in(dir.file("Corvelle.ini"), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    Settings record;
    std::memset(&record, 0, sizeof(record));
    EXPECT_EQ(bytes.size(), sizeof(Settings));
    if (bytes.size() == sizeof(Settings)) std::memcpy(&record, bytes.data(), sizeof(record));
    return record;
  }
  TempDir dir;
};

}  // namespace

TEST_F(WindowGeometry, ClientSizeBecomesViewportAndStoredSizeAndIsSavedAtOnce) {
  struct Case {
    uint32_t bits;
    int width, height;
  };
  const Case cases[] = {{(240u << 16) | 320u, 320, 240},
                        {0u, 0, 0},
                        {0xFFFFFFFFu, 65535, 65535},
                        {(1u << 16) | 0x8000u, 32768, 1}};
  for (const Case& c : cases) {
    recordingGl::reset();
    applyClientSize(c.bits);
    ASSERT_EQ(recordingGl::count("glViewport"), 1u);
    const recordingGl::Call viewport = recordingGl::callsNamed("glViewport")[0];
    EXPECT_EQ(viewport.i(0), 0);
    EXPECT_EQ(viewport.i(1), 0);
    EXPECT_EQ(viewport.i(2), c.width);
    EXPECT_EQ(viewport.i(3), c.height);
    EXPECT_EQ(recordingGl::calls().size(), 1u) << "the projection is not touched";
    EXPECT_EQ(settings()->windowWidth, c.width);
    EXPECT_EQ(settings()->windowHeight, c.height);
    Settings stored = fromFile();
    EXPECT_EQ(stored.windowWidth, c.width);
    EXPECT_EQ(stored.windowHeight, c.height);
    EXPECT_EQ(stored.windowX, 50) << "the place stays";
  }
}

TEST_F(WindowGeometry, PositionIsStoredAndSavedAtOnce) {
  storeWindowPosition(-8, 1234);
  EXPECT_EQ(settings()->windowX, -8);
  EXPECT_EQ(settings()->windowY, 1234);
  Settings stored = fromFile();
  EXPECT_EQ(stored.windowX, -8);
  EXPECT_EQ(stored.windowY, 1234);
  EXPECT_EQ(stored.windowWidth, 300) << "the size stays";
  EXPECT_TRUE(recordingGl::calls().empty());
}

// A damaged record still opens a window that can be seen; a sound one opens
// exactly where it was stored.
TEST(VisibleWindowPlace, KeepsSoundPlacesAndMendsDamagedOnes) {
  const int32_t kMax = 0x7FFFFFFF, kMin = -0x7FFFFFFF - 1;
  struct Case {
    WindowPlace stored, expected;
  } cases[] = {
      {{50, 50, 300, 240}, {50, 50, 300, 240}},          // the defaults
      {{-200, -100, 300, 240}, {-200, -100, 300, 240}},  // partly off the screen: kept
      {{1500, 1100, 640, 480}, {1500, 1100, 640, 480}},  // partly off at the far corner: kept
      {{1, 1, 1, 1}, {1, 1, 1, 1}},                      // tiny but real
      {{10, 20, 16384, 16384}, {10, 20, 16384, 16384}},  // the largest size kept
      {{-100000, -100000, 300, 240}, {50, 50, 300, 240}},
      {{1600, 100, 300, 240}, {50, 50, 300, 240}},       // starts just past the right edge
      {{-300, 100, 300, 240}, {50, 50, 300, 240}},       // ends just at the left edge
      {{kMax, kMax, kMax, kMax}, {50, 50, 300, 240}},
      {{kMin, kMin, kMin, kMin}, {50, 50, 300, 240}},
      {{100, 100, 0, 0}, {100, 100, 300, 240}},           // a minimized window's size
      {{100, 100, -50, 200}, {100, 100, 300, 240}},
      {{100, 100, 16385, 200}, {100, 100, 300, 240}},
  };
  for (const Case& c : cases) {
    WindowPlace got = visibleWindowPlace(c.stored, 0, 0, 1600, 1200);
    EXPECT_EQ(got.x, c.expected.x) << c.stored.x << "," << c.stored.y << " " << c.stored.width << "x" << c.stored.height;
    EXPECT_EQ(got.y, c.expected.y);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
  // A screen that does not start at 0, 0 (a monitor to the left of the main one).
  WindowPlace left = visibleWindowPlace({-1500, 10, 300, 240}, -1920, 0, 3840, 1200);
  EXPECT_EQ(left.x, -1500);
}
