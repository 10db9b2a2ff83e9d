// host_win32.cpp: corvelle-host.exe, the stand-in player. Loads a vis
// plug-in DLL as the player does, analyses the sound each frame, and runs the
// plug-in on a thread of its own: live (window on screen, sound on the audio
// device) or offline (every frame captured and written, as fast as it goes).
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/analysis.h"
#include "host/audio.h"
#include "host/gl_tracer_win32.h"
#include "host/offline.h"
#include "host/options.h"
#include "host/progress.h"
#include "host/screenshot.h"
#include "host/render_settings.h"
#include "host/transport.h"
#include "host/version.h"
#include "plugin/vis_module.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {

// Exit statuses.
constexpr int kExitUsage = 2;    // bad command line
constexpr int kExitInput = 3;    // missing or unreadable input
constexpr int kExitPlugin = 4;   // not a vis plug-in, no such module, Init failed, no window
constexpr int kExitOutput = 5;   // frames could not be written

// Messages of the host's main window.
constexpr UINT kMsgDone = WM_APP + 1;    // the plug-in thread has called Quit (or Init failed)
constexpr UINT kMsgSync = WM_APP + 2;    // offline: every key posted before this one is handled
constexpr UINT kMsgConfig = WM_APP + 3;  // open the configuration dialog
constexpr UINT_PTR kTimerId = 1;         // status repaint (live) and dialog watch (offline)
constexpr int kConfigOpenFrames = 15;    // offline: frames a scripted configuration dialog stays open

const char kMainClass[] = "CorvelleHost";

// ---- process-wide state; set up by main, read by both threads ----
HostOptions options;                 // the command line
Audio audio;                         // the whole track in memory
std::string trackName;               // shown on the main window
HMODULE library = nullptr;           // the plug-in DLL
winampVisModule* module = nullptr;   // the chosen module record
HWND mainWindow = nullptr;           // the player's window: hwndParent
DWORD mainThreadId = 0;              // the UI thread
DWORD pluginThreadId = 0;            // the thread that runs Init, Render, Quit
HANDLE syncEvent = nullptr;          // offline key sync, set by the main window
std::atomic<bool> stopRequested{false};  // live: the user closed the host window
std::atomic<long long> currentFrame{0};  // frames rendered so far
std::atomic<int> pluginResult{0};        // the plug-in thread's exit status
std::atomic<bool> configOpen{false};     // a configuration dialog is open on the main thread
std::atomic<bool> configSeen{false};     // offline: the dialog watch has seen the scripted dialog
std::atomic<bool> renderingDone{false};  // offline: the last frame is written
std::atomic<HWND> outputForShots{nullptr};  // the output window once the plug-in is up, for F12
std::atomic<bool> windowThreadQuit{false};  // decoder threading: the window's thread saw WM_QUIT

// The transport and the live clock, shared by the UI thread (keys) and the
// plug-in thread (data); guarded by transportLock.
CRITICAL_SECTION transportLock;
Transport transport;
bool waveOpen = false;          // live: the audio device plays the track
HWAVEOUT waveOut = nullptr;
WAVEHDR waveHeader;             // the one buffer: the rest of the track from the start point
LARGE_INTEGER clockStart;       // live without a device: when the current stretch began
LARGE_INTEGER clockFrequency;

// Offline dialog watch: dialogs already asked to close, and when a scripted
// configuration dialog appeared.
std::vector<HWND> closedDialogs;
long long configSeenAtFrame = -1;

// Prints one line to standard error, after the progress bar's line.
void report(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("corvelle-host: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  va_end(args);
}

// ---------------------------------------------------------------- transport

// The track position now, the lock held.
double positionLocked() {
  if (transport.state != PlayState::Playing) return transport.baseSeconds;
  if (options.offline) return transportOfflinePosition(transport, options.fps);
  if (waveOpen) {
    MMTIME time;
    time.wType = TIME_SAMPLES;
    waveOutGetPosition(waveOut, &time, sizeof(time));
    return transport.baseSeconds + static_cast<double>(time.u.sample) / audio.rate;
  }
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return transport.baseSeconds + static_cast<double>(now.QuadPart - clockStart.QuadPart) / clockFrequency.QuadPart;
}

// Live: makes the device (or the clock) follow the transport, the lock held.
void followTransportLocked() {
  if (options.offline) return;
  if (waveOpen) {
    waveOutReset(waveOut);
    if (waveHeader.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(waveOut, &waveHeader, sizeof(waveHeader));
    size_t first = static_cast<size_t>(std::llround(transport.baseSeconds * audio.rate));
    if (transport.state == PlayState::Playing && first < audio.frames()) {
      std::memset(&waveHeader, 0, sizeof(waveHeader));
      waveHeader.lpData = reinterpret_cast<LPSTR>(&audio.samples[first * audio.channels]);
      waveHeader.dwBufferLength = static_cast<DWORD>((audio.frames() - first) * audio.channels * 2);
      waveOutPrepareHeader(waveOut, &waveHeader, sizeof(waveHeader));
      waveOutWrite(waveOut, &waveHeader, sizeof(waveHeader));
    }
  }
  QueryPerformanceCounter(&clockStart);
}

// Acts on one of the player's transport keys (UI thread).
void transportKeyPressed(int virtualKey) {
  EnterCriticalSection(&transportLock);
  double now = positionLocked();
  bool acted = transportKey(&transport, virtualKey, now);
  if (acted) followTransportLocked();
  PlayState state = transport.state;
  double at = positionLocked();
  LeaveCriticalSection(&transportLock);
  if (acted)
    report("frame %lld: key %c: %s at %.2f s", static_cast<long long>(currentFrame.load()), virtualKey,
           playStateName(state), at);
  if (mainWindow) InvalidateRect(mainWindow, nullptr, TRUE);
}

// Opens the live audio device for the track; false when there is none.
bool openAudioDevice() {
  if (waveOutGetNumDevs() == 0) return false;
  WAVEFORMATEX format;
  std::memset(&format, 0, sizeof(format));
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(audio.channels);
  format.nSamplesPerSec = static_cast<DWORD>(audio.rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(audio.channels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return waveOutOpen(&waveOut, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) == MMSYSERR_NOERROR;
}

// ---------------------------------------------------------------- data and capture

// Fills the module's two arrays for the track position (plug-in thread).
void fillVisData(double seconds, PlayState state) {
  VisData vis;
  visDataAt(audio, seconds, state, &vis);
  std::memcpy(module->spectrumData, vis.spectrum, sizeof(vis.spectrum));
  std::memcpy(module->waveformData, vis.waveform, sizeof(vis.waveform));
}

// Collects the visible top-level windows of the plug-in thread.
BOOL CALLBACK collectWindow(HWND window, LPARAM found) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// The plug-in's output window: its thread's visible window with the largest client area.
HWND findOutputWindow() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), collectWindow, reinterpret_cast<LPARAM>(&windows));
  HWND best = nullptr;
  long bestArea = -1;
  for (HWND w : windows) {
    RECT client;
    GetClientRect(w, &client);
    long area = static_cast<long>(client.right) * client.bottom;
    if (area > bestArea) {
      best = w;
      bestArea = area;
    }
  }
  return best;
}

// GDI copies of the output window's client area. Two DIB sections take
// turns: while the plug-in's thread renders and copies the next frame into
// one, the writer thread turns the other into RGB rows and writes them out.
struct CaptureSlot {
  HDC memoryDC = nullptr;
  HBITMAP dib = nullptr;
  const uint32_t* bits = nullptr;  // 0x00RRGGBB pixels, top row first
  long long frame = -1;            // the frame it holds; -1 ends the writer
};
struct Capture {
  HWND window = nullptr;
  int width = 0, height = 0;       // frame size
  CaptureSlot slot[2];
  int next = 0;                    // the slot the next frame is copied into
  HANDLE freeSlots = nullptr;      // semaphore: slots the writer is done with
  HANDLE fullSlots = nullptr;      // semaphore: slots waiting for the writer
  HANDLE writer = nullptr;         // the writer thread
  volatile LONG failed = 0;        // the writer could not write a frame
  std::vector<unsigned char> rgb;  // the writer's frame, RGB, top row first
};
Capture capture;

bool writeFrame(long long frame);

// The writer thread: converts each filled slot to RGB and writes it, in order.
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

// Copies the finished frame out of the window and hands it to the writer;
// false once the writer has failed to write a frame.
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

// Lets the writer finish the frames it holds, stops it and releases the DIB
// sections; false when a frame could not be written.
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

// Gives the output window's client area the frame size, and puts it on screen.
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

// Where frames go: a raw RGB stream or a folder of PNGs.
FILE* rawOutput = nullptr;

// Opens the offline output; false with a report.
bool openOutput() {
  if (!options.pngDir.empty()) {
    if (!CreateDirectoryA(options.pngDir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      report("cannot make the folder '%s': check the path and its permissions", options.pngDir.c_str());
      return false;
    }
    return true;
  }
  if (options.output == "-") {
    _setmode(_fileno(stdout), _O_BINARY);
    rawOutput = stdout;
  } else {
    rawOutput = std::fopen(options.output.c_str(), "wb");
    if (!rawOutput) {
      report("cannot write '%s': check the path and its permissions", options.output.c_str());
      return false;
    }
  }
  static char buffer[1 << 20];
  setvbuf(rawOutput, buffer, _IOFBF, sizeof(buffer));
  return true;
}

// Writes the captured frame; false with a report.
bool writeFrame(long long frame) {
  if (rawOutput) {
    if (std::fwrite(capture.rgb.data(), 1, capture.rgb.size(), rawOutput) != capture.rgb.size()) {
      report("cannot write frame %lld to the output (the reader has gone?)", frame);
      return false;
    }
    return true;
  }
  char name[64];
  std::snprintf(name, sizeof(name), "\\frame_%06lld.png", frame);
  std::string path = options.pngDir + name;
  if (!stbi_write_png(path.c_str(), capture.width, capture.height, 3, capture.rgb.data(), capture.width * 3)) {
    report("cannot write '%s': check the folder's space and permissions", path.c_str());
    return false;
  }
  return true;
}

// Ends the offline output; false when the last bytes could not be written.
bool closeOutput() {
  if (!rawOutput) return true;
  bool ok = std::fflush(rawOutput) == 0;
  if (rawOutput != stdout) ok = (std::fclose(rawOutput) == 0) && ok;
  rawOutput = nullptr;
  if (!ok) report("cannot write the last frames to the output");
  return ok;
}

// ---------------------------------------------------------------- progress

// ---------------------------------------------------------------- the plug-in thread

// Posts a scripted press (down and up) to the output window, as the keyboard would.
void pressKey(HWND window, int virtualKey) {
  LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(static_cast<UINT>(virtualKey), 0)) << 16;
  PostMessageA(window, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 1 | scan);
  PostMessageA(window, WM_KEYUP, static_cast<WPARAM>(virtualKey), 1 | scan | (1L << 30) | (1UL << 31));
}

// Empties the thread's message queue; false when WM_QUIT came.
bool pumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return false;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return true;
}

// Offline: waits until the main window has handled every key forwarded so far.
void syncWithMainWindow() {
  ResetEvent(syncEvent);
  PostMessageA(mainWindow, kMsgSync, 0, 0);
  WaitForSingleObject(syncEvent, 10000);
}

// Delivers this frame's scripted keys; true when there were any.
bool deliverScriptedKeys(HWND window, long long frame, size_t* next) {
  std::vector<int> pressed;
  const bool any = scriptedKeysAt(options.keys, frame, next, &pressed);
  if (window)
    for (int key : pressed) pressKey(window, key);
  return any;
}

// Keeps the plug-in's windows answering while `flag` is set, up to 10 s.
void waitWhile(const std::atomic<bool>& flag) {
  for (int i = 0; i < 1000 && flag; ++i) {
    pumpMessages();
    Sleep(10);
  }
}

// Offline: asks the main thread to open the configuration dialog, and goes
// on rendering once the dialog is on screen.
void openConfigDuringRun() {
  PostMessageA(mainWindow, kMsgConfig, 0, 0);
  for (int i = 0; i < 1000 && !configSeen; ++i) {
    pumpMessages();
    Sleep(10);
  }
}

// ---- decoder threading: Render and Quit on a worker replaced every few frames ----
enum class WorkerJob { Render, Quit, End };
struct DecoderWorker {
  HANDLE thread = nullptr;
  HANDLE go = nullptr;         // auto-reset: a job is waiting
  HANDLE done = nullptr;       // auto-reset: the job is done
  WorkerJob job = WorkerJob::End;
  long long frame = 0;         // the frame a Render job renders
  bool capture = false;        // a Render job captures the frame after it
  int32_t result = 0;          // what Render returned
  bool captured = true;        // false once the capture writer has failed
  int framesLeft = 0;          // Render jobs left for this worker
};
DecoderWorker* worker = nullptr;  // the current worker; made and ended by the frame loop's thread

// A worker thread: Render (and the capture of its frame) or Quit, one job at a time.
DWORD WINAPI decoderWorkerMain(void* argument) {
  auto* self = static_cast<DecoderWorker*>(argument);
  for (;;) {
    WaitForSingleObject(self->go, INFINITE);
    const WorkerJob job = self->job;
    if (job == WorkerJob::Render) {
      self->result = module->Render(module);
      self->captured = self->result != 0 || !self->capture || captureFrame(self->frame);
    } else if (job == WorkerJob::Quit) {
      module->Quit(module);
    }
    SetEvent(self->done);
    if (job != WorkerJob::Render) return 0;
  }
}

// Runs one job on a worker and waits until it is done.
void runJob(DecoderWorker* on, WorkerJob job) {
  on->job = job;
  SetEvent(on->go);
  WaitForSingleObject(on->done, INFINITE);
}

// A new worker thread, waiting for its first job.
DecoderWorker* startWorker() {
  auto* made = new DecoderWorker;
  made->go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  made->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  made->framesLeft = options.renderThreadFrames;
  made->thread = CreateThread(nullptr, 0, decoderWorkerMain, made, 0, nullptr);
  return made;
}

// Ends a worker with its last job (End or Quit) and lets its thread go.
void endWorker(DecoderWorker* old, WorkerJob last) {
  runJob(old, last);
  WaitForSingleObject(old->thread, INFINITE);
  CloseHandle(old->thread);
  CloseHandle(old->go);
  CloseHandle(old->done);
  delete old;
}

// The worker for the next frame: a worker that has had its frames hands
// over to a new one, started before the old one ends.
DecoderWorker* workerForFrame() {
  if (worker != nullptr && worker->framesLeft > 0) return worker;
  DecoderWorker* old = worker;
  worker = startWorker();
  if (old != nullptr) endWorker(old, WorkerJob::End);
  return worker;
}

// One frame: Render, then (offline) its capture; on this thread, or with
// decoder threading on the current worker. Render's result; *captured false
// once the capture writer has failed.
int32_t renderFrame(long long frame, bool capture, bool* captured) {
  if (!options.decoderThread) {
    const int32_t result = module->Render(module);
    *captured = result != 0 || !capture || captureFrame(frame);
    return result;
  }
  DecoderWorker* on = workerForFrame();
  on->frame = frame;
  on->capture = capture;
  runJob(on, WorkerJob::Render);
  --on->framesLeft;
  *captured = on->captured;
  return on->result;
}

// Quit on this thread, or with decoder threading from the current worker
// (a new one when it has had its frames).
void quitPlugin() {
  if (!options.decoderThread) {
    module->Quit(module);
    return;
  }
  DecoderWorker* last = workerForFrame();
  worker = nullptr;
  endWorker(last, WorkerJob::Quit);
}

// Whether the run must end: a WM_QUIT for this thread, or with decoder
// threading one that reached the window's thread.
bool runEnded() { return !pumpMessages() || windowThreadQuit; }

// Offline: exactly duration x fps frames, each captured and written.
int runOffline(HWND window) {
  long long total = offlineFrameCount(options, audio);
  if (!openOutput()) return kExitOutput;
  openCapture(window, options.width, options.height);
  DWORD startTick = GetTickCount();
  size_t nextKey = 0;
  long long frame = 0;
  int status = 0;
  for (; frame < total; ++frame) {
    bool keys = deliverScriptedKeys(window, frame, &nextKey);
    if (options.configAtFrame == frame) openConfigDuringRun();
    if (runEnded()) {
      if (!options.quiet) std::fputc('\n', stderr);
      report("the plug-in ended the run before frame %lld of %lld", frame, total);
      break;
    }
    if (keys) syncWithMainWindow();
    EnterCriticalSection(&transportLock);
    double at = transportOfflinePosition(transport, options.fps);
    PlayState state = transport.state;
    LeaveCriticalSection(&transportLock);
    fillVisData(at, state);
    bool captured = true;
    if (renderFrame(frame, true, &captured) != 0) {
      report("the plug-in's Render asked to stop at frame %lld", frame);
      break;
    }
    if (!captured) {
      status = kExitOutput;
      break;
    }
    EnterCriticalSection(&transportLock);
    transportOfflineAdvance(&transport);
    LeaveCriticalSection(&transportLock);
    currentFrame = frame + 1;
    showProgress(frame + 1, total, (GetTickCount() - startTick) / 1000.0, frame + 1 == total, options.quiet);
  }
  if (!closeCapture() && status == 0) status = kExitOutput;
  renderingDone = true;
  waitWhile(configOpen);
  if (!closeOutput() && status == 0) status = kExitOutput;
  double elapsed = (GetTickCount() - startTick) / 1000.0;
  if (!options.quiet)
    report("%lld frames of %dx%d in %.2f s (%.1f frames per second)", frame, options.width, options.height, elapsed,
           elapsed > 0 ? frame / elapsed : 0.0);
  return status;
}

// Live: real-time frames at the plug-in's delay until the track ends or someone stops it.
int runLive(HWND window) {
  double endSeconds = options.seconds >= 0 ? options.start + options.seconds : audio.seconds();
  size_t nextKey = 0;
  long long frame = 0;
  while (!stopRequested) {
    bool keys = deliverScriptedKeys(window, frame, &nextKey);
    if (runEnded()) break;
    if (keys) syncWithMainWindow();
    EnterCriticalSection(&transportLock);
    double at = positionLocked();
    PlayState state = transport.state;
    bool finished = state == PlayState::Playing &&
                    (at >= endSeconds || (waveOpen && (waveHeader.dwFlags & WHDR_DONE)));
    LeaveCriticalSection(&transportLock);
    if (finished) {
      report("end of the track");
      break;
    }
    fillVisData(at, state);
    bool captured = true;
    if (renderFrame(frame, false, &captured) != 0) break;
    currentFrame = ++frame;
    // Hosts that render from their decoder's thread do not wait for delayMs.
    if (!options.decoderThread) Sleep(static_cast<DWORD>(module->delayMs > 0 ? module->delayMs : 0));
  }
  return 0;
}

// Live: moves the host's window beside the output window when they overlap.
void keepMainWindowBeside(HWND output) {
  RECT out, main, overlap;
  if (!output || !GetWindowRect(output, &out) || !GetWindowRect(mainWindow, &main)) return;
  if (!IntersectRect(&overlap, &out, &main)) return;
  SetWindowPos(mainWindow, nullptr, out.right + 8, out.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool writeRenderSettings();

// Renders that run at once in one prefix share its settings file: each
// writes its record there and the plug-in reads it at Init, and saves its
// own on every size, move and Quit. A mutex of the prefix, held by the
// plug-in thread from the writing until the frames begin, and again around
// Quit, keeps every render's record its own. A host that dies holding it
// leaves it abandoned, and the next one takes it.
HANDLE settingsMutex = nullptr;
void holdSettingsFile() {
  if (options.renderSettings.empty()) return;
  if (settingsMutex == nullptr) settingsMutex = CreateMutexA(nullptr, FALSE, "CorvelleRenderSettingsFile");
  if (settingsMutex != nullptr) WaitForSingleObject(settingsMutex, INFINITE);
}
void releaseSettingsFile() {
  if (settingsMutex != nullptr) ReleaseMutex(settingsMutex);
}

// Init, and the output window made ready for the frames, on the calling
// thread; false when the run is over before it started (pluginResult set,
// the main window told). *status is not 0 when no frames can be rendered.
bool startPlugin(HWND* window, int* status) {
  holdSettingsFile();
  if (!options.renderSettings.empty() && !writeRenderSettings()) {
    releaseSettingsFile();
    pluginResult = kExitOutput;
    PostMessageA(mainWindow, kMsgDone, 0, 0);
    return false;
  }
  int32_t initResult = module->Init(module);
  if (initResult != 0) {
    releaseSettingsFile();
    report("the plug-in's Init failed (it returned %d); see the message above, or run it live to see its box",
           static_cast<int>(initResult));
    pluginResult = kExitPlugin;
    PostMessageA(mainWindow, kMsgDone, 0, 0);
    return false;
  }
  // The track starts once the plug-in is up (after any start-up dialogs it shows).
  EnterCriticalSection(&transportLock);
  transportStart(&transport, options.start);
  followTransportLocked();
  LeaveCriticalSection(&transportLock);
  *window = findOutputWindow();
  outputForShots = *window;
  *status = 0;
  if (options.offline) {
    if (!*window) {
      report("the plug-in opened no output window to capture");
      *status = kExitPlugin;
    } else {
      if (options.width == 0) {
        RECT client;
        GetClientRect(*window, &client);
        options.width = client.right > 0 ? client.right : 16;
        options.height = client.bottom > 0 ? client.bottom : 16;
      }
      fitOutputWindow(*window, options.width, options.height);
      pumpMessages();
      RECT client;
      GetClientRect(*window, &client);
      if (client.right != options.width || client.bottom != options.height)
        report("the output window is %ldx%ld, not %dx%d: frames are cut or padded with black", client.right,
               client.bottom, options.width, options.height);
      endGlTraceSetup();
    }
    releaseSettingsFile();
  } else {
    keepMainWindowBeside(*window);
    endGlTraceSetup();
  }
  return true;
}

// The frame loop, then Quit (the settings file held around it offline), and
// the main window told that the run is over.
void runFramesAndQuit(HWND window, int status) {
  if (status == 0) status = options.offline ? runOffline(window) : runLive(window);
  if (options.offline) holdSettingsFile();
  quitPlugin();
  releaseSettingsFile();
  pluginResult = status;
  PostMessageA(mainWindow, kMsgDone, 0, 0);
}

// The plug-in thread: Init, the frame loop, Quit, all on this thread.
DWORD WINAPI pluginThreadMain(void*) {
  MSG message;
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // make the queue
  HWND window = nullptr;
  int status = 0;
  if (startPlugin(&window, &status)) runFramesAndQuit(window, status);
  return 0;
}

// Decoder threading: the frame loop, started once Init has run on the main
// thread; Render and Quit go to its workers.
struct DecoderRun {
  HWND window;
  int status;
};
DecoderRun decoderRun;
DWORD WINAPI decoderThreadMain(void*) {
  runFramesAndQuit(decoderRun.window, decoderRun.status);
  return 0;
}

// ---------------------------------------------------------------- the main window

// Opens the plug-in's configuration dialog on this (the UI) thread.
void openConfig() {
  if (configOpen.exchange(true)) return;
  module->Config(module);
  configOpen = false;
}

// Reads a dialog's caption and its static texts.
std::string dialogText(HWND dialog) {
  char text[512];
  GetWindowTextA(dialog, text, sizeof(text));
  std::string all = std::string("\"") + text + "\"";
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char className[32];
    GetClassNameA(child, className, sizeof(className));
    if (lstrcmpiA(className, "Static") != 0) continue;
    GetWindowTextA(child, text, sizeof(text));
    if (text[0]) all += std::string(" ") + text;
  }
  return all;
}

// Collects the visible dialogs (class #32770) of a thread.
BOOL CALLBACK collectDialog(HWND window, LPARAM found) {
  char className[16];
  GetClassNameA(window, className, sizeof(className));
  if (std::strcmp(className, "#32770") == 0 && IsWindowVisible(window))
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// Offline nobody can answer a dialog: the plug-in thread's dialogs are
// reported and closed; a scripted configuration dialog is closed after
// kConfigOpenFrames frames rendered while it was open.
void watchDialogs() {
  std::vector<HWND> dialogs;
  EnumThreadWindows(pluginThreadId, collectDialog, reinterpret_cast<LPARAM>(&dialogs));
  for (HWND dialog : dialogs) {
    bool asked = false;
    for (HWND d : closedDialogs) asked = asked || d == dialog;
    if (!asked) {
      report("the plug-in showed the dialog %s; closing it (offline run)", dialogText(dialog).c_str());
      closedDialogs.push_back(dialog);
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    } else {
      PostMessageA(dialog, WM_CLOSE, 0, 0);
    }
  }
  dialogs.clear();
  EnumThreadWindows(mainThreadId, collectDialog, reinterpret_cast<LPARAM>(&dialogs));
  if (dialogs.empty()) return;
  long long frame = currentFrame;
  if (configSeenAtFrame < 0) {
    configSeenAtFrame = frame;
    configSeen = true;
    report("configuration dialog open at frame %lld", frame);
  } else if (frame >= configSeenAtFrame + kConfigOpenFrames || renderingDone) {
    report("configuration dialog closed at frame %lld", frame);
    for (HWND dialog : dialogs) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    configSeenAtFrame = -1;
  }
}

// F12, forwarded by the plug-in: the output window's client area as it is on
// the screen (a GDI copy, as the capture makes it) into a new PNG whose path
// is printed; an existing file is never written over.
void saveScreenshot() {
  HWND window = outputForShots.load();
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
  // Written under a temporary name, then moved to a name nobody has.
  const std::string temporary = options.shotsDir + "\\.corvelle-shot.tmp";
  if (!stbi_write_png(temporary.c_str(), width, height, 3, rgb.data(), width * 3)) {
    report("cannot save a screenshot in '%s': check the folder and its permissions", options.shotsDir.c_str());
    return;
  }
  const std::time_t now = std::time(nullptr);
  for (int n = 0; n < 1000; ++n) {
    const std::string path = screenshotPath(options.shotsDir, now, n);
    if (MoveFileExA(temporary.c_str(), path.c_str(), 0)) {
      std::printf("%s\n", path.c_str());
      std::fflush(stdout);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  DeleteFileA(temporary.c_str());
  report("cannot save a screenshot in '%s': check the folder and its permissions", options.shotsDir.c_str());
}

// Paints what is playing and the keys.
void paintStatus(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  EnterCriticalSection(&transportLock);
  double at = positionLocked();
  PlayState state = transport.state;
  LeaveCriticalSection(&transportLock);
  char line[512];
  int total = static_cast<int>(audio.seconds());
  int now = static_cast<int>(at);
  std::snprintf(line, sizeof(line), "%s: %s  %d:%02d / %d:%02d", playStateName(state), trackName.c_str(), now / 60,
                now % 60, total / 60, total % 60);
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 8, 8, line, lstrlenA(line));
  const char* keys = "Z restart  X play  C pause  V stop  B next  K configure";
  TextOutA(dc, 8, 30, keys, lstrlenA(keys));
  EndPaint(window, &paint);
}

// The player's window: the owner of the output window and of its dialogs,
// and the target of the keys it forwards.
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam == 'K') {
        openConfig();
      } else if (wParam == VK_F12) {
        saveScreenshot();
      } else if (wParam == VK_ESCAPE && !options.offline) {
        stopRequested = true;
      } else {
        transportKeyPressed(static_cast<int>(wParam));
      }
      return 0;
    case kMsgSync:
      // With decoder threading the keys' own forwards come after this
      // message on this thread's queue: once more round the queue for them.
      if (options.decoderThread && wParam == 0) {
        PostMessageA(window, kMsgSync, 1, 0);
        return 0;
      }
      SetEvent(syncEvent);
      return 0;
    case kMsgConfig:
      openConfig();
      return 0;
    case kMsgDone:
      PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      if (options.offline) watchDialogs();
      else InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_PAINT:
      paintStatus(window);
      return 0;
    case WM_CLOSE:
      stopRequested = true;  // the plug-in thread calls Quit, then the host ends
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Makes the host's main window; shown only in a live run.
HWND createMainWindow(HINSTANCE instance) {
  WNDCLASSEXA windowClass;
  std::memset(&windowClass, 0, sizeof(windowClass));
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = mainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kMainClass;
  RegisterClassExA(&windowClass);
  std::string title = "Corvelle host - " + trackName;
  return CreateWindowExA(0, kMainClass, title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                         360, 50, 440, 100, nullptr, nullptr, instance, nullptr);
}

// ---------------------------------------------------------------- start-up

// Loads the sound the options name; false with a report.
bool loadInput() {
  std::string error;
  if (options.input.empty() && options.pcmRate > 0) _setmode(_fileno(stdin), _O_BINARY);
  if (!loadRunInput(options, stdin, &audio, &trackName, &error)) {
    report("%s", error.c_str());
    return false;
  }
  return true;
}

// Writes the offline render's settings record into this prefix's Windows
// directory from the user's record (before Init, the settings file held).
bool writeRenderSettings() {
  std::vector<unsigned char> user;
  if (options.renderSettings != "-") {
    FILE* file = std::fopen(options.renderSettings.c_str(), "rb");
    if (file) {
      unsigned char buffer[sizeof(Settings)];
      size_t got = std::fread(buffer, 1, sizeof(buffer), file);
      user.assign(buffer, buffer + got);
      std::fclose(file);
    }
  }
  Settings record;
  makeRenderSettings(user.data(), user.size(), options.width > 0 ? options.width : 640,
                     options.height > 0 ? options.height : 480, &record, options.displayMode);
  char directory[MAX_PATH];
  UINT length = GetWindowsDirectoryA(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH - 16) {
    report("no Windows directory to put the render settings in");
    return false;
  }
  std::string path = std::string(directory) + "\\Corvelle.ini";
  FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file && std::fwrite(&record, sizeof(record), 1, file) == 1;
  if (file) ok = (std::fclose(file) == 0) && ok;
  if (!ok) report("cannot write the render settings '%s'", path.c_str());
  return ok;
}

// Loads the plug-in DLL and picks its module; false with a report.
bool loadPlugin() {
  std::string path = options.plugin;
  if (path.empty()) {
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, length);
    path = dir.substr(0, dir.find_last_of("\\/") + 1) + "vis_corvelle.dll";
  }
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    report("plug-in '%s' not found: build it (./corvelle build) or give --plugin DLL", path.c_str());
    return false;
  }
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  library = LoadLibraryA(path.c_str());
  SetErrorMode(oldMode);
  if (!library) {
    report("'%s' is not a vis plug-in: it does not load as a 32-bit Windows DLL (error %lu)", path.c_str(),
           static_cast<unsigned long>(GetLastError()));
    return false;
  }
  std::string traceError;
  if (!installGlTracer(library, &traceError)) {
    report("%s", traceError.c_str());
    return false;
  }
  using GetHeader = winampVisHeader* (*)();
  auto getHeader = reinterpret_cast<GetHeader>(reinterpret_cast<void*>(GetProcAddress(library, "winampVisGetHeader")));
  if (!getHeader) {
    report("'%s' is not a vis plug-in: it has no winampVisGetHeader export", path.c_str());
    return false;
  }
  winampVisHeader* header = getHeader();
  if (!header || !header->getModule) {
    report("'%s' is not a vis plug-in: its header is empty", path.c_str());
    return false;
  }
  if (header->version != 0x101) {
    report("'%s' is written for vis interface version 0x%x; this host speaks 0x101", path.c_str(),
           static_cast<unsigned>(header->version));
    return false;
  }
  int count = 0;
  while (count < 64 && header->getModule(count)) ++count;
  if (options.listModules) {
    std::printf("%s\n", header->description ? header->description : "");
    for (int i = 0; i < count; ++i) {
      winampVisModule* m = header->getModule(i);
      std::printf("  %d: %s\n", i, m->description ? m->description : "");
    }
    return true;
  }
  if (options.module >= count) {
    report("'%s' has no module %d (it has %d): give --module 0 to %d", path.c_str(), options.module, count,
           count - 1);
    return false;
  }
  module = header->getModule(options.module);
  module->hDllInstance = library;
  return true;
}

}  // namespace

// Parses the command line, loads the input and the plug-in, and runs it.
int main(int argc, char** argv) {
  // The player registers the common controls (the trackbar) before anything else.
  INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  std::string error;
  if (!parseHostOptions(argc, argv, &options, &error)) {
    report("%s", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(hostUsage(), stdout);
    return 0;
  }
  if (options.version) {
    printVersion("corvelle-host.exe");
    return 0;
  }
  if (!options.exportDemo.empty()) {
    makeDemoSignal(&audio);
    if (!writeWavFile(options.exportDemo.c_str(), audio)) {
      report("cannot write '%s': check the path and its permissions", options.exportDemo.c_str());
      return kExitOutput;
    }
    return 0;
  }
  if (!options.config && !options.listModules && !loadInput()) return kExitInput;
  if (!options.glTrace.empty() && !openGlTrace(options.glTrace, options.width, options.height, &error)) {
    report("%s", error.c_str());
    return kExitOutput;
  }
  if (!loadPlugin()) return kExitPlugin;
  if (options.listModules) return 0;

  InitializeCriticalSection(&transportLock);
  QueryPerformanceFrequency(&clockFrequency);
  syncEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  mainThreadId = GetCurrentThreadId();
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (trackName.empty()) trackName = "configuration";
  mainWindow = createMainWindow(instance);
  module->hwndParent = mainWindow;
  module->sRate = audio.rate;
  module->nCh = audio.channels;

  if (options.config) {
    module->Config(module);
    return 0;
  }

  if (!options.offline) {
    waveOpen = options.sound && openAudioDevice();
    if (!waveOpen && options.sound) report("no audio device: running silently at real time");
    ShowWindow(mainWindow, SW_SHOWNOACTIVATE);
    UpdateWindow(mainWindow);
  }
  SetTimer(mainWindow, kTimerId, options.offline ? 100 : 250, nullptr);

  HANDLE thread = nullptr;
  MSG message;
  if (!options.decoderThread) {
    thread = CreateThread(nullptr, 0, pluginThreadMain, nullptr, 0, &pluginThreadId);
    if (!thread) {
      report("cannot start the plug-in thread");
      return kExitPlugin;
    }
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    WaitForSingleObject(thread, INFINITE);
  } else if (startPlugin(&decoderRun.window, &decoderRun.status)) {
    // Init has run here; this thread pumps the output window's messages
    // while the frames come from the workers, until the frame loop has quit.
    thread = CreateThread(nullptr, 0, decoderThreadMain, nullptr, 0, &pluginThreadId);
    if (!thread) {
      report("cannot start the frame thread");
      return kExitPlugin;
    }
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          windowThreadQuit = true;
          continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    }
  }
  if (thread) CloseHandle(thread);
  if (!finishGlTrace(&error)) {
    report("%s", error.c_str());
    if (pluginResult == 0) pluginResult = kExitOutput;
  }
  if (waveOpen) {
    EnterCriticalSection(&transportLock);
    waveOutReset(waveOut);
    if (waveHeader.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(waveOut, &waveHeader, sizeof(waveHeader));
    waveOutClose(waveOut);
    waveOpen = false;
    LeaveCriticalSection(&transportLock);
  }
  std::fflush(stdout);
  return pluginResult;
}
