// capture_win32.cpp: corvelle-host.exe's offline frames. After each Render
// the finished frame is copied out of the output window's client area with
// GDI (under Wine this gets the GL picture, where reading the front buffer
// returns black) into one of two slots; a writer thread turns each filled
// slot into RGB rows and writes it to the output, a raw stream or PNGs.
// The F12 screenshot makes the same copy.
#include "win32/host/host_win32.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "app/png_file.h"
#include "app/screenshot.h"

namespace {

// One GDI copy of the output window's client area.
struct CaptureSlot {
  HDC memoryDC = nullptr;
  HBITMAP dib = nullptr;
  const uint32_t* bits = nullptr;  // 0x00RRGGBB pixels, top row first
  long long frame = -1;            // the frame it holds; -1 ends the writer
};

// The two slots take turns: while the thread that renders (the plug-in
// thread, or with decoder threading the worker of the frame) copies the
// next frame into one, the writer thread converts and writes the other.
// The renderer writes a slot between taking it from freeSlots and handing
// it to fullSlots, the writer between taking and giving it back; the rest
// is set by openCapture and closeCapture on the plug-in thread while no
// writer runs.
struct Capture {
  HWND window = nullptr;
  int width = 0, height = 0;       // frame size
  CaptureSlot slot[2];
  int next = 0;                    // renderer: the slot the next frame is copied into
  HANDLE freeSlots = nullptr;      // semaphore: slots the writer is done with
  HANDLE fullSlots = nullptr;      // semaphore: slots waiting for the writer
  HANDLE writer = nullptr;         // the writer thread
  volatile LONG failed = 0;        // writer: it could not write a frame
  std::vector<unsigned char> rgb;  // writer: the frame it writes, RGB, top row first
};
Capture capture;

// Where frames go: a raw RGB stream (rawOutput) or a folder of PNGs.
// Opened and closed by the plug-in thread, written by the writer thread in between.
struct Output {
  FILE* rawOutput = nullptr;
  std::string pngDir;              // the PNG folder when rawOutput is null
};
Output output;

// A top-down 32-bit DIB section of width x height; its pixels in *bits.
HBITMAP topDownDib(int width, int height, void** bits) {
  BITMAPINFO info;
  std::memset(&info, 0, sizeof(info));
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  *bits = nullptr;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// 0x00RRGGBB pixels into RGB bytes.
void dibToRgb(const uint32_t* in, size_t pixels, unsigned char* out) {
  for (size_t i = 0; i < pixels; ++i, out += 3) {
    const uint32_t pixel = in[i];
    out[0] = static_cast<unsigned char>(pixel >> 16);
    out[1] = static_cast<unsigned char>(pixel >> 8);
    out[2] = static_cast<unsigned char>(pixel);
  }
}

// Writes the writer's frame; false with a report.
bool writeFrame(long long frame) {
  if (output.rawOutput) {
    if (std::fwrite(capture.rgb.data(), 1, capture.rgb.size(), output.rawOutput) != capture.rgb.size()) {
      report("cannot write frame %lld to the output (the reader has gone?)", frame);
      return false;
    }
    return true;
  }
  char name[64];
  std::snprintf(name, sizeof(name), "\\frame_%06lld.png", frame);
  std::string path = output.pngDir + name;
  if (!writePngFile(path.c_str(), capture.width, capture.height, capture.rgb.data(), capture.width * 3)) {
    report("cannot write '%s': check the folder's space and permissions", path.c_str());
    return false;
  }
  return true;
}

// The writer thread: converts each filled slot to RGB and writes it, in order.
DWORD WINAPI captureWriter(LPVOID) {
  const size_t pixels = static_cast<size_t>(capture.width) * capture.height;
  for (int j = 0;; j ^= 1) {
    WaitForSingleObject(capture.fullSlots, INFINITE);
    const CaptureSlot& slot = capture.slot[j];
    if (slot.frame < 0) return 0;
    if (!capture.failed) {
      dibToRgb(slot.bits, pixels, capture.rgb.data());
      if (!writeFrame(slot.frame)) InterlockedExchange(&capture.failed, 1);
    }
    ReleaseSemaphore(capture.freeSlots, 1, nullptr);
  }
}

}  // namespace

// ---------------------------------------------------------------- the output

// Opens the raw stream or makes the PNG folder.
bool openOutput(const std::string& path, const std::string& pngDir) {
  if (!pngDir.empty()) {
    if (!CreateDirectoryA(pngDir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      report("cannot make the folder '%s': check the path and its permissions", pngDir.c_str());
      return false;
    }
    output.pngDir = pngDir;
    return true;
  }
  if (path == "-") {
    _setmode(_fileno(stdout), _O_BINARY);
    output.rawOutput = stdout;
  } else {
    output.rawOutput = std::fopen(path.c_str(), "wb");
    if (!output.rawOutput) {
      report("cannot write '%s': check the path and its permissions", path.c_str());
      return false;
    }
  }
  static char buffer[1 << 20];
  setvbuf(output.rawOutput, buffer, _IOFBF, sizeof(buffer));
  return true;
}

// Sizes the window by its frame so that its client area is width x height.
void fitOutputWindow(HWND window, int width, int height) {
  RECT client;
  GetClientRect(window, &client);
  RECT outer;
  GetWindowRect(window, &outer);
  bool offScreen = outer.left < 0 || outer.top < 0;
  if (client.right == width && client.bottom == height && !offScreen) return;
  RECT wanted = {0, 0, width, height};
  AdjustWindowRectEx(&wanted, static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE)));
  int x = offScreen ? 0 : outer.left, y = offScreen ? 0 : outer.top;
  SetWindowPos(window, nullptr, x, y, wanted.right - wanted.left, wanted.bottom - wanted.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Flushes and closes the raw stream (standard output stays open).
bool closeOutput() {
  if (!output.rawOutput) return true;
  bool ok = std::fflush(output.rawOutput) == 0;
  if (output.rawOutput != stdout) ok = (std::fclose(output.rawOutput) == 0) && ok;
  output.rawOutput = nullptr;
  if (!ok) report("cannot write the last frames to the output");
  return ok;
}

// ---------------------------------------------------------------- the capture slots

// Makes the two DIB sections the frames are copied into, and starts the writer.
void openCapture(HWND window, int width, int height) {
  capture.window = window;
  capture.width = width;
  capture.height = height;
  for (CaptureSlot& slot : capture.slot) {
    void* bits = nullptr;
    slot.dib = topDownDib(width, height, &bits);
    slot.bits = static_cast<const uint32_t*>(bits);
    slot.memoryDC = CreateCompatibleDC(nullptr);
    SelectObject(slot.memoryDC, slot.dib);
  }
  capture.rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  capture.freeSlots = CreateSemaphoreA(nullptr, 2, 2, nullptr);
  capture.fullSlots = CreateSemaphoreA(nullptr, 0, 2, nullptr);
  capture.writer = CreateThread(nullptr, 0, captureWriter, nullptr, 0, nullptr);
}

// Copies the frame into the next free slot and hands it to the writer.
bool captureFrame(long long frame) {
  WaitForSingleObject(capture.freeSlots, INFINITE);
  CaptureSlot& slot = capture.slot[capture.next];
  capture.next ^= 1;
  HDC windowDC = GetDC(capture.window);
  BOOL copied = BitBlt(slot.memoryDC, 0, 0, capture.width, capture.height, windowDC, 0, 0, SRCCOPY);
  ReleaseDC(capture.window, windowDC);
  GdiFlush();
  // A copy that failed gives a black frame, not the one before it.
  if (!copied) std::memset(const_cast<uint32_t*>(slot.bits), 0, static_cast<size_t>(capture.width) * capture.height * 4);
  slot.frame = frame;
  ReleaseSemaphore(capture.fullSlots, 1, nullptr);
  return !capture.failed;
}

// Ends the writer with a slot whose frame is -1, then releases everything.
bool closeCapture() {
  bool ok = true;
  if (capture.writer) {
    WaitForSingleObject(capture.freeSlots, INFINITE);
    capture.slot[capture.next].frame = -1;
    ReleaseSemaphore(capture.fullSlots, 1, nullptr);
    WaitForSingleObject(capture.writer, INFINITE);
    CloseHandle(capture.writer);
    ok = !capture.failed;
  }
  for (CaptureSlot& slot : capture.slot) {
    if (slot.memoryDC) DeleteDC(slot.memoryDC);
    if (slot.dib) DeleteObject(slot.dib);
  }
  if (capture.freeSlots) CloseHandle(capture.freeSlots);
  if (capture.fullSlots) CloseHandle(capture.fullSlots);
  capture = Capture();
  return ok;
}

// ---------------------------------------------------------------- the screenshot

// The client area as the capture copies it, written under a temporary name
// and then moved to a name nobody has.
void saveScreenshot(HWND window, const std::string& folder) {
  RECT client;
  if (window == nullptr || !GetClientRect(window, &client) || client.right < 1 || client.bottom < 1) {
    report("no output window to take a screenshot of");
    return;
  }
  const int width = client.right, height = client.bottom;
  void* bits = nullptr;
  HBITMAP dib = topDownDib(width, height, &bits);
  HDC memoryDC = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memoryDC, dib);
  HDC windowDC = GetDC(window);
  BitBlt(memoryDC, 0, 0, width, height, windowDC, 0, 0, SRCCOPY);
  ReleaseDC(window, windowDC);
  GdiFlush();
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  if (bits != nullptr) dibToRgb(static_cast<const uint32_t*>(bits), static_cast<size_t>(width) * height, rgb.data());
  SelectObject(memoryDC, old);
  DeleteDC(memoryDC);
  DeleteObject(dib);
  const std::string temporary = folder + "\\.corvelle-shot.tmp";
  if (!writePngFile(temporary.c_str(), width, height, rgb.data(), width * 3)) {
    report("cannot save a screenshot in '%s': check the folder and its permissions", folder.c_str());
    return;
  }
  const std::time_t now = std::time(nullptr);
  for (int n = 0; n < 1000; ++n) {
    const std::string path = screenshotPath(folder, now, n);
    if (MoveFileExA(temporary.c_str(), path.c_str(), 0)) {
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  DeleteFileA(temporary.c_str());
  report("cannot save a screenshot in '%s': check the folder and its permissions", folder.c_str());
}
