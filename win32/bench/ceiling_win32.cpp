// ceiling_win32.cpp: corvelle-ceiling.exe, the most an offline render of the
// plug-in could reach under the same Wine and Mesa: a window like the
// plug-in's output window (class style, window styles, pixel format, client
// size), the GL state and the per-frame GL calls of a trace recorded from the
// plug-in (corvelle_gltrace), replayed with no plug-in logic, SwapBuffers,
// and the host's capture of each frame (GDI BitBlt of the client area into a
// 32-bit DIB section). Prints the frames per second.
//
// Usage: corvelle-ceiling.exe TRACE WIDTH HEIGHT [FRAMES] [--no-capture]
//        [--tiny-viewport] [--dump FILE.ppm]
// --no-capture leaves the BitBlt out; --tiny-viewport draws into a 1 by 1
// viewport (the vertex work stays, the rasterisation nearly vanishes), both
// for the profile split. --dump writes the last captured frame.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/gl_replay.h"
#include "win32/lifecycle_win32.h"
#include "win32/window_win32.h"

namespace {

// The stand-in window erases nothing; everything else is the default.
LRESULT CALLBACK ceilingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcA(window, message, wParam, lParam);
}

// The output window's pixel format, without its error boxes.
bool setPixelFormat(HDC dc) {
  PIXELFORMATDESCRIPTOR request = pixelFormatRequest();
  int format = ChoosePixelFormat(dc, &request);
  return format != 0 && SetPixelFormat(dc, format, &request) == TRUE;
}

// The host's capture target: a top-down 32-bit DIB section in a memory DC.
struct Capture {
  HDC memoryDC = nullptr;
  unsigned char* bits = nullptr;
};

Capture openCapture(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  Capture c;
  c.memoryDC = CreateCompatibleDC(nullptr);
  SelectObject(c.memoryDC, dib);
  c.bits = static_cast<unsigned char*>(bits);
  return c;
}

// Writes the captured BGRX frame as a binary PPM.
void dumpFrame(const char* path, const Capture& c, int width, int height) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (long i = 0; i < static_cast<long>(width) * height; ++i) {
    unsigned char rgb[3] = {c.bits[4 * i + 2], c.bits[4 * i + 1], c.bits[4 * i]};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

// Empties the thread's message queue, as the host's plug-in thread does per frame.
void pumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: corvelle-ceiling.exe TRACE WIDTH HEIGHT [FRAMES] [--no-capture] [--tiny-viewport] [--dump FILE]\n");
    return 2;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  int frames = 300;
  bool capture = true, tiny = false;
  const char* dump = nullptr;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-capture") == 0) capture = false;
    else if (std::strcmp(argv[i], "--tiny-viewport") == 0) tiny = true;
    else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) dump = argv[++i];
    else frames = std::atoi(argv[i]);
  }
  glStream::Trace trace;
  if (width < 1 || height < 1 || frames < 1 || !glStream::readTrace(argv[1], &trace)) {
    std::fprintf(stderr, "corvelle-ceiling: bad size or unreadable trace %s\n", argv[1]);
    return 2;
  }

  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass = {};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = ceilingWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.lpszClassName = "CorvelleCeiling";
  RegisterClassA(&windowClass);
  RECT outer = {0, 0, width, height};
  AdjustWindowRectEx(&outer, kWindowedStyle, FALSE, kTopmostExStyle);  // alwaysOnTop, as by default
  HWND window = CreateWindowExA(kTopmostExStyle, "CorvelleCeiling", "Corvelle ceiling", kWindowedStyle, 0, 0,
                                outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance,
                                nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "corvelle-ceiling: cannot create the window\n");
    return 1;
  }
  HDC windowDC = GetDC(window);
  if (!setPixelFormat(windowDC)) {
    std::fprintf(stderr, "corvelle-ceiling: cannot set the pixel format\n");
    return 1;
  }
  HGLRC context = wglCreateContext(windowDC);
  wglMakeCurrent(windowDC, context);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  glReplay::replay(trace.setup);
  if (tiny) glViewport(0, 0, 1, 1);
  else glViewport(0, 0, width, height);
  Capture target = openCapture(width, height);

  // One frame: messages, the recorded GL calls, present, capture.
  size_t next = 0;
  auto frame = [&]() {
    pumpMessages();
    glReplay::replay(trace.frames[next]);
    if (++next == trace.frames.size()) next = 0;
    SwapBuffers(windowDC);
    if (capture) {
      HDC dc = GetDC(window);
      BitBlt(target.memoryDC, 0, 0, width, height, dc, 0, 0, SRCCOPY);
      ReleaseDC(window, dc);
      GdiFlush();
    }
  };
  const int warm = frames < 30 ? 1 : 10;
  for (int i = 0; i < warm; ++i) frame();
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < frames; ++i) frame();
  glFinish();
  QueryPerformanceCounter(&stop);
  const double seconds = static_cast<double>(stop.QuadPart - start.QuadPart) / frequency.QuadPart;
  size_t calls = 0;
  for (const glStream::Section& s : trace.frames) calls += s.glCalls();
  std::printf("size=%dx%d frames=%d seconds=%.4f fps=%.2f gl_calls_per_frame=%zu capture=%d tiny=%d\n", width,
              height, frames, seconds, frames / seconds, calls / trace.frames.size(), capture ? 1 : 0, tiny ? 1 : 0);
  if (dump != nullptr && capture) dumpFrame(dump, target, width, height);

  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
  ReleaseDC(window, windowDC);
  DestroyWindow(window);
  return 0;
}
