// host_win32.h: what the three parts of corvelle-host.exe offer each other.
//
//   host_win32.cpp      main, the host's main window (the UI thread) and the
//                       plug-in thread: Init, the frame loop, Quit
//   playback_win32.cpp  the transport and its lock, waveOut and the live clock
//   capture_win32.cpp   offline: the capture slots, the writer thread and the
//                       output (raw RGB or PNGs); the F12 screenshot
//
// Each part keeps its state in a struct of its own in its file, with a
// comment on which thread writes it.
#pragma once

#include <windows.h>

#include <string>

#include "app/audio.h"
#include "app/report.h"
#include "app/transport.h"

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
