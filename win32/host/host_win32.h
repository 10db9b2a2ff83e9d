// host_win32.h: what the parts of corvelle-host.exe offer each other.
//
//   host_win32.cpp         the run's set-up (input, render record) and main
//   load_plugin_win32.cpp  the plug-in DLL and its module
//   main_window_win32.cpp  the host's main window (the UI thread): the
//                          player's keys, the configuration dialog, the
//                          offline dialog watch, the status
//   frames_win32.cpp       the plug-in thread: Init, the offline run loop and
//                          the live loop, Quit
//   workers_win32.cpp      decoder threading: Render and Quit on workers
//   playback_win32.cpp     the transport and its lock, waveOut and the live clock
//   capture_win32.cpp      offline: the capture slots, the writer thread and the
//                          output (raw RGB or PNGs); the F12 screenshot
//
// Each piece of state is defined once, in the file that owns it, and
// declared here with the thread that writes it; none is reset: one run per
// process.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "app/options.h"
#include "app/report.h"
#include "app/run_loop.h"
#include "app/transport.h"
#include "engine/vis_module.h"
#include "engine/settings.h"

// ---------------------------------------------------------------- host_win32.cpp

// What main sets up before the plug-in thread starts; read-only after, by
// every thread. (The module record's data arrays are the plug-in thread's
// to fill each frame.)
struct HostRun {
  HostOptions options;                // the command line
  Audio audio;                        // the whole track in memory
  std::string trackName;              // the window's title and status line
  Settings renderRecord;              // with --render-settings: the record the plug-in starts from
  HMODULE library = nullptr;          // the plug-in DLL
  winampVisModule* module = nullptr;  // the chosen module record
  HWND mainWindow = nullptr;          // the player's window: hwndParent
  DWORD mainThreadId = 0;             // the UI thread
  HANDLE syncEvent = nullptr;         // offline key sync: reset by the plug-in thread, set by the main window
};
extern HostRun run;

// Writes run.renderRecord into this prefix's settings file (the plug-in
// thread, before Init, the settings file held); false with a report.
bool writeRenderSettings();

// ---------------------------------------------------------------- load_plugin_win32.cpp

// Loads the plug-in DLL the options name (or the one beside the host) and
// picks its module into run.library and run.module; with --list-modules
// prints them. False with a report (main, before any thread starts).
bool loadPlugin();

// ---------------------------------------------------------------- main_window_win32.cpp

// Messages of the host's main window.
constexpr UINT kMsgDone = WM_APP + 1;    // the plug-in thread has called Quit (or Init failed)
constexpr UINT kMsgSync = WM_APP + 2;    // offline: every key posted before this one is handled
constexpr UINT kMsgConfig = WM_APP + 3;  // open the configuration dialog
constexpr UINT_PTR kTimerId = 1;         // status repaint (live) and dialog watch (offline)

// Written by the main (UI) thread: what the user and the dialog watch tell
// the plug-in thread (the atomics), and the main window's own bookkeeping.
struct MainThreadState {
  DWORD pluginThreadId = 0;                    // the thread whose dialogs the offline watch closes
  std::atomic<bool> stopRequested{false};      // live: the user closed the host window or pressed Esc
  std::atomic<bool> configOpen{false};         // a configuration dialog is open on the main thread
  std::atomic<bool> configSeen{false};         // offline: the dialog watch has seen the scripted dialog
  std::atomic<bool> windowThreadQuit{false};   // decoder threading: the window's thread saw WM_QUIT
  std::vector<HWND> closedDialogs;             // offline: the plug-in's dialogs already asked to close
  long long configSeenAtFrame = -1;            // offline: when the scripted configuration dialog appeared
};
extern MainThreadState ui;

// Makes the host's main window (shown only in a live run); main thread.
HWND createMainWindow(HINSTANCE instance);

// ---------------------------------------------------------------- frames_win32.cpp

// Written by the thread that runs the plug-in: Init, the frame loop and
// Quit on the plug-in thread (with decoder threading, Init on the main
// thread before the frame thread starts, then the frame thread). The main
// window reads the atomics.
struct PluginThreadState {
  std::atomic<long long> currentFrame{0};   // frames rendered so far
  std::atomic<int> result{0};               // the run's exit status, set before kMsgDone
  std::atomic<bool> renderingDone{false};   // offline: the last frame is written
  std::atomic<HWND> outputWindow{nullptr};  // the output window once the plug-in is up, for F12
  int frameWidth = 0, frameHeight = 0;      // offline: the frame size
  HANDLE settingsMutex = nullptr;           // renders: the prefix's settings file (holdSettingsFile)
};
extern PluginThreadState plugin;

// The player's transport as the run loop and the main window's keys move
// it (playback_win32.cpp's, under its lock).
RunTransport* playerTransport();

// Init, and the output window made ready for the frames, on the calling
// thread; false when the run is over before it started (the result set,
// the main window told). *status is not 0 when no frames can be rendered.
bool startPlugin(HWND* window, int* status);

// The plug-in thread: Init, the frame loop, Quit, all on this thread.
DWORD WINAPI pluginThreadMain(void*);

// Decoder threading: what Init on the main thread hands the frame thread.
struct DecoderRun {
  HWND window = nullptr;
  int status = 0;
};
// The frame thread: the frame loop, then Quit; `argument` is a DecoderRun.
DWORD WINAPI decoderThreadMain(void* argument);

// ---------------------------------------------------------------- workers_win32.cpp

// One frame: Render, then (offline, `capture`) its capture; on this thread,
// or with decoder threading on the current worker. Render's result;
// *captured false once the capture writer has failed.
int32_t renderFrame(long long frame, bool capture, bool* captured);

// Quit on this thread, or with decoder threading from the current worker
// (a new one when it has had its frames).
void quitPlugin();

// ---------------------------------------------------------------- playback_win32.cpp

// The track position and the transport's state at one moment.
struct PlaybackNow {
  double seconds = 0.0;       // track position
  PlayState state = PlayState::Stopped;
  bool deviceDone = false;    // live: the audio device has played the rest of the track
};

// Makes the lock and the clock for `audio` (which outlives the run): a live
// run follows the device or the clock, an offline one its frames at `fps`.
// Main thread, before any other thread starts.
void initPlayback(const Audio* audio, bool offline, double fps);

// Live: opens the audio device for the track; false when there is none.
// Main thread, before the plug-in thread starts.
bool openAudioDevice();

// Starts playing from `seconds` (the plug-in thread, once Init is done).
void startPlayback(double seconds);

// The position and state now (any thread).
PlaybackNow playbackNow();

// Acts on one of the player's transport keys (the main window); false for
// a key that is not one. *after: the position and state it left.
bool playbackKey(int virtualKey, PlaybackNow* after);

// Offline: one frame rendered; the position moves on while playing.
void advanceOfflinePlayback();

// Stops and closes the audio device (main thread, once the plug-in thread has ended).
void closePlayback();

// ---------------------------------------------------------------- capture_win32.cpp

// Opens the offline output: raw RGB to `output` ("-" standard output), or
// PNGs into the folder `pngDir` when it is not empty; false with a report.
bool openOutput(const std::string& output, const std::string& pngDir);

// Gives the output window's client area the frame size, and puts it on screen.
void fitOutputWindow(HWND window, int width, int height);

// Makes the two capture slots for frames of width x height from `window`'s
// client area, and starts the writer thread.
void openCapture(HWND window, int width, int height);

// Copies the finished frame out of the window and hands it to the writer
// (the thread that rendered it); false once the writer has failed to write a frame.
bool captureFrame(long long frame);

// Lets the writer finish the frames it holds, stops it and releases the
// slots; false when a frame could not be written.
bool closeCapture();

// Ends the offline output; false when the last bytes could not be written.
bool closeOutput();

// Saves the window's client area as it is on the screen as a new PNG in
// `folder` and prints its path; an existing file is never written over.
void saveScreenshot(HWND window, const std::string& folder);
