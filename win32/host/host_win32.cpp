// host_win32.cpp: corvelle-host.exe, the stand-in player. Loads a vis
// plug-in DLL as the player does, analyses the sound each frame, and runs the
// plug-in on a thread of its own: live (window on screen, sound on the audio
// device) or offline (every frame captured and written, as fast as it goes).
// This file holds the run's set-up and main; host_win32.h lists the parts.
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/offline.h"
#include "app/render_settings.h"
#include "app/version.h"
#include "win32/host/gl_tracer_win32.h"
#include "win32/host/host_win32.h"

HostRun run;

namespace {

// Loads the sound the options name; false with a report.
bool loadInput() {
  std::string error;
  if (run.options.input.empty() && run.options.pcmRate > 0) _setmode(_fileno(stdin), _O_BINARY);
  if (!loadRunInput(run.options, stdin, &run.audio, &run.trackName, &error)) {
    report("%s", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Writes the offline render's settings record into this prefix's settings
// file (before Init, the settings file held).
bool writeRenderSettings() {
  const Settings& record = run.renderRecord;
  char path[MAX_PATH];
  if (!settingsFilePath(path, sizeof(path))) {
    report("no Windows directory to put the render settings in");
    return false;
  }
  FILE* file = std::fopen(path, "wb");
  bool ok = file && std::fwrite(&record, sizeof(record), 1, file) == 1;
  if (file) ok = (std::fclose(file) == 0) && ok;
  if (!ok) report("cannot write the render settings '%s'", path);
  return ok;
}


namespace {

// --help, --version and --export-demo: their status; -1 for a run.
int runOtherCommand(const HostOptions& options) {
  if (options.help) {
    std::fputs(hostUsage(), stdout);
    return 0;
  }
  if (options.version) {
    printVersion("corvelle-host.exe");
    return 0;
  }
  if (!options.exportDemo.empty()) {
    makeDemoSignal(&run.audio);
    if (!writeWavFile(options.exportDemo.c_str(), run.audio)) {
      report("cannot write '%s': check the path and its permissions", options.exportDemo.c_str());
      return kExitOutput;
    }
    return 0;
  }
  return -1;
}

// The input, the render record, the GL trace and the plug-in: -1 to go on,
// else the status (reported; 0 once --list-modules has listed them).
int loadRun(const HostOptions& options) {
  std::string error;
  if (!options.config && !options.listModules && !loadInput()) return kExitInput;
  if (!options.renderSettings.empty() &&
      !readRenderRecord(options, options.width > 0 ? options.width : 640, options.height > 0 ? options.height : 480,
                        &run.renderRecord, &error)) {
    report("%s", error.c_str());
    return kExitInput;
  }
  if (!options.glTrace.empty() && !openGlTrace(options.glTrace, options.width, options.height, &error)) {
    report("%s", error.c_str());
    return kExitOutput;
  }
  if (!loadPlugin()) return kExitCannotDraw;
  if (options.listModules) return 0;
  return -1;
}

// The main window, the plug-in's parent; false (reported) when none can be made.
bool makeMainWindow() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (run.trackName.empty()) run.trackName = "configuration";
  run.mainWindow = createMainWindow(instance);
  // Without a display Wine makes no window: the plug-in could neither draw
  // nor tell the main loop that its Init failed.
  if (!run.mainWindow) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0')
      report("cannot open the X display '%s': no window can be made there (run it in a desktop session)", display);
    else
      report("cannot make a window: there is no display to show it on");
    return false;
  }
  run.module->hwndParent = run.mainWindow;
  run.module->sRate = run.audio.rate;
  run.module->nCh = run.audio.channels;
  return true;
}

// The plug-in on its thread (or Init here and the frames from the workers
// with --render-thread decoder) while this thread pumps the messages; false
// (reported) when a thread cannot start.
bool runPluginThreads(const HostOptions& options) {
  HANDLE thread = nullptr;
  MSG message;
  DecoderRun decoderRun;
  if (!options.decoderThread) {
    thread = CreateThread(nullptr, 0, pluginThreadMain, nullptr, 0, &ui.pluginThreadId);
    if (!thread) {
      report("cannot start the plug-in thread");
      return false;
    }
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    WaitForSingleObject(thread, INFINITE);
  } else if (startPlugin(&decoderRun.window, &decoderRun.status)) {
    // Init has run here; this thread pumps the output window's messages
    // while the frames come from the workers, until the frame loop has quit.
    thread = CreateThread(nullptr, 0, decoderThreadMain, &decoderRun, 0, &ui.pluginThreadId);
    if (!thread) {
      report("cannot start the frame thread");
      return false;
    }
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
          ui.windowThreadQuit = true;
          continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
    }
  }
  if (thread) CloseHandle(thread);
  return true;
}

}  // namespace

// Parses the command line, loads the input and the plug-in, and runs it.
int main(int argc, char** argv) {
  setReportProgram("corvelle-host");
  // The player registers the common controls (the trackbar) before anything else.
  INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  HostOptions& options = run.options;
  std::string error;
  if (!parseHostOptions(argc, argv, &options, &error)) {
    report("%s", error.c_str());
    return kExitUsage;
  }
  if (const int ended = runOtherCommand(options); ended >= 0) return ended;
  if (const int ended = loadRun(options); ended >= 0) return ended;

  initPlayback(&run.audio, options.offline, options.fps);
  run.syncEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  run.mainThreadId = GetCurrentThreadId();
  if (!makeMainWindow()) return kExitCannotDraw;
  if (options.config) {
    run.module->Config(run.module);
    return 0;
  }
  if (!options.offline) {
    const bool sounding = options.sound && openAudioDevice();
    if (!sounding && options.sound) report("no audio device: running silently at real time");
    ShowWindow(run.mainWindow, SW_SHOWNOACTIVATE);
    UpdateWindow(run.mainWindow);
  }
  SetTimer(run.mainWindow, kTimerId, options.offline ? 100 : 250, nullptr);
  if (!runPluginThreads(options)) return kExitCannotDraw;
  // Every thread that runs the plug-in has ended: its result is final.
  int status = plugin.result;
  if (!finishGlTrace(&error)) {
    report("%s", error.c_str());
    if (status == 0) status = kExitOutput;
  }
  closePlayback();
  std::fflush(stdout);
  return status;
}
