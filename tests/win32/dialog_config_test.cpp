// The configuration dialog, opened through Config as the player does (no
// Init), worked from a second thread with messages, and checked through the
// controls it shows and the settings file it writes.
//
// Index:
//   the controls    ids and flags of the check boxes, radio buttons and
//                   sliders; what the controls show; a record unlike the
//                   defaults; the settings file as a record
//   storing         first open, Apply, Cancel after Apply, OK, values outside
//                   the controls' ranges, both full-screen boxes
//   ways out        the close command, the result of every way out, other
//                   commands that leave it open
//   looks           the dialog over the player, against its pictures
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/win32/dialog_driver.h"
#include "tests/win32/player.h"

namespace {

// A check box and the flag it shows.
struct CheckBox {
  int id;
  uint8_t Settings::*flag;
  const char* name;
};
constexpr CheckBox kCheckBoxes[] = {
    {1004, &Settings::spinX, "spinX"},
    {1006, &Settings::spinY, "spinY"},
    {1008, &Settings::spinZ, "spinZ"},
    {1009, &Settings::tunnel, "tunnel"},
    {1011, &Settings::clouds, "clouds"},
    {1010, &Settings::showKeyHelp, "showKeyHelp"},
    {1005, &Settings::alwaysOnTop, "alwaysOnTop"},
    {1015, &Settings::fullScreen640, "fullScreen640"},
    {1026, &Settings::fullScreenDesktop, "fullScreenDesktop"},
    {kConfigAntiAlias, &Settings::antiAlias, "antiAlias"},
};
// Radio buttons for displayMode 0, 1, 2, 3.
constexpr int kModeButtons[] = {1019, 1022, 1023, 1024};
constexpr int kAmplitude = 1007;
constexpr int kDataSkip = 1013;
constexpr int kDataBlend = 1014;

// What the dialog's controls show.
struct Shown {
  bool checked[10] = {};
  bool modeChecked[4] = {};
  int amplitude = -1, dataSkip = -1, dataBlend = -1;
  int ranges[3][2] = {};
};

Shown readControls(HWND dialog) {
  Shown shown;
  for (int i = 0; i < 10; ++i) shown.checked[i] = isChecked(dialog, kCheckBoxes[i].id);
  for (int m = 0; m < 4; ++m) shown.modeChecked[m] = isChecked(dialog, kModeButtons[m]);
  shown.amplitude = sliderPosition(dialog, kAmplitude);
  shown.dataSkip = sliderPosition(dialog, kDataSkip);
  shown.dataBlend = sliderPosition(dialog, kDataBlend);
  const int sliders[3] = {kAmplitude, kDataSkip, kDataBlend};
  for (int s = 0; s < 3; ++s) {
    shown.ranges[s][0] = sliderMinimum(dialog, sliders[s]);
    shown.ranges[s][1] = sliderMaximum(dialog, sliders[s]);
  }
  return shown;
}

// Checks that the controls show `record` (slider values as given).
void expectShows(const Shown& shown, const Settings& record, int amplitude, int dataSkip, int dataBlend) {
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(shown.checked[i], record.*kCheckBoxes[i].flag != 0) << kCheckBoxes[i].name;
  for (int m = 0; m < 4; ++m) EXPECT_EQ(shown.modeChecked[m], record.displayMode == m) << "mode button " << m;
  EXPECT_EQ(shown.amplitude, amplitude);
  EXPECT_EQ(shown.dataSkip, dataSkip);
  EXPECT_EQ(shown.dataBlend, dataBlend);
  EXPECT_EQ(shown.ranges[0][0], 1);
  EXPECT_EQ(shown.ranges[0][1], 16);
  EXPECT_EQ(shown.ranges[1][0], 1);
  EXPECT_EQ(shown.ranges[1][1], 16);
  EXPECT_EQ(shown.ranges[2][0], 0);
  EXPECT_EQ(shown.ranges[2][1], 8);
}

// A record unlike the defaults in every byte the dialog must leave alone.
Settings sampleRecord() {
  Settings record = defaultSettingsRecord();
  record.recordTag = 0x12345678;
  std::memset(record.padding1, 0xAB, sizeof(record.padding1));
  std::memset(record.padding2, 0xCD, sizeof(record.padding2));
  record.spareWord = 77;
  record.windowX = 111;
  record.windowY = 222;
  record.windowWidth = 333;
  record.windowHeight = 444;
  record.amplitude = 5;
  record.dataSkip = 6;
  record.dataBlend = 7;
  return record;
}

// The settings file as a record; a failure when it is not exactly 56 bytes.
Settings storedRecord() {
  std::vector<unsigned char> bytes = readSettingsFile();
  EXPECT_EQ(bytes.size(), sizeof(Settings)) << "settings file size";
  return settingsRecordOf(bytes);
}

void expectSameBytes(const Settings& got, const Settings& want) {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(&got);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&want);
  for (size_t i = 0; i < sizeof(Settings); ++i) EXPECT_EQ(int{a[i]}, int{b[i]}) << "byte " << i;
}

class ConfigDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    removeSettingsFile();
    ASSERT_NE(owner.hwnd, nullptr);
  }
  void TearDown() override {
    plugin.unload();
    removeSettingsFile();
  }

  // Loads the DLL as the player does, with the test's window as the player's.
  void loadPlugin() { ASSERT_TRUE(plugin.loadAsPlayer(owner.hwnd)); }
  // Writes the sample record as the settings file, then loadPlugin(); the record.
  Settings loadWithSampleRecord() {
    Settings record = sampleRecord();
    writeSettingsRecord(record);
    loadPlugin();
    return record;
  }

  // Runs Config on this thread while `drive` works the dialog on another;
  // the driver must end the dialog.
  void runConfig(const std::function<void(HWND)>& drive) {
    bool ended = runWithDialog([&] { plugin.module->Config(plugin.module); }, kConfigCaption, drive);
    EXPECT_TRUE(ended) << "the dialog was still open when the driver was done";
  }

  // Opens the dialog, reads what it shows and ends it with the button `end`.
  Shown shownOnOpening(int end = IDCANCEL) {
    Shown shown;
    runConfig([&](HWND dialog) {
      shown = readControls(dialog);
      click(dialog, end);
    });
    return shown;
  }

  // The settings file holds `want`, and the dialog opened again shows it,
  // its sliders at these values.
  void expectStoredAndShownAgain(const Settings& want, int amplitude, int dataSkip, int dataBlend) {
    expectSameBytes(storedRecord(), want);
    expectShows(shownOnOpening(), want, amplitude, dataSkip, dataBlend);
  }

  OwnerWindow owner;
  LoadedPlugin plugin;
};

TEST_F(ConfigDialog, FirstOpenWithoutFileShowsTheDefaultsAndWritesThem) {
  loadPlugin();
  Shown shown;
  std::vector<unsigned char> fileWhileOpen;
  runConfig([&](HWND dialog) {
    shown = readControls(dialog);
    fileWhileOpen = readSettingsFile();
    click(dialog, IDCANCEL);
  });
  Settings defaults = defaultSettingsRecord();
  expectShows(shown, defaults, 4, 4, 4);
  ASSERT_EQ(fileWhileOpen.size(), 56u) << "the defaults are written when the dialog opens";
  EXPECT_EQ(std::memcmp(fileWhileOpen.data(), &defaults, 56), 0);
  expectSameBytes(storedRecord(), defaults);
}

TEST_F(ConfigDialog, ApplyStoresWhileTheDialogStaysOpen) {
  const Settings before = loadWithSampleRecord();
  Shown shownAtStart;
  Settings afterApply;
  bool openAfterApply = false;
  Shown shownAfterApply;
  runConfig([&](HWND dialog) {
    shownAtStart = readControls(dialog);
    click(dialog, 1004);  // spinX on
    click(dialog, kConfigAntiAlias);  // antiAlias off
    click(dialog, 1023);  // Wireframe
    setSliderPosition(dialog, kAmplitude, 9);
    setSliderPosition(dialog, kDataSkip, 2);
    setSliderPosition(dialog, kDataBlend, 0);
    click(dialog, kConfigApply);
    Sleep(200);
    openAfterApply = IsWindow(dialog) && IsWindowVisible(dialog);
    afterApply = storedRecord();
    shownAfterApply = readControls(dialog);
    click(dialog, IDCANCEL);
  });
  expectShows(shownAtStart, before, 5, 6, 7);
  EXPECT_TRUE(openAfterApply);
  Settings want = before;
  want.spinX = 1;
  want.antiAlias = 0;
  want.displayMode = Wireframe;
  want.amplitude = 9;
  want.dataSkip = 2;
  want.dataBlend = 0;
  expectSameBytes(afterApply, want);
  expectShows(shownAfterApply, want, 9, 2, 0);
  expectSameBytes(storedRecord(), want);
}

TEST_F(ConfigDialog, CancelAfterApplyKeepsWhatApplyStored) {
  const Settings before = loadWithSampleRecord();
  runConfig([&](HWND dialog) {
    click(dialog, 1006);  // spinY on
    click(dialog, kConfigApply);
    click(dialog, 1008);  // spinZ on, not applied
    setSliderPosition(dialog, kAmplitude, 12);
    click(dialog, IDCANCEL);
  });
  Settings want = before;
  want.spinY = 1;
  // The file, and the record in memory, kept the Apply and nothing after it.
  expectStoredAndShownAgain(want, 5, 6, 7);
}

TEST_F(ConfigDialog, OkStoresEveryControlAndCloses) {
  const Settings before = loadWithSampleRecord();
  bool goneAfterOk = false;
  runConfig([&](HWND dialog) {
    for (const CheckBox& box : kCheckBoxes) click(dialog, box.id);  // each one flipped
    click(dialog, 1019);                                              // Points
    setSliderPosition(dialog, kAmplitude, 16);
    setSliderPosition(dialog, kDataSkip, 1);
    setSliderPosition(dialog, kDataBlend, 8);
    click(dialog, IDOK);
    goneAfterOk = waitUntilGone(dialog);
  });
  EXPECT_TRUE(goneAfterOk);
  Settings want = before;
  for (const CheckBox& box : kCheckBoxes) want.*box.flag = before.*box.flag ? 0 : 1;
  want.displayMode = Points;
  want.amplitude = 16;
  want.dataSkip = 1;
  want.dataBlend = 8;
  expectStoredAndShownAgain(want, 16, 1, 8);
}

TEST_F(ConfigDialog, StoredValuesOutsideTheControlsShowAtTheNearestEndAndOkStoresThat) {
  struct Case {
    const char* what;
    int32_t displayMode, amplitude, dataSkip, dataBlend;  // stored
    int shownAmplitude, shownSkip, shownBlend;             // shown, and stored by OK
  };
  const Case cases[] = {
      {"display mode 7: no radio button, OK keeps 7", 7, 4, 4, 4, 4, 4, 4},
      {"display mode -1", -1, 4, 4, 4, 4, 4, 4},
      {"amplitude 20 becomes 16", 3, 20, 4, 4, 16, 4, 4},
      {"amplitude 0 becomes 1", 3, 0, 4, 4, 1, 4, 4},
      {"data skip 0 becomes 1, 100 blend becomes 8", 3, 4, 0, 100, 4, 1, 8},
      {"data skip 1000 becomes 16, negative blend becomes 0", 3, 4, 1000, -5, 4, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings before = sampleRecord();
    before.displayMode = c.displayMode;
    before.amplitude = c.amplitude;
    before.dataSkip = c.dataSkip;
    before.dataBlend = c.dataBlend;
    writeSettingsRecord(before);
    loadPlugin();
    Shown shown = shownOnOpening(IDOK);
    expectShows(shown, before, c.shownAmplitude, c.shownSkip, c.shownBlend);
    Settings want = before;
    want.amplitude = c.shownAmplitude;
    want.dataSkip = c.shownSkip;
    want.dataBlend = c.shownBlend;
    expectSameBytes(storedRecord(), want);
    plugin.unload();
  }
}

TEST_F(ConfigDialog, BothFullScreenBoxesAreSavedTogether) {
  loadPlugin();
  bool bothShown = false;
  runConfig([&](HWND dialog) {
    click(dialog, 1015);
    click(dialog, 1026);
    bothShown = isChecked(dialog, 1015) && isChecked(dialog, 1026);
    click(dialog, IDOK);
  });
  EXPECT_TRUE(bothShown) << "the two boxes do not exclude each other";
  Settings stored = storedRecord();
  EXPECT_EQ(stored.fullScreen640, 1);
  EXPECT_EQ(stored.fullScreenDesktop, 1);
}

TEST_F(ConfigDialog, CloseCommandEndsItLikeCancel) {
  const Settings before = loadWithSampleRecord();
  bool gone = false;
  runConfig([&](HWND dialog) {
    click(dialog, 1004);
    click(dialog, 1022);
    setSliderPosition(dialog, kDataSkip, 15);
    closeCommand(dialog);
    gone = waitUntilGone(dialog);
  });
  EXPECT_TRUE(gone);
  expectStoredAndShownAgain(before, 5, 6, 7);
}

TEST_F(ConfigDialog, EveryWayOutEndsTheDialogWithResultOne) {
  loadPlugin();
  // The dialog procedure, as the dialog manager holds it.
  DLGPROC procedure = nullptr;
  runConfig([&](HWND dialog) {
    procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC));
    click(dialog, IDCANCEL);
  });
  ASSERT_NE(procedure, nullptr);

  const DialogExit ways[] = {
      {"OK", [](HWND dialog) { click(dialog, IDOK); }},
      {"Cancel", [](HWND dialog) { click(dialog, IDCANCEL); }},
      {"close command", [](HWND dialog) { closeCommand(dialog); }},
      {"Apply, then Esc (the Cancel command)",
       [](HWND dialog) {
         click(dialog, kConfigApply);
         pressKey(dialog, VK_ESCAPE);
       }},
  };
  for (const DialogExit& way : ways) {
    SCOPED_TRACE(way.what);
    INT_PTR result = -2;
    bool ended = runWithDialog(
        [&] { result = DialogBoxParamA(plugin.library, MAKEINTRESOURCEA(101), owner.hwnd, procedure, 0); },
        kConfigCaption, way.end);
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, 1);
  }
}

TEST_F(ConfigDialog, OtherCommandsLeaveItOpenAndTheNotificationCodeIsNotLookedAt) {
  const Settings before = loadWithSampleRecord();
  bool stillOpen = false;
  Settings afterOtherCommands;
  Settings afterApplyWithCode;
  runConfig([&](HWND dialog) {
    click(dialog, 1004);                                            // a check box's own command
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kAmplitude, 0), 0);  // a slider's id
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(4242, BN_CLICKED), 0);  // no such control
    Sleep(100);
    stillOpen = IsWindowVisible(dialog) != FALSE;
    afterOtherCommands = storedRecord();
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kConfigApply, 0x1234), 0);  // Apply, odd code
    afterApplyWithCode = storedRecord();
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0x4321), 0);
  });
  EXPECT_TRUE(stillOpen);
  expectSameBytes(afterOtherCommands, before);
  Settings want = before;
  want.spinX = 1;
  expectSameBytes(afterApplyWithCode, want);
}

TEST_F(ConfigDialog, LooksAsLaidOutOverThePlayer) {
  loadPlugin();
  RgbImage shot;
  std::vector<PictureControl> pictures;
  HWND ownerSeen = nullptr;
  LONG style = 0, exStyle = 0;
  RECT rect = {};
  std::string sliderClasses[3];
  std::vector<std::string> cut;
  runConfig([&](HWND dialog) {
    ownerSeen = GetWindow(dialog, GW_OWNER);
    style = GetWindowLongA(dialog, GWL_STYLE);
    exStyle = GetWindowLongA(dialog, GWL_EXSTYLE);
    GetWindowRect(dialog, &rect);
    sliderClasses[0] = className(GetDlgItem(dialog, kAmplitude));
    sliderClasses[1] = className(GetDlgItem(dialog, kDataSkip));
    sliderClasses[2] = className(GetDlgItem(dialog, kDataBlend));
    pictures = pictureControls(dialog);
    shot = captureWindow(dialog);
    cut = cutTexts(dialog);
    click(dialog, IDCANCEL);
  });
  EXPECT_EQ(ownerSeen, owner.hwnd);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_FALSE(style & WS_SYSMENU) << "no system menu, no close box";
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  // Centred on the screen.
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_NEAR((rect.left + rect.right) / 2, (work.left + work.right) / 2, 2);
  EXPECT_NEAR((rect.top + rect.bottom) / 2, (work.top + work.bottom) / 2, 2);
  // The test never registered the common controls itself: the dialog did.
  for (const std::string& name : sliderClasses) EXPECT_STRCASEEQ(name.c_str(), "msctls_trackbar32");

  std::string path = saveScreenshot(shot, "config_dialog");
  ASSERT_GT(shot.width, 0) << path;
  EXPECT_GT(distinctColours(shot), 200u) << "a painted dialog, not a blank one: " << path;
  EXPECT_EQ(cut, std::vector<std::string>{}) << "every text shows whole: " << path;
  ASSERT_EQ(pictures.size(), 2u);
  RgbImage emblem = bitmapResourcePixels(plugin.library, 113);
  RgbImage banner = bitmapResourcePixels(plugin.library, 110);
  EXPECT_EQ(pictures[0].bitmapWidth, 154);
  EXPECT_EQ(pictures[0].bitmapHeight, 200);
  EXPECT_EQ(pictures[1].bitmapWidth, 320);
  EXPECT_EQ(pictures[1].bitmapHeight, 100);
  EXPECT_GT(pictureMatch(shot, pictures[0], emblem), 0.95) << "the emblem shows whole, upright: " << path;
  EXPECT_GT(pictureMatch(shot, pictures[1], banner), 0.95) << "the banner shows whole, upright: " << path;
}

}  // namespace
