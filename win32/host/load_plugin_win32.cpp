// load_plugin_win32.cpp: corvelle-host.exe loads the plug-in as the player
// does: the DLL, its header export, the interface version, the module list.
#include <windows.h>

#include <cstdio>
#include <string>

#include "win32/host/gl_tracer_win32.h"
#include "win32/host/host_win32.h"

// Loads the plug-in DLL and picks its module; false with a report.
bool loadPlugin() {
  const HostOptions& options = run.options;
  std::string path = options.plugin;
  if (path.empty()) {
    char self[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, length);
    // With no separator in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the bare
    // DLL name is left.
    path = dir.substr(0, dir.find_last_of("\\/") + 1) + "vis_corvelle.dll";
  }
  // Tested apart from the load, so that a missing file gets its own report and a load failure
  // below means the file exists.
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    report("plug-in '%s' not found: build it (./corvelle build) or give --plugin DLL", path.c_str());
    return false;
  }
  // A failed load must come back as an error code; a system error box would hold up an unattended
  // run.
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  run.library = LoadLibraryA(path.c_str());
  SetErrorMode(oldMode);
  if (!run.library) {
    report("'%s' is not a vis plug-in: it does not load as a 32-bit Windows DLL (error %lu)", path.c_str(),
           static_cast<unsigned long>(GetLastError()));
    return false;
  }
  std::string traceError;
  // The load has filled the import table with the real entry points, which the thunks need;
  // patching before the first call into an export lets the trace miss none made from there on.
  if (!installGlTracer(run.library, &traceError)) {
    report("%s", traceError.c_str());
    return false;
  }
  using GetHeader = winampVisHeader* (*)();
  auto getHeader =
      reinterpret_cast<GetHeader>(reinterpret_cast<void*>(GetProcAddress(run.library, "winampVisGetHeader")));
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
  // Modules are numbered from 0 up to the first null; the bound of 64 ends the count if getModule
  // never returns null.
  int count = 0;
  while (count < 64 && header->getModule(count)) ++count;
  if (options.listModules) {
    std::printf("%s\n", header->description ? header->description : "");
    for (int i = 0; i < count; ++i) {
      winampVisModule* m = header->getModule(i);
      std::printf("  %d: %s\n", i, m->description ? m->description : "");
    }
    // run.module stays null here; loadRun ends the run before anything uses it.
    return true;
  }
  if (options.module >= count) {
    report("'%s' has no module %d (it has %d): give --module 0 to %d", path.c_str(), options.module, count,
           count - 1);
    return false;
  }
  run.module = header->getModule(options.module);
  // makeMainWindow fills in the parent window, sample rate and channels later, before Config or
  // the plug-in's threads.
  run.module->hDllInstance = run.library;
  return true;
}

