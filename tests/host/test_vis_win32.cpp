// test_vis_win32.cpp: a tiny vis plug-in for the host's tests. It keeps the
// player's records and calling contract, draws its data with GDI (left half:
// the loudest left spectrum byte as grey; right half: the right waveform's
// peak), forwards keys to the player's window like a real plug-in, ends on
// Esc, and logs every call with its thread to CORVELLE_TEST_VIS_LOG.
// Module 0 works; module 1's Init fails after an error box.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "engine/vis_module.h"

namespace {

HWND window = nullptr;  // the output window, Init to Quit
long renders = 0;       // Render calls since Init

// Appends one line to the log named by CORVELLE_TEST_VIS_LOG.
void logLine(const char* format, long a, long b = 0, long c = 0) {
  char path[MAX_PATH];
  if (!GetEnvironmentVariableA("CORVELLE_TEST_VIS_LOG", path, MAX_PATH)) return;
  FILE* file = std::fopen(path, "a");
  if (!file) return;
  std::fprintf(file, format, a, b, c);
  std::fputc('\n', file);
  std::fclose(file);
}

long threadId() { return static_cast<long>(GetCurrentThreadId()); }

// Forwards keys to the player's window, ends on Esc, as a real plug-in does.
LRESULT CALLBACK testWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* module = reinterpret_cast<winampVisModule*>(GetWindowLongPtrA(w, GWLP_USERDATA));
  switch (message) {
    case WM_KEYDOWN:
      logLine("key %ld", static_cast<long>(wParam));
      if (wParam == VK_ESCAPE) PostQuitMessage(0);
      else if (module) PostMessageA(static_cast<HWND>(module->hwndParent), WM_KEYDOWN, wParam, lParam);
      return 0;
    case WM_KEYUP:
      if (module) PostMessageA(static_cast<HWND>(module->hwndParent), WM_KEYUP, wParam, lParam);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      ValidateRect(w, nullptr);
      return 0;
  }
  return DefWindowProcA(w, message, wParam, lParam);
}

// Config: a message box over the player's window.
void testConfig(winampVisModule* module) {
  logLine("config %ld", threadId());
  MessageBoxA(static_cast<HWND>(module->hwndParent), "test vis configuration", "Test vis config", MB_OK);
  logLine("config-closed %ld", threadId());
}

// Init: a small popup window owned by the player's window.
int32_t testInit(winampVisModule* module) {
  logLine("init %ld nch %ld srate %ld", threadId(), module->nCh, module->sRate);
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = testWindowProc;
  windowClass.hInstance = static_cast<HINSTANCE>(module->hDllInstance);
  windowClass.lpszClassName = "HostTestVis";
  RegisterClassA(&windowClass);
  window = CreateWindowExA(0, "HostTestVis", module->description, WS_POPUP, 20, 20, 96, 72,
                           static_cast<HWND>(module->hwndParent), nullptr,
                           static_cast<HINSTANCE>(module->hDllInstance), nullptr);
  if (!window) return 1;
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(module));
  ShowWindow(window, SW_SHOWNORMAL);
  renders = 0;
  return 0;
}

// Render: paints the frame's data peaks with GDI.
int32_t testRender(winampVisModule* module) {
  int spectrum = 0, wave = 0;
  for (int i = 0; i < 288; ++i) {
    if (module->spectrumData[0][i] > spectrum) spectrum = module->spectrumData[0][i];
    int v = std::abs(static_cast<signed char>(module->waveformData[1][i]));
    if (v > wave) wave = v;
  }
  logLine("render %ld %ld %ld", threadId(), spectrum, wave);
  ++renders;
  RECT client;
  GetClientRect(window, &client);
  HDC dc = GetDC(window);
  RECT left = {0, 0, client.right / 2, client.bottom};
  RECT right = {client.right / 2, 0, client.right, client.bottom};
  HBRUSH a = CreateSolidBrush(RGB(spectrum, spectrum, spectrum));
  int w = wave * 2 > 255 ? 255 : wave * 2;
  HBRUSH b = CreateSolidBrush(RGB(0, w, 0));
  FillRect(dc, &left, a);
  FillRect(dc, &right, b);
  DeleteObject(a);
  DeleteObject(b);
  ReleaseDC(window, dc);
  return 0;
}

// Quit: closes the window and the class.
void testQuit(winampVisModule* module) {
  logLine("quit %ld renders %ld", threadId(), renders);
  if (window) DestroyWindow(window);
  window = nullptr;
  UnregisterClassA("HostTestVis", static_cast<HINSTANCE>(module->hDllInstance));
}

// Init of module 1: reports an error in a box and fails.
int32_t failingInit(winampVisModule* module) {
  logLine("init-fails %ld", threadId());
  MessageBoxA(static_cast<HWND>(module->hwndParent), "Error creating window", "Error", MB_OK);
  return 1;
}

winampVisModule modules[2] = {
    {"Host test vis", nullptr, nullptr, 0, 0, 25, 25, 2, 2, {{0}}, {{0}}, testConfig, testInit, testRender, testQuit,
     nullptr},
    {"Failing Init", nullptr, nullptr, 0, 0, 25, 25, 2, 2, {{0}}, {{0}}, testConfig, failingInit, testRender,
     testQuit, nullptr},
};

winampVisModule* testGetModule(int32_t which) { return which >= 0 && which < 2 ? &modules[which] : nullptr; }

winampVisHeader header = {0x101, "Host test vis", testGetModule};

}  // namespace

extern "C" winampVisHeader* winampVisGetHeader() { return &header; }
