// The welcome and key-help dialogs that Init shows before the output window
// when showKeyHelp is on, worked from a second thread as a user would.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/win32/dialog_driver.h"
#include "tests/win32/player.h"

namespace {

constexpr char kWelcome[] = "Welcome";
constexpr char kKeyHelp[] = "Oh yeah :)";

// What the driver saw of one information dialog.
struct SeenInfoDialog {
  HWND dialog = nullptr;
  HWND owner = nullptr;
  bool outputExisted = true;  // an output window already existed when it showed
  POINT clientOrigin = {};  // screen place of its client area's corner
  LONG style = 0;
};

SeenInfoDialog look(HWND dialog) {
  SeenInfoDialog seen;
  seen.dialog = dialog;
  seen.owner = GetWindow(dialog, GW_OWNER);
  seen.outputExisted = findOutputWindow() != nullptr;
  ClientToScreen(dialog, &seen.clientOrigin);
  seen.style = GetWindowLongA(dialog, GWL_STYLE);
  return seen;
}

// Esc must reach the dialog as the Cancel command and leave it open.
bool escapeLeavesItOpen(HWND dialog) {
  CancelCommandWatch watch(dialog);
  pressKey(dialog, VK_ESCAPE);
  bool cancelHandled = watch.waitFor(1);
  Sleep(150);
  return cancelHandled && IsWindow(dialog) && IsWindowVisible(dialog);
}

class InfoDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    removeSettingsFile();
    ASSERT_NE(owner.hwnd, nullptr);
    // The owner's client area starts away from the screen's corner, so the
    // dialogs' place shows that they open at its origin.
    SetWindowPos(owner.hwnd, nullptr, 40, 30, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void TearDown() override {
    if (running) quit();
    plugin.unload();
    removeSettingsFile();
  }
  void loadPlugin() { ASSERT_TRUE(plugin.loadAsPlayer(owner.hwnd)); }
  // Init on this thread while `drive` works the dialogs on another.
  int32_t runInit(const std::function<void()>& drive, bool* endedByDriver = nullptr) {
    int32_t result = -1;
    bool ended = runWithDriver([&] { result = plugin.module->Init(plugin.module); }, drive);
    if (endedByDriver) *endedByDriver = ended;
    running = result == 0;
    return result;
  }
  // Quit, then empty the queue as the player's plug-in thread does when it
  // leaves: the window's destruction posts a quit message, which would end
  // the next modal dialog on this thread at once.
  void quit() {
    plugin.module->Quit(plugin.module);
    running = false;
    dispatchThreadMessages();
  }
  // The owner's client origin on the screen.
  POINT ownerOrigin() {
    POINT origin = {0, 0};
    ClientToScreen(owner.hwnd, &origin);
    return origin;
  }

  OwnerWindow owner;
  LoadedPlugin plugin;
  bool running = false;
};

TEST_F(InfoDialogs, FirstStartShowsWelcomeThenKeyHelpBeforeTheOutputWindow) {
  loadPlugin();  // no settings file: the defaults have showKeyHelp on
  SeenInfoDialog welcome, keyHelp;
  bool keyHelpWhileWelcomeOpen = true;
  bool ended = false;
  int32_t result = runInit(
      [&] {
        HWND dialog = waitForDialog(kWelcome);
        ASSERT_NE(dialog, nullptr) << "no welcome dialog";
        welcome = look(dialog);
        keyHelpWhileWelcomeOpen = FindWindowA("#32770", kKeyHelp) != nullptr;
        pressKey(dialog, VK_RETURN);
        ASSERT_TRUE(waitUntilGone(dialog));
        dialog = waitForDialog(kKeyHelp);
        ASSERT_NE(dialog, nullptr) << "no key-help dialog after the welcome dialog";
        keyHelp = look(dialog);
        pressKey(dialog, VK_RETURN);
        ASSERT_TRUE(waitUntilGone(dialog));
      },
      &ended);
  EXPECT_TRUE(ended) << "a dialog stayed open";
  EXPECT_EQ(result, 0);
  EXPECT_NE(findOutputWindow(), nullptr) << "the output window opens after the dialogs";
  EXPECT_FALSE(keyHelpWhileWelcomeOpen) << "one after the other";
  POINT origin = ownerOrigin();
  for (const SeenInfoDialog* seen : {&welcome, &keyHelp}) {
    EXPECT_FALSE(seen->outputExisted) << "a dialog came after the output window";
    EXPECT_EQ(seen->owner, owner.hwnd) << "owned by the player's window";
    EXPECT_EQ(seen->clientOrigin.x, origin.x) << "at the owner's client origin, not centred";
    EXPECT_EQ(seen->clientOrigin.y, origin.y);
  }
  EXPECT_FALSE(welcome.style & WS_SYSMENU) << "the welcome page has no close box";
  EXPECT_TRUE(keyHelp.style & WS_SYSMENU) << "the key-help page has one";
}

TEST_F(InfoDialogs, WelcomeHasOnlyAHiddenDefaultButtonEnterClosesItEscDoesNot) {
  loadPlugin();
  bool buttonHidden = false;
  LRESULT defaultId = 0;
  bool escLeftOpen = false;
  bool keyHelpAfterEsc = true;
  bool goneAfterEnter = false;
  RgbImage shot;
  std::vector<PictureControl> pictures;
  runInit([&] {
    HWND dialog = waitForDialog(kWelcome);
    ASSERT_NE(dialog, nullptr);
    HWND button = GetDlgItem(dialog, IDOK);
    buttonHidden = button != nullptr && !IsWindowVisible(button);
    defaultId = SendMessageA(dialog, DM_GETDEFID, 0, 0);
    pictures = pictureControls(dialog);
    shot = captureWindow(dialog);
    escLeftOpen = escapeLeavesItOpen(dialog);
    keyHelpAfterEsc = FindWindowA("#32770", kKeyHelp) != nullptr;
    pressKey(dialog, VK_RETURN);
    goneAfterEnter = waitUntilGone(dialog);
    HWND keyHelp = waitForDialog(kKeyHelp);
    ASSERT_NE(keyHelp, nullptr);
    click(keyHelp, IDOK);
  });
  EXPECT_TRUE(buttonHidden);
  EXPECT_EQ(LOWORD(defaultId), IDOK);
  EXPECT_EQ(HIWORD(defaultId), DC_HASDEFID);
  EXPECT_TRUE(escLeftOpen) << "Esc gives the Cancel command, which does nothing";
  EXPECT_FALSE(keyHelpAfterEsc);
  EXPECT_TRUE(goneAfterEnter);

  std::string path = saveScreenshot(shot, "welcome_dialog");
  ASSERT_GT(shot.width, 0);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].bitmapWidth, 640);
  EXPECT_EQ(pictures[0].bitmapHeight, 480);
  EXPECT_GT(pictureMatch(shot, pictures[0], bitmapResourcePixels(plugin.library, 117)), 0.95)
      << "the welcome page shows whole, upright: " << path;
  // The dialog, sized in its font's units, fits the page: as much room
  // right of it as left, no empty strip beside it (a font wider than the
  // one it was laid out in widens the dialog, not the page).
  const int left = pictures[0].inDialog.left, right = shot.width - pictures[0].inDialog.right;
  EXPECT_NEAR(right, left, 2) << "room left and right of the welcome page: " << path;
}

TEST_F(InfoDialogs, KeyHelpClosesByItsButtonEnterOrTheCloseCommandButNotByEsc) {
  const DialogExit ways[] = {
      {"its button", [](HWND dialog) { click(dialog, IDOK); }},
      {"Enter", [](HWND dialog) { pressKey(dialog, VK_RETURN); }},
      {"the close command", [](HWND dialog) { closeCommand(dialog); }},
  };
  loadPlugin();
  bool first = true;
  for (const DialogExit& way : ways) {
    SCOPED_TRACE(way.what);
    bool escLeftOpen = false;
    bool otherCommandLeftOpen = false;
    bool gone = false;
    RgbImage shot;
    std::vector<std::string> cut;
    bool ended = false;
    // Each Init shows both dialogs again: the record keeps showKeyHelp on.
    int32_t result = runInit(
        [&] {
          HWND welcome = waitForDialog(kWelcome);
          ASSERT_NE(welcome, nullptr);
          pressKey(welcome, VK_RETURN);
          HWND dialog = waitForDialog(kKeyHelp);
          ASSERT_NE(dialog, nullptr);
          if (first) {
            shot = captureWindow(dialog);
            cut = cutTexts(dialog);
          }
          escLeftOpen = escapeLeavesItOpen(dialog);
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(4242, BN_CLICKED), 0);
          Sleep(50);
          otherCommandLeftOpen = IsWindowVisible(dialog) != FALSE;
          way.end(dialog);
          gone = waitUntilGone(dialog);
        },
        &ended);
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(escLeftOpen);
    EXPECT_TRUE(otherCommandLeftOpen);
    EXPECT_TRUE(gone);
    if (first) {
      std::string path = saveScreenshot(shot, "key_help_dialog");
      EXPECT_GT(distinctColours(shot), 2u) << path;
      EXPECT_EQ(cut, std::vector<std::string>{}) << "every text shows whole: " << path;
      first = false;
    }
    if (running) quit();
  }
}

TEST_F(InfoDialogs, EveryWayOutEndsWithResultOne) {
  loadPlugin();
  DLGPROC procedure = nullptr;
  runInit([&] {
    HWND welcome = waitForDialog(kWelcome);
    ASSERT_NE(welcome, nullptr);
    procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(welcome, DWLP_DLGPROC));
    pressKey(welcome, VK_RETURN);
    HWND keyHelp = waitForDialog(kKeyHelp);
    ASSERT_NE(keyHelp, nullptr);
    EXPECT_EQ(reinterpret_cast<DLGPROC>(GetWindowLongPtrA(keyHelp, DWLP_DLGPROC)), procedure)
        << "one procedure for both";
    click(keyHelp, IDOK);
  });
  ASSERT_NE(procedure, nullptr);
  struct Way {
    int resource;
    const char* caption;
    const char* what;
    std::function<void(HWND)> close;
  };
  const Way ways[] = {
      {114, kWelcome, "welcome: Enter", [](HWND d) { pressKey(d, VK_RETURN); }},
      {114, kWelcome, "welcome: close command", [](HWND d) { closeCommand(d); }},
      {118, kKeyHelp, "key help: button", [](HWND d) { click(d, IDOK); }},
      {118, kKeyHelp, "key help: Enter", [](HWND d) { pressKey(d, VK_RETURN); }},
      {118, kKeyHelp, "key help: close command", [](HWND d) { closeCommand(d); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    INT_PTR result = -2;
    bool ended = runWithDialog(
        [&] { result = DialogBoxParamA(plugin.library, MAKEINTRESOURCEA(way.resource), owner.hwnd, procedure, 0); },
        way.caption, way.close);
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, 1);
  }
}

TEST_F(InfoDialogs, NoneWhenShowKeyHelpIsOff) {
  writeSettingsRecord(quietSettingsRecord());
  loadPlugin();
  bool ended = false;
  // Nothing to close: Init must return by itself, before the rescue starts closing dialogs.
  int32_t result = runInit([] {}, &ended);
  EXPECT_TRUE(ended) << "Init showed a dialog although showKeyHelp is off";
  EXPECT_EQ(result, 0);
}

}  // namespace
