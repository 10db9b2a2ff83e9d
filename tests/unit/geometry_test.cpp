// The size and move rules: viewport, stored client size, stored place, file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "settings/settings.h"
#include "support/recording_gl.h"
#include "support/temp_dir.h"
#include "window/geometry.h"

namespace {

class WindowGeometry : public ::testing::Test {
 protected:
  void SetUp() override {
    forgetSettingsForTests();
    setWindowsDirectoryForTests(dir.path.c_str());
    loadSettings();
    recordingGl::reset();
  }
  void TearDown() override {
    forgetSettingsForTests();
    setWindowsDirectoryForTests("/tmp");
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
    EXPECT_EQ(settings->windowWidth, c.width);
    EXPECT_EQ(settings->windowHeight, c.height);
    Settings stored = fromFile();
    EXPECT_EQ(stored.windowWidth, c.width);
    EXPECT_EQ(stored.windowHeight, c.height);
    EXPECT_EQ(stored.windowX, 50) << "the place stays";
  }
}

TEST_F(WindowGeometry, PositionIsStoredAndSavedAtOnce) {
  storeWindowPosition(-8, 1234);
  EXPECT_EQ(settings->windowX, -8);
  EXPECT_EQ(settings->windowY, 1234);
  Settings stored = fromFile();
  EXPECT_EQ(stored.windowX, -8);
  EXPECT_EQ(stored.windowY, 1234);
  EXPECT_EQ(stored.windowWidth, 300) << "the size stays";
  EXPECT_TRUE(recordingGl::calls().empty());
}
