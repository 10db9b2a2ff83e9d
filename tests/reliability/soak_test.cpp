// Long runs and damaged settings under Wine, through the real DLL: many
// Init/Quit cycles in one load, settings files of every bad shape, and a
// settings file that cannot be written.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/win32/player.h"

namespace {

// A quiet record at a place of its own on the screen.
Settings soakRecord() {
  Settings record = quietSettingsRecord();
  record.windowX = 40;
  record.windowY = 40;
  return record;
}

std::vector<unsigned char> recordBytes(const Settings& record) {
  std::vector<unsigned char> bytes(sizeof(Settings));
  std::memcpy(bytes.data(), &record, sizeof(Settings));
  return bytes;
}

// Removes whatever stands at the settings file's place, folder included.
void clearSettingsPlace() {
  removeSettingsFile();
  RemoveDirectoryA(settingsFilePathForTests().c_str());
}

// Closes the start-up dialogs as they come, and any error box.
std::vector<std::string> startupCaptions() { return {"Welcome", "Oh yeah :)", "Error"}; }
int errorBoxes(DialogWatcher& watcher) {
  int boxes = 0;
  for (const SeenDialog& seen : watcher.seen()) boxes += seen.caption == "Error";
  return boxes;
}

// The DLL as the player drives it: its window owns the output, and the
// frames carry loud, moving data.
struct PlayerRun {
  LoadedPlugin plugin;
  PlayerWindow player;
  std::unique_ptr<DialogWatcher> watcher;  // from startWatched on

  bool load() { return plugin.loadAsPlayer(player.handle()); }
  winampVisModule* module() { return plugin.module; }
  int32_t init() { return plugin.module->Init(plugin.module); }
  // load(), Init with the start-up dialogs and error boxes closed as they
  // come, then `count` frames; the output window, which must be there and shown.
  void startWatched(int count, HWND* window) {
    ASSERT_TRUE(load());
    watcher.reset(new DialogWatcher(startupCaptions()));
    ASSERT_EQ(init(), 0);
    frames(count);
    *window = findOutputWindow();
    ASSERT_NE(*window, nullptr);
    EXPECT_TRUE(IsWindowVisible(*window));
  }
  void frames(int count) {
    winampVisModule* m = plugin.module;
    for (int n = 0; n < count; ++n) {
      player.pump();
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 576; ++i) {
          m->spectrumData[c][i] = static_cast<unsigned char>((i * 7 + n * 13 + c * 50) & 0xFF);
          m->waveformData[c][i] = static_cast<unsigned char>((i * 3 + n * 5) & 0xFF);
        }
      ASSERT_EQ(m->Render(m), 0);
    }
  }
  void quit() {
    plugin.module->Quit(plugin.module);
    player.pump();
  }
};

// What a process holds. Wine answers GetGuiResources with 0 and reports no
// PrivateUsage, so beside them come what Wine does report: the committed
// bytes (PagefileUsage), the process's windows, and the slot index of a fresh
// GDI object (Wine hands freed slots out again, so leaked objects push it up).
struct Usage {
  DWORD gdi, user;     // GetGuiResources; 0 under Wine
  SIZE_T memory;       // committed private bytes
  int windows;         // top-level windows of this process
  unsigned gdiSlot;    // slot of a GDI object made now
};

BOOL CALLBACK countWindow(HWND window, LPARAM count) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId()) ++*reinterpret_cast<int*>(count);
  return TRUE;
}

Usage usage() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  int windows = 0;
  EnumWindows(countWindow, reinterpret_cast<LPARAM>(&windows));
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  unsigned slot = static_cast<unsigned>(reinterpret_cast<uintptr_t>(pen) & 0xFFFF);
  DeleteObject(pen);
  return {GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS),
          counters.PagefileUsage, windows, slot};
}

}  // namespace

TEST(Soak, TwoHundredInitQuitCyclesLeaveNothingBehind) {
  clearSettingsPlace();
  writeSettingsRecord(soakRecord());
  PlayerRun run;
  ASSERT_TRUE(run.load());
  Usage settled = {};
  const int cycles = 200;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    ASSERT_EQ(run.init(), 0) << "cycle " << cycle;
    run.frames(3);
    run.quit();
    ASSERT_EQ(findOutputWindow(), nullptr) << "cycle " << cycle;
    if (cycle == 19) settled = usage();
  }
  Usage end = usage();
  std::printf("after cycle 20 and %d: GDI objects %lu, %lu; USER objects %lu, %lu; committed bytes %lu, %lu; "
              "windows %d, %d; GDI slot %u, %u\n",
              cycles, static_cast<unsigned long>(settled.gdi), static_cast<unsigned long>(end.gdi),
              static_cast<unsigned long>(settled.user), static_cast<unsigned long>(end.user),
              static_cast<unsigned long>(settled.memory), static_cast<unsigned long>(end.memory), settled.windows,
              end.windows, settled.gdiSlot, end.gdiSlot);
  EXPECT_LE(end.gdi, settled.gdi + 2);
  EXPECT_LE(end.user, settled.user + 2);
  EXPECT_EQ(end.windows, settled.windows);
  // A device context, palette or rendering context left per cycle would take 180 slots more.
  EXPECT_LE(end.gdiSlot, settled.gdiSlot + 4 * 16);
  // 180 more cycles with a leak of even one history (46 kB) would show.
  EXPECT_LT(end.memory, settled.memory + 4 * 1024 * 1024);
  EXPECT_GT(end.memory, 0u) << "the memory figure is real";
  EXPECT_FALSE(outputClassRegistered(run.plugin.library)) << "the class is gone after Quit";
  clearSettingsPlace();
}

TEST(Soak, HundredThousandFramesKeepMemoryFlat) {
  clearSettingsPlace();
  // The history, the passes' bookkeeping and the frame's allocations are the
  // subject, not the raster: a small window, and only a few columns drawn.
  Settings record = soakRecord();
  record.dataSkip = 287;
  record.tunnel = 0;
  record.windowWidth = 32;
  record.windowHeight = 24;
  writeSettingsRecord(record);
  PlayerRun run;
  ASSERT_TRUE(run.load());
  ASSERT_EQ(run.init(), 0);
  DWORD start = GetTickCount();
  run.frames(2000);
  std::printf("2000 frames in %lu ms\n", static_cast<unsigned long>(GetTickCount() - start));
  Usage settled = usage();
  run.frames(98000);  // 100,000 frames in all
  Usage end = usage();
  run.quit();
  std::printf("committed bytes %lu -> %lu over 98,000 more frames\n", static_cast<unsigned long>(settled.memory),
              static_cast<unsigned long>(end.memory));
  // Four rows of 1152 bytes per frame: a leak would grow by over 20 MB.
  EXPECT_LT(end.memory, settled.memory + 4 * 1024 * 1024);
  EXPECT_GT(end.memory, 0u);
  clearSettingsPlace();
}

TEST(Soak, UnwritableSettingsFileRunsFromMemoryAndSaysNothing) {
  clearSettingsPlace();
  // A folder where the file should be: it can be neither read nor replaced.
  ASSERT_TRUE(CreateDirectoryA(settingsFilePathForTests().c_str(), nullptr));
  PlayerRun run;
  // The defaults would show the start-up dialogs; close each as it comes.
  HWND window = nullptr;
  ASSERT_NO_FATAL_FAILURE(run.startWatched(10, &window));
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 240);
  SetWindowPos(window, nullptr, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // a move saves
  run.quit();
  EXPECT_EQ(errorBoxes(*run.watcher), 0) << "nothing is reported";
  DWORD attributes = GetFileAttributesA(settingsFilePathForTests().c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << "the folder is still there, untouched";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((settingsFilePathForTests() + ".*.tmp").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "no temporary file left behind";
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  clearSettingsPlace();
}

// Bad settings files: each one starts, renders and quits with a window that
// can be seen.
TEST(Soak, BadSettingsFilesStartRenderAndQuit) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  std::vector<Case> cases;
  Settings base = soakRecord();
  auto with = [&](const char* name, void (*change)(Settings&)) {
    Settings record = base;
    change(record);
    cases.push_back({name, recordBytes(record)});
  };
  // Files of the wrong length: the front is read, the rest stays the defaults
  // (a short file may leave showKeyHelp on only when it holds byte 7).
  std::vector<unsigned char> quiet = recordBytes(base);
  cases.push_back({"1 byte", std::vector<unsigned char>(quiet.begin(), quiet.begin() + 1)});
  cases.push_back({"55 bytes", std::vector<unsigned char>(quiet.begin(), quiet.begin() + 55)});
  std::vector<unsigned char> longer = quiet;
  longer.push_back(0x5A);
  cases.push_back({"57 bytes", longer});
  std::vector<unsigned char> huge = quiet;
  huge.resize(4096, 0xEE);
  cases.push_back({"4096 bytes", huge});
  with("dataSkip 0", [](Settings& s) { s.dataSkip = 0; });
  with("dataSkip negative", [](Settings& s) { s.dataSkip = -5; });
  with("dataSkip huge", [](Settings& s) { s.dataSkip = 0x7FFFFFFF; });
  with("dataBlend huge", [](Settings& s) { s.dataBlend = 0x7FFFFFFF; });
  with("dataBlend negative", [](Settings& s) { s.dataBlend = -0x7FFFFFFF - 1; });
  with("amplitude 0", [](Settings& s) { s.amplitude = 0; });
  with("amplitude negative", [](Settings& s) { s.amplitude = -0x7FFFFFFF - 1; });
  with("amplitude huge", [](Settings& s) { s.amplitude = 0x7FFFFFFF; });
  with("displayMode out of range", [](Settings& s) { s.displayMode = 1234567; });
  with("displayMode negative", [](Settings& s) { s.displayMode = -1; });
  with("window negative", [](Settings& s) {
    s.windowX = -100000;
    s.windowY = -100000;
    s.windowWidth = -50;
    s.windowHeight = -50;
  });
  with("window huge", [](Settings& s) {
    s.windowX = 0x7FFFFFFF;
    s.windowY = 0x7FFFFFFF;
    s.windowWidth = 0x7FFFFFFF;
    s.windowHeight = 0x7FFFFFFF;
  });
  with("window zero", [](Settings& s) {
    s.windowWidth = 0;
    s.windowHeight = 0;
  });

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clearSettingsPlace();
    // The short files keep the default showKeyHelp (on); keep them quiet too by
    // answering the dialogs from a second thread.
    writeSettingsFile(c.bytes);
    PlayerRun run;
    HWND window = nullptr;
    ASSERT_NO_FATAL_FAILURE(run.startWatched(5, &window));
    RECT rect;
    GetWindowRect(window, &rect);
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT visible;
    EXPECT_TRUE(IntersectRect(&visible, &rect, &screen)) << "the window lies at least partly on the screen";
    EXPECT_GT(rect.right - rect.left, 0);
    EXPECT_GT(rect.bottom - rect.top, 0);
    run.quit();
    EXPECT_EQ(errorBoxes(*run.watcher), 0);
    EXPECT_EQ(findOutputWindow(), nullptr);
  }
  clearSettingsPlace();
}
