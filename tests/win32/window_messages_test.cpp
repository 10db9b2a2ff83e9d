// The output window's messages as the player sees them: keys handed on to
// the player's window, Esc, and the settings file rewritten on move and size.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/win32/output_fixture.h"

namespace {

// Every key-down of the key table; none of them reaches the player.
const WPARAM kTableKeys[] = {VK_SPACE, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, '1', '2', '3', '4', '5', '6', '7',
                             '8', 'A', 'E', 'M', 'N', 'O', 'P', 'Q', 'R', 'W', VK_ADD, VK_SUBTRACT};

// Keys without an entry: the player's own transport keys, the main keyboard's
// plus and minus, keypad digits, function keys, letters next to table keys.
const WPARAM kPlayerKeys[] = {'Z', 'X', 'C', 'V', 'B', VK_OEM_PLUS, VK_OEM_MINUS, VK_NUMPAD1, '9', '0',
                              'S', 'D', VK_F1, VK_RETURN, VK_TAB, VK_MULTIPLY};

// Distinct repeat counts, scan codes and flags for each message.
LPARAM bitsFor(size_t i, bool release) {
  const LPARAM scan = static_cast<LPARAM>((0x10 + i) << 16);
  return (release ? static_cast<LPARAM>(0xC0000001) : (i % 2 ? 0x40000000 : 0) | static_cast<LPARAM>(1 + i)) | scan;
}

}  // namespace

TEST_F(OutputRun, KeysWithoutAnEntryArePostedToThePlayerUnchanged) {
  ASSERT_EQ(init(quietSettingsRecord()), 0);
  player.clear();
  std::vector<ReceivedMessage> expected;
  for (size_t i = 0; i < sizeof(kPlayerKeys) / sizeof(kPlayerKeys[0]); ++i) {
    key(WM_KEYDOWN, kPlayerKeys[i], bitsFor(i, false));
    expected.push_back({WM_KEYDOWN, kPlayerKeys[i], bitsFor(i, false)});
  }
  // Posted, not sent: nothing has reached the player before its queue runs.
  EXPECT_TRUE(player.received().empty());
  player.pump();
  ASSERT_EQ(player.received().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(player.received()[i].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(player.received()[i].wParam, expected[i].wParam) << i;
    EXPECT_EQ(player.received()[i].lParam, expected[i].lParam) << i;
  }
}

TEST_F(OutputRun, TableKeysStayWithTheWindowButEveryReleaseIsPosted) {
  ASSERT_EQ(init(quietSettingsRecord()), 0);
  player.clear();
  for (size_t i = 0; i < sizeof(kTableKeys) / sizeof(kTableKeys[0]); ++i) key(WM_KEYDOWN, kTableKeys[i], bitsFor(i, false));
  player.pump();
  EXPECT_TRUE(player.received().empty()) << "no key of the table is handed on when pressed";
  EXPECT_FALSE(player.quitSeen());

  std::vector<WPARAM> released(std::begin(kTableKeys), std::end(kTableKeys));
  released.push_back(VK_ESCAPE);
  released.insert(released.end(), std::begin(kPlayerKeys), std::end(kPlayerKeys));
  for (size_t i = 0; i < released.size(); ++i) key(WM_KEYUP, released[i], bitsFor(i, true));
  EXPECT_TRUE(player.received().empty());
  player.pump();
  ASSERT_EQ(player.received().size(), released.size());
  for (size_t i = 0; i < released.size(); ++i) {
    EXPECT_EQ(player.received()[i].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(player.received()[i].wParam, released[i]) << i;
    EXPECT_EQ(player.received()[i].lParam, bitsFor(i, true)) << i;
  }
  EXPECT_FALSE(player.quitSeen()) << "releasing Esc does nothing of its own";
}

TEST_F(OutputRun, EscapePostsTheQuitRequestAndSavesNothing) {
  ASSERT_EQ(init(quietSettingsRecord()), 0);
  Settings marker = quietSettingsRecord();
  marker.windowX = 777;
  marker.amplitude = 9;
  writeSettingsRecord(marker);
  player.clear();
  press(VK_ADD);  // a change that a save would write
  press(VK_ESCAPE);
  player.pump();
  EXPECT_TRUE(player.quitSeen());
  EXPECT_TRUE(player.received().empty()) << "Esc is not handed on";
  EXPECT_EQ(settingsFromFile().windowX, 777) << "Esc saves nothing";
  EXPECT_TRUE(IsWindow(findOutputWindow())) << "the window stays until the player quits";

  // Destroying the window saves: the real place and the raised amplitude.
  quit();
  Settings stored = settingsFromFile();
  EXPECT_EQ(stored.windowX, 50);
  EXPECT_EQ(stored.amplitude, 5);
}

TEST_F(OutputRun, MovingAndResizingRewriteTheFileAtOnce) {
  ASSERT_EQ(init(quietSettingsRecord()), 0);
  HWND window = findOutputWindow();
  moveWindow(window, 410, 275);
  RECT outer;
  GetWindowRect(window, &outer);
  Settings stored = settingsFromFile();
  EXPECT_EQ(stored.windowX, 410);
  EXPECT_EQ(stored.windowY, 275);
  EXPECT_EQ(outer.left, 410);

  resizeWindow(window, 420, 330);
  RECT client;
  GetClientRect(window, &client);
  stored = settingsFromFile();
  EXPECT_EQ(stored.windowWidth, client.right) << "the stored size is the client size";
  EXPECT_EQ(stored.windowHeight, client.bottom);
  EXPECT_LT(client.right, 420) << "the frame is not part of the stored size";
  EXPECT_EQ(stored.windowX, 410);
}

TEST_F(OutputRun, MinimizedWindowStoresNoGeometry) {
  ASSERT_EQ(init(quietSettingsRecord()), 0);
  HWND window = findOutputWindow();
  Settings marker = quietSettingsRecord();
  marker.spareWord = 12345;
  writeSettingsRecord(marker);
  const std::vector<unsigned char> before = readSettingsFile();
  ShowWindow(window, SW_MINIMIZE);
  player.pump();
  ASSERT_TRUE(IsIconic(window));
  EXPECT_EQ(readSettingsFile(), before) << "neither the move nor the size of minimizing is stored";

  ShowWindow(window, SW_RESTORE);
  player.pump();
  Settings stored = settingsFromFile();
  EXPECT_EQ(stored.spareWord, 20) << "restoring stores again";
  EXPECT_EQ(stored.windowX, 50);
  EXPECT_EQ(stored.windowY, 50);
  EXPECT_EQ(stored.windowWidth, 300);
  EXPECT_EQ(stored.windowHeight, 240);
}

TEST_F(OutputRun, ClosingTheWindowSavesAndAsksThePlayerToQuit) {
  ASSERT_EQ(init(quietSettingsRecord()), 0);
  HWND window = findOutputWindow();
  press(VK_ADD);  // amplitude 5, in memory only
  writeSettingsRecord(quietSettingsRecord());
  player.clear();
  SendMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window)) << "closing destroys the window";
  player.pump();
  EXPECT_TRUE(player.quitSeen());
  EXPECT_EQ(settingsFromFile().amplitude, 5) << "the destroy message saved the record";
  // The player then quits as usual; the window is already gone.
  quit();
  EXPECT_FALSE(outputClassRegistered(plugin.library));
  EXPECT_EQ(settingsFromFile().amplitude, 5);
}
