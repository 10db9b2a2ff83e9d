// dialog_driver.cpp: working the plug-in's modal dialogs from a second thread.
#include "tests/win32/dialog_driver.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "tests/win32/player.h"

namespace {

constexpr char kOwnerClass[] = "CorvelleTestOwner";

// The dialog whose Cancel commands are counted, and the count.
std::atomic<HWND> watchedDialog{nullptr};
// The hook procedure adds to this in the dialog's thread while waitFor() reads it from another, so
// both are atomic. They are shared by every CancelCommandWatch, so only one watch can be in use at
// a time.
std::atomic<int> cancelCommands{0};

// Counts the Cancel commands the watched dialog has finished handling.
LRESULT CALLBACK afterWindowProc(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    // This hook type runs after the window procedure has returned, so a counted Cancel has already
    // had its effect. The id is the low word; the notification code in the high word does not
    // matter.
    if (call->hwnd == watchedDialog.load() && call->message == WM_COMMAND && LOWORD(call->wParam) == IDCANCEL)
      cancelCommands.fetch_add(1);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Finds the visible dialog (class #32770) with this caption, or null.
HWND findVisibleDialog(const char* caption) {
  HWND found = FindWindowA("#32770", caption);
  // A dialog that exists but is not shown yet counts as not found, so waitForDialog() keeps
  // polling until its controls are ready to be worked.
  return (found && IsWindowVisible(found)) ? found : nullptr;
}

// Sends the close command to each dialog of the thread.
BOOL CALLBACK closeDialogsOfThread(HWND window, LPARAM) {
  // Posted, not sent, so the driver thread never blocks on a dialog that is busy.
  if (className(window) == "#32770") PostMessageA(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// Collects the dialog's SS_BITMAP statics.
BOOL CALLBACK collectPicture(HWND child, LPARAM lParam) {
  auto* found = reinterpret_cast<std::vector<HWND>*>(lParam);
  LONG style = GetWindowLongA(child, GWL_STYLE);
  // The type is a number in the low bits of the style, not a flag, so it is masked out and
  // compared whole.
  if (className(child) == "Static" && (style & SS_TYPEMASK) == SS_BITMAP) found->push_back(child);
  return TRUE;
}

// Collects a dialog's child windows.
BOOL CALLBACK collectChild(HWND child, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(child);
  return TRUE;
}

// Where a control draws its text: the width and height it has, and how the
// text is laid out there (as DrawText's format); false for a control
// without text of that kind (pictures, sliders).
bool textRoom(HWND control, HDC dc, int* width, int* height, UINT* format) {
  const std::string kind = className(control);
  const LONG style = GetWindowLongA(control, GWL_STYLE);
  RECT client;
  GetClientRect(control, &client);
  *width = client.right;
  *height = client.bottom;
  if (kind == "Static") {
    const LONG type = style & SS_TYPEMASK;
    // Width and height are already filled in here; on false the caller must ignore them.
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) return false;
    *format = DT_WORDBREAK | DT_EXPANDTABS;  // statics break their lines at words
    return true;
  }
  if (kind != "Button") return false;
  *format = DT_SINGLELINE;
  switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
      // The box (13 pixels at 96 dpi) and half a digit's width before the text.
      INT digit = 0;
      // This measures the font selected in dc, so the control's own font must be selected before
      // the call. With a digit 6 pixels wide, 13 + 3 = 16 pixels go, and a box 100 wide leaves 84
      // for its text.
      GetCharWidth32A(dc, '0', '0', &digit);
      *width -= 13 + digit / 2;
      return true;
    }
    case BS_GROUPBOX:
      *width -= 2 * GetSystemMetrics(SM_CXEDGE) + 8;  // the frame's corners and the caption's margins
      return true;
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
      *width -= 2 * (GetSystemMetrics(SM_CXEDGE) + 1);  // the raised edge and the focus frame
      *height -= 2 * (GetSystemMetrics(SM_CYEDGE) + 1);
      return true;
  }
  return false;
}

}  // namespace

// Measures each visible child's text in its own font and compares that with the room textRoom()
// gives it. The result has one line per text that does not fit, and is empty when all of them do.
std::vector<std::string> cutTexts(HWND dialog) {
  std::vector<HWND> children;
  EnumChildWindows(dialog, collectChild, reinterpret_cast<LPARAM>(&children));
  std::vector<std::string> cut;
  HDC dc = GetDC(dialog);
  for (HWND control : children) {
    char text[1024];
    if (!IsWindowVisible(control) || GetWindowTextA(control, text, sizeof(text)) == 0) continue;
    // A null answer means the control draws in the system font, which is why that one stands in
    // below.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(SYSTEM_FONT));
    int width = 0, height = 0;
    UINT format = 0;
    if (textRoom(control, dc, &width, &height, &format)) {
      RECT need = {0, 0, width, 0};
      // DT_CALCRECT draws nothing and only resizes the rectangle. A wrapped static grows downwards
      // from the given width, and sideways only for a word wider than the room; a single line
      // grows to the right. Hence both sides are compared.
      DrawTextA(dc, text, -1, &need, format | DT_CALCRECT);
      if (need.right > width || need.bottom > height)
        cut.push_back("\"" + std::string(text) + "\": room " + std::to_string(width) + "x" + std::to_string(height) +
                      ", needs " + std::to_string(need.right) + "x" + std::to_string(need.bottom));
    }
    // The control's font must not stay selected when the DC is released.
    SelectObject(dc, old);
  }
  ReleaseDC(dialog, dc);
  return cut;
}

OwnerWindow::OwnerWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kOwnerClass;
  RegisterClassA(&windowClass);  // fails harmlessly when already registered
  hwnd = CreateWindowExA(0, kOwnerClass, "Corvelle test player", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                         nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

OwnerWindow::~OwnerWindow() {
  if (hwnd) DestroyWindow(hwnd);
}

HWND waitForDialog(const char* caption, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    // Looking comes before the time check, so even a timeout of 0 looks once.
    if (HWND found = findVisibleDialog(caption)) return found;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (GetTickCount() - start > timeoutMs) return nullptr;
    Sleep(10);
  }
}

bool waitUntilGone(HWND window, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (IsWindow(window)) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

// The modal call stays on the calling thread, which owns the dialog and runs its message loop,
// while `drive` works from a new thread. The result is false when the dialogs had to be closed
// from here because the modal call outlasted the grace time.
bool runWithDriver(const std::function<void()>& modal, const std::function<void()>& drive, DWORD graceMs) {
  std::atomic<bool> modalDone{false};
  std::atomic<bool> rescued{false};
  DWORD modalThread = GetCurrentThreadId();
  std::thread driver([&] {
    drive();
    DWORD start = GetTickCount();
    while (!modalDone.load()) {
      // The grace time starts when `drive` returns, not when the dialog opens. Once it is over,
      // the close is repeated about every 20 ms until the modal call returns, which also reaches a
      // dialog opened later.
      if (GetTickCount() - start > graceMs) {
        rescued = true;
        EnumThreadWindows(modalThread, closeDialogsOfThread, 0);
      }
      Sleep(20);
    }
  });
  modal();
  // Must be set before the join, since the driver's loop ends only on this flag.
  modalDone = true;
  driver.join();
  return !rescued.load();
}

bool runWithDialog(const std::function<void()>& modal, const char* caption, const std::function<void(HWND)>& drive,
                   DWORD graceMs) {
  return runWithDriver(modal,
                       [&] {
                         HWND dialog = waitForDialog(caption);
                         // A failed assertion leaves only this lambda. The driver then goes on to
                         // the grace wait, which closes whatever the modal call still has open.
                         ASSERT_NE(dialog, nullptr) << "no dialog captioned " << caption;
                         drive(dialog);
                       },
                       graceMs);
}

bool isChecked(HWND dialog, int id) {
  return SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The message is sent across threads, so the button's command has been handled by the dialog when
// this returns.
void click(HWND dialog, int id) { SendDlgItemMessageA(dialog, id, BM_CLICK, 0, 0); }

int sliderPosition(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageA(dialog, id, TBM_GETPOS, 0, 0));
}

int sliderMinimum(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageA(dialog, id, TBM_GETRANGEMIN, 0, 0));
}

int sliderMaximum(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageA(dialog, id, TBM_GETRANGEMAX, 0, 0));
}

void setSliderPosition(HWND dialog, int id, int position) {
  // The slider itself limits a position outside its range to the nearest end.
  SendDlgItemMessageA(dialog, id, TBM_SETPOS, TRUE, position);
}

// The default handling of a close in a dialog posts a Cancel command, so the dialog may still
// exist when this returns; waitUntilGone() covers that gap.
void closeCommand(HWND dialog) { SendMessageA(dialog, WM_CLOSE, 0, 0); }

void pressKey(HWND dialog, UINT virtualKey) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  HWND target = dialog;
  // Keys belong to the control with the focus in the dialog's thread; the dialog itself is the
  // fallback.
  if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus) target = info.hwndFocus;
  LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(virtualKey, 0)) << 16;
  // Posted so that the keys pass through the dialog's message loop, which turns Esc into the
  // Cancel command; a sent message would bypass it. The bits hold a repeat count of 1, the scan
  // code from bit 16, and for the release "was down" and "going up". Esc, scan code 1, gives
  // 0x00010001 and then 0xC0010001.
  PostMessageA(target, WM_KEYDOWN, virtualKey, scan | 1);
  PostMessageA(target, WM_KEYUP, virtualKey, scan | 1 | (1u << 30) | (1u << 31));
}

std::string className(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof(name));
  return name;
}

CancelCommandWatch::CancelCommandWatch(HWND dialog) {
  // Count and dialog are set before the hook goes in, so its first call already sees the new
  // values.
  cancelCommands = 0;
  watchedDialog = dialog;
  hook_ = SetWindowsHookExA(WH_CALLWNDPROCRET, afterWindowProc, nullptr,
                            GetWindowThreadProcessId(dialog, nullptr));
}

CancelCommandWatch::~CancelCommandWatch() {
  if (hook_) UnhookWindowsHookEx(hook_);
  watchedDialog = nullptr;
}

// `count` is the total since the watch was made, not since this call. Without a hook nothing could
// ever be counted, so that fails at once.
bool CancelCommandWatch::waitFor(int count, DWORD timeoutMs) const {
  if (!hook_) return false;
  DWORD start = GetTickCount();
  while (cancelCommands.load() < count) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

RgbImage captureWindow(HWND window) {
  RgbImage image;
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  SendMessageA(window, WM_NULL, 0, 0);  // the dialog's thread has handled what was queued before
  Sleep(300);
  RECT rect;
  GetWindowRect(window, &rect);
  image.width = rect.right - rect.left;
  image.height = rect.bottom - rect.top;
  // An empty window gives an image without pixels; callers can tell by its size.
  if (image.width <= 0 || image.height <= 0) return image;

  HDC windowDc = GetWindowDC(window);  // the whole window, frame included
  std::vector<unsigned int> pixels = copyPixels(windowDc, image.width, image.height);
  ReleaseDC(window, windowDc);
  image.rgb.resize(pixels.size() * 3);
  // Each pixel has red in bits 16 to 23, green below it and blue lowest: 0x112233 becomes the
  // bytes 0x11, 0x22, 0x33.
  for (size_t i = 0; i < pixels.size(); ++i) {
    image.rgb[i * 3 + 0] = static_cast<uint8_t>(pixels[i] >> 16);
    image.rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    image.rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
  return image;
}

std::string saveScreenshot(const RgbImage& image, const std::string& name) {
  std::string folder = executableFolder() + "screenshots";
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string path = folder + "\\" + name + ".png";
  // The path is returned even when there was nothing to write, so that failure messages can name
  // it.
  if (image.width > 0 && image.height > 0)
    stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(), image.width * 3);
  return path;
}

size_t distinctColours(const RgbImage& image) {
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
    colours.insert((uint32_t{image.rgb[i]} << 16) | (uint32_t{image.rgb[i + 1]} << 8) | image.rgb[i + 2]);
  return colours.size();
}

RgbImage bitmapResourcePixels(HMODULE module, int id) {
  RgbImage image;
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));  // RT_BITMAP
  if (!found) return image;
  const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
  DWORD size = SizeofResource(module, found);
  if (!data || size < sizeof(BITMAPINFOHEADER)) return image;
  BITMAPINFOHEADER header;
  std::memcpy(&header, data, sizeof(header));
  // Other formats would need a palette or unpacking; they give an empty image.
  if (header.biBitCount != 24 || header.biCompression != BI_RGB || header.biWidth <= 0) return image;
  int width = header.biWidth;
  int height = std::abs(header.biHeight);
  // Rows in the resource are padded to a multiple of 4 bytes: a width of 154 takes 462 bytes and
  // is stored in 464.
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  if (header.biSize + stride * height > size) return image;
  image.width = width;
  image.height = height;
  image.rgb.resize(static_cast<size_t>(width) * height * 3);
  const uint8_t* rows = data + header.biSize;
  for (int y = 0; y < height; ++y) {
    // A positive height means the bottom row is stored first, so with 200 rows y = 0 reads row
    // 199. A negative height means top row first.
    const uint8_t* row = rows + stride * (header.biHeight > 0 ? height - 1 - y : y);
    for (int x = 0; x < width; ++x) {
      uint8_t* out = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
      // The resource stores blue, green, red; the image wants red first.
      out[0] = row[x * 3 + 2];
      out[1] = row[x * 3 + 1];
      out[2] = row[x * 3 + 0];
    }
  }
  return image;
}

std::vector<PictureControl> pictureControls(HWND dialog) {
  std::vector<HWND> statics;
  EnumChildWindows(dialog, collectPicture, reinterpret_cast<LPARAM>(&statics));
  RECT dialogRect;
  GetWindowRect(dialog, &dialogRect);
  std::vector<PictureControl> pictures;
  for (HWND child : statics) {
    PictureControl picture = {};
    GetWindowRect(child, &picture.inDialog);
    // From screen to window coordinates, frame included, which is the origin captureWindow() uses
    // too.
    OffsetRect(&picture.inDialog, -dialogRect.left, -dialogRect.top);
    HBITMAP shown = reinterpret_cast<HBITMAP>(SendMessageA(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP info = {};
    // A control without a bitmap keeps the sizes 0 but stays in the list, so the count still
    // covers it.
    if (shown && GetObjectA(shown, sizeof(info), &info)) {
      picture.bitmapWidth = info.bmWidth;
      picture.bitmapHeight = info.bmHeight;
    }
    pictures.push_back(picture);
  }
  return pictures;
}

double pictureMatch(const RgbImage& dialogShot, const PictureControl& control, const RgbImage& bitmap,
                    int tolerance) {
  int samples = 0;
  int matches = 0;
  // Every seventh pixel each way is enough for a share: a 154 x 200 bitmap gives 22 x 29 = 638
  // samples.
  for (int y = 0; y < bitmap.height; y += 7) {
    for (int x = 0; x < bitmap.width; x += 7) {
      // Counted before the bounds check, so parts outside the screenshot lower the score.
      ++samples;
      int sx = control.inDialog.left + x;
      int sy = control.inDialog.top + y;
      if (sx < 0 || sy < 0 || sx >= dialogShot.width || sy >= dialogShot.height) continue;
      const uint8_t* shot = dialogShot.pixel(sx, sy);
      const uint8_t* want = bitmap.pixel(x, y);
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::abs(int{shot[c]} - int{want[c]}) <= tolerance;
      if (same) ++matches;
    }
  }
  // An empty bitmap, as from a failed resource load, scores 0 and not a perfect match.
  return samples ? static_cast<double>(matches) / samples : 0.0;
}
