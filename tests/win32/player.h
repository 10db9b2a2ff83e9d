// player.h: what the Wine tests use to act as the player: load the DLL the
// way the player does, and reach the settings file in the Windows directory.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/vis_module.h"
#include "engine/settings.h"

// The folder of the running test executable, with a trailing backslash.
std::string executableFolder();

// The plug-in DLL loaded with LoadLibrary, its header and its module.
struct LoadedPlugin {
  HMODULE library = nullptr;
  winampVisHeader* header = nullptr;
  winampVisModule* module = nullptr;

  // Loads the DLL from beside the test executable and looks up the export.
  bool load();
  // load(), then the module as the player sets it up before Init: `owner` as
  // the player's window, stereo at 44.1 kHz.
  bool loadAsPlayer(HWND owner);
  // Unloads the DLL, so the next load starts from its load-time state.
  void unload();
  ~LoadedPlugin() { unload(); }
};

// "<Windows directory>\Corvelle.ini".
std::string settingsFilePathForTests();
// The settings file's bytes; empty when it does not exist.
std::vector<unsigned char> readSettingsFile();
// Replaces the settings file by these bytes.
void writeSettingsFile(const std::vector<unsigned char>& bytes);
// Writes a whole record.
void writeSettingsRecord(const Settings& record);
// Removes the settings file and any temporary file left beside it.
void removeSettingsFile();
// The default record, as the plug-in makes it.
Settings defaultSettingsRecord();

// ---------------------------------------------------------------- the player's window

// One message the player's window received.
struct ReceivedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A hidden top-level window standing in for the player's main window: it
// records every key message that reaches it. Lives on the creating thread.
class PlayerWindow {
 public:
  PlayerWindow();
  ~PlayerWindow();
  HWND handle() const { return window_; }
  // Dispatches everything queued for this thread; notes a WM_QUIT.
  void pump();
  // The key messages received so far, as they were posted (not translated).
  const std::vector<ReceivedMessage>& received() const { return received_; }
  void clear() { received_.clear(); quitSeen_ = false; }
  // Whether pump() found a WM_QUIT in the thread's queue since the last clear.
  bool quitSeen() const { return quitSeen_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
  std::vector<ReceivedMessage> received_;
  bool quitSeen_ = false;
};

// ---------------------------------------------------------------- dialogs and boxes

// A dialog or message box that the watcher found and closed.
struct SeenDialog {
  std::string caption;
  std::string text;  // a message box's text (its static control 0xFFFF); empty for dialogs
  HWND owner;
  bool outputWindowExisted;  // the plug-in's output window existed when it was found
};

// A second thread that finds this process's dialogs and message boxes
// (class "#32770") with one of the given captions, notes them and closes
// them with IDOK, so that modal calls on the test thread return.
class DialogWatcher {
 public:
  explicit DialogWatcher(std::vector<std::string> captions);
  ~DialogWatcher();
  // Everything closed so far, in the order found.
  std::vector<SeenDialog> seen();

 private:
  static DWORD WINAPI run(void* self);
  void scan();
  std::vector<std::string> captions_;
  std::vector<HWND> handled_;
  std::vector<SeenDialog> seen_;
  CRITICAL_SECTION lock_;
  volatile LONG stop_ = 0;
  HANDLE thread_ = nullptr;
};

// ---------------------------------------------------------------- running the plug-in

// Empties the calling thread's message queue (translated and dispatched), as
// the player's plug-in thread does between frames; a WM_QUIT is dropped.
void dispatchThreadMessages();

// A settings record for tests: the defaults without the information dialogs.
Settings quietSettingsRecord();
// The quiet record with only the landscape: no tunnel, no clouds.
Settings landscapeOnly();
// The quiet record with the output window away from the configuration
// dialog, which is centred on the screen.
Settings awayFromTheDialog();

// The output window of the running plug-in, found by its class; null if none.
HWND findOutputWindow();
// Whether the output window's class is registered under this instance.
bool outputClassRegistered(HINSTANCE instance);

// A GDI copy of a window's client area, 32-bit BGRX pixels, top row first.
struct ClientPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned int> pixels;  // 0x00RRGGBB
  unsigned int at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
ClientPicture captureClient(HWND window);
// A GDI copy of the top-left width x height of a device context, as
// 0x00RRGGBB pixels, top row first; empty for an empty size.
std::vector<unsigned int> copyPixels(HDC source, int width, int height);

// Red, green, blue of a 0x00RRGGBB pixel.
inline int redOf(unsigned int pixel) { return (pixel >> 16) & 0xFF; }
inline int greenOf(unsigned int pixel) { return (pixel >> 8) & 0xFF; }
inline int blueOf(unsigned int pixel) { return pixel & 0xFF; }
// The largest channel-wise distance of a pixel from an 8-bit colour.
int colourDistance(unsigned int pixel, int r, int g, int b);
// How far the 16-bit colour formats may round a channel (8 steps of 255).
constexpr int kColourTolerance = 8;

// The settings record at the front of these bytes (zeros when they are fewer).
Settings settingsRecordOf(const std::vector<unsigned char>& bytes);
// The settings record as it is in the file now (zeros when there is none).
Settings settingsFromFile();

// Writes the picture as a 24-bit BMP file, for a person to look at.
void savePicture(const ClientPicture& picture, const std::string& path);
