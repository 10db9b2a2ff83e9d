// dialog_driver.h: working the plug-in's modal dialogs from a second thread,
// as a user would: find the dialog by its caption, click, press keys, read
// the controls back, and take a picture of it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A hidden top-level window on the calling thread, standing in for the
// player's main window as the owner of the dialogs.
struct OwnerWindow {
  HWND hwnd = nullptr;
  OwnerWindow();
  ~OwnerWindow();
};

// Waits until a visible dialog with this caption exists; null on timeout.
HWND waitForDialog(const char* caption, DWORD timeoutMs = 10000);
// Waits until the window is gone; false on timeout.
bool waitUntilGone(HWND window, DWORD timeoutMs = 10000);

// Runs `modal` on the calling thread (it blocks in a modal dialog) and
// `drive` on a second thread at the same time. When `drive` is done and the
// modal call still has not returned within `graceMs`, every dialog of the
// calling thread is sent the close command until it returns, so a failed
// check cannot hang the test. Returns false when that rescue was needed.
bool runWithDriver(const std::function<void()>& modal, const std::function<void()>& drive,
                   DWORD graceMs = 5000);
// runWithDriver, with a driver that waits for the dialog captioned `caption`
// and hands it to `drive` (a test failure, and no `drive`, when none comes).
bool runWithDialog(const std::function<void()>& modal, const char* caption, const std::function<void(HWND)>& drive,
                   DWORD graceMs = 5000);

// One way to end a dialog, for tables of them.
struct DialogExit {
  const char* what;
  std::function<void(HWND)> end;
};

// The configuration dialog: its caption, and the buttons the tests press by id.
constexpr char kConfigCaption[] = "Corvelle Configuration";
constexpr int kConfigApply = 1016;
constexpr int kConfigAntiAlias = 1018;

// Control helpers; all work across threads with messages.
bool isChecked(HWND dialog, int id);               // BM_GETCHECK answers BST_CHECKED
void click(HWND dialog, int id);                   // BM_CLICK: press and release
int sliderPosition(HWND dialog, int id);           // TBM_GETPOS
int sliderMinimum(HWND dialog, int id);            // TBM_GETRANGEMIN
int sliderMaximum(HWND dialog, int id);            // TBM_GETRANGEMAX
void setSliderPosition(HWND dialog, int id, int position);  // TBM_SETPOS, redrawn
void closeCommand(HWND dialog);                    // WM_CLOSE, as the close box sends it
// Posts a key press and release to the window that has the keyboard focus on
// the dialog's thread (the dialog itself when no control has it).
void pressKey(HWND dialog, UINT virtualKey);
// The window's class name.
std::string className(HWND window);

// Counts the Cancel commands (WM_COMMAND with IDCANCEL) that the dialog's
// procedure has finished handling, while it lives.
class CancelCommandWatch {
 public:
  explicit CancelCommandWatch(HWND dialog);
  ~CancelCommandWatch();
  // Waits until at least `count` have been handled; false on timeout.
  bool waitFor(int count, DWORD timeoutMs = 5000) const;

 private:
  HHOOK hook_ = nullptr;
};

// The texts of the dialog's statics, buttons and group boxes that do not fit
// their controls in the font the dialog gives them (cut short, or broken
// onto more lines than the control has room for), each with the room it
// has and the room it needs; empty when every text shows whole.
std::vector<std::string> cutTexts(HWND dialog);

// A picture in top-down rows of RGB bytes.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top-down
  const uint8_t* pixel(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// Copies the whole window (frame included) with GDI after it has been repainted.
RgbImage captureWindow(HWND window);
// Writes the picture as PNG into the "screenshots" folder beside the test
// executable; returns the file's path.
std::string saveScreenshot(const RgbImage& image, const std::string& name);
// Number of different colours in the picture.
size_t distinctColours(const RgbImage& image);

// The pixels of a bitmap resource (24-bit, uncompressed), top-down; empty on failure.
RgbImage bitmapResourcePixels(HMODULE module, int id);

// A picture control of a dialog: where it sits in the dialog window and the
// size of the bitmap it shows.
struct PictureControl {
  RECT inDialog;     // window rectangle relative to the dialog's top-left corner
  int bitmapWidth;   // pixels of the bitmap it shows
  int bitmapHeight;
};
// The dialog's SS_BITMAP statics, in child-window order.
std::vector<PictureControl> pictureControls(HWND dialog);
// Share (0..1) of the bitmap's pixels, on a grid of samples, that the
// captured dialog shows at the control's place within `tolerance` per channel.
double pictureMatch(const RgbImage& dialogShot, const PictureControl& control, const RgbImage& bitmap,
                    int tolerance = 6);
