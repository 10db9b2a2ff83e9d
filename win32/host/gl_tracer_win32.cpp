// gl_tracer_win32.cpp: the GL call tracer: thunks in the plug-in's import
// address table that record its GL calls into a glStream trace.
//
//   state      the file, its writer and the section being recorded
//   sections   writing a finished section
//   thunks     one per call of the list, and SwapBuffers
//   patching   the walk over the DLL's import descriptors
//   interface  open, install, end of the set-up, finish
#include "win32/host/gl_tracer_win32.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/gl_stream.h"

namespace {

// ---------------------------------------------------------------- state
// Made by openGlTrace, ended by finishGlTrace; the thunks run on the
// plug-in's thread, the rest on the host's main thread, so `lock` guards it.
CRITICAL_SECTION lock;                      // initialised by openGlTrace
std::string tracePath;                      // FILE of --gl-trace, for the reports
FILE* file = nullptr;                       // open from openGlTrace to finishGlTrace
std::unique_ptr<glStream::Writer> writer;   // writes to `file`
glStream::Section current;                  // the calls since the last section written
bool setupWritten = false;                  // the set-up section is in the file
bool installed = false;                     // the thunks are in the import table (once per run)

// ---------------------------------------------------------------- sections

// Writes the calls recorded so far as one section and starts the next; the lock held.
void writeSectionLocked(glStream::SectionKind kind) {
  writer->section(kind, current);
  std::fflush(file);  // a reader at the other end of a pipe gets each section whole, as it ends
  current.clear();
}

// The set-up section, once; the lock held.
void endSetupLocked() {
  if (file == nullptr || setupWritten) return;
  writeSectionLocked(glStream::SetupSection);
  setupWritten = true;
}

// ---------------------------------------------------------------- thunks

// Records one call of the list with its arguments, whose C types pick their words.
struct Record {
  glStream::Op op;
  template <typename... A>
  void operator()(A... args) const {
    EnterCriticalSection(&lock);
    if (file != nullptr) current.call(op, args...);
    LeaveCriticalSection(&lock);
  }
  // glFogfv: the stream holds four floats. Only GL_FOG_COLOR has four; the
  // other names have one, and the rest is written as 0 rather than read
  // past the caller's value.
  void operator()(GLenum pname, const GLfloat* params) const {
    GLfloat values[4] = {params[0], 0.0f, 0.0f, 0.0f};
    if (pname == GL_FOG_COLOR) std::memcpy(values, params, sizeof(values));
    EnterCriticalSection(&lock);
    if (file != nullptr) current.call(op, pname, static_cast<const GLfloat*>(values));
    LeaveCriticalSection(&lock);
  }
};

// For each call of the list: the real entry point (the import table's value
// before the patch) and the thunk that records the call, then makes it.
#define CORVELLE_GL_TRACE(ret, name, kind, params, args) \
  ret(GLAPIENTRY* real_##name) params = nullptr;         \
  ret GLAPIENTRY trace_##name params {                   \
    Record{glStream::Op::name} args;                     \
    return real_##name args;                             \
  }
CORVELLE_GL_CALLS(CORVELLE_GL_TRACE)
#undef CORVELLE_GL_TRACE

BOOL(WINAPI* real_SwapBuffers)(HDC) = nullptr;

// Ends a section, then presents: the set-up when it is still open (a swap
// before the frames began), else the frame since the previous swap.
BOOL WINAPI trace_SwapBuffers(HDC dc) {
  EnterCriticalSection(&lock);
  if (file != nullptr) {
    if (setupWritten) writeSectionLocked(glStream::FrameSection);
    else endSetupLocked();
  }
  LeaveCriticalSection(&lock);
  return real_SwapBuffers(dc);
}

// ---------------------------------------------------------------- patching

// An import the tracer replaces: its name, its thunk, and where the real
// entry point is kept.
struct Hook {
  const char* name;
  void* thunk;
  void (*keepReal)(void* real);
};

#define CORVELLE_GL_HOOK(ret, name, kind, params, args)                                     \
  {#name, reinterpret_cast<void*>(&trace_##name),                                         \
   [](void* real) { real_##name = reinterpret_cast<decltype(real_##name)>(real); }},
const Hook kGlHooks[] = {CORVELLE_GL_CALLS(CORVELLE_GL_HOOK)};
#undef CORVELLE_GL_HOOK

const Hook kSwapHook = {"SwapBuffers", reinterpret_cast<void*>(&trace_SwapBuffers),
                       [](void* real) { real_SwapBuffers = reinterpret_cast<decltype(real_SwapBuffers)>(real); }};

// The hook of an OPENGL32 import, or null when the call list does not have it.
const Hook* glHookFor(const char* name) {
  for (const Hook& hook : kGlHooks)
    if (std::strcmp(hook.name, name) == 0) return &hook;
  return nullptr;
}

// One import-table slot to rewrite.
struct Patch {
  IMAGE_THUNK_DATA32* slot;
  const Hook* hook;
};

// Finds the slots of OPENGL32's listed calls and of GDI32's SwapBuffers;
// false with a reason when an OPENGL32 import cannot be traced.
bool findPatches(HMODULE plugin, std::vector<Patch>* patches, std::string* error) {
  const BYTE* base = reinterpret_cast<const BYTE*>(plugin);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    *error = "the plug-in's image has no 32-bit PE headers, so the trace cannot find its imports";
    return false;
  }
  if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) return true;
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return true;  // imports nothing
  std::string unlisted;
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); d->Name != 0;
       ++d) {
    const char* dll = reinterpret_cast<const char*>(base + d->Name);
    const bool gl = lstrcmpiA(dll, "OPENGL32.dll") == 0;
    if (!gl && lstrcmpiA(dll, "GDI32.dll") != 0) continue;
    // Once bound, the address table holds addresses only; the names are in
    // the lookup table, which a linker may leave out.
    if (d->OriginalFirstThunk == 0) {
      *error = std::string("the plug-in's imports from ") + dll + " have no names, so the trace cannot find its calls";
      return false;
    }
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(const_cast<BYTE*>(base) + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) {
        if (!gl) continue;
        *error = "the plug-in imports OPENGL32.dll's entry point number " +
                 std::to_string(IMAGE_ORDINAL32(names->u1.Ordinal)) + " by number, which the trace cannot name";
        return false;
      }
      const char* name = reinterpret_cast<const char*>(
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name);
      const Hook* hook = gl ? glHookFor(name) : std::strcmp(name, "SwapBuffers") == 0 ? &kSwapHook : nullptr;
      if (hook != nullptr) {
        patches->push_back({slots, hook});
      } else if (gl && std::strncmp(name, "gl", 2) == 0) {  // wgl* and the rest stay as they are
        if (!unlisted.empty()) unlisted += ", ";
        unlisted += name;
      }
    }
  }
  if (!unlisted.empty()) {
    *error = "the plug-in calls " + unlisted + ", which the trace cannot hold";
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- interface

// The file, its header, the lock.
bool openGlTrace(const std::string& path, int width, int height, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = "cannot write the GL trace '" + path + "': check the path and its permissions";
    return false;
  }
  static char buffer[1 << 20];
  std::setvbuf(f, buffer, _IOFBF, sizeof(buffer));
  InitializeCriticalSection(&lock);
  tracePath = path;
  file = f;
  writer.reset(new glStream::Writer(f, width, height));
  std::fflush(f);
  return true;
}

// Checks every OPENGL32 import first, then rewrites the slots, each made
// writable for the moment it is written.
bool installGlTracer(HMODULE plugin, std::string* error) {
  if (file == nullptr || installed) return true;
  std::vector<Patch> patches;
  if (!findPatches(plugin, &patches, error)) return false;
  for (const Patch& patch : patches) {
    DWORD protection = 0;
    if (!VirtualProtect(patch.slot, sizeof(*patch.slot), PAGE_READWRITE, &protection)) {
      *error = "cannot make the plug-in's import table writable (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    patch.hook->keepReal(reinterpret_cast<void*>(static_cast<DWORD_PTR>(patch.slot->u1.Function)));
    patch.slot->u1.Function = static_cast<DWORD>(reinterpret_cast<DWORD_PTR>(patch.hook->thunk));
    VirtualProtect(patch.slot, sizeof(*patch.slot), protection, &protection);
  }
  installed = true;
  return true;
}

// The first frame's calls start a section of their own.
void endGlTraceSetup() {
  if (file == nullptr) return;
  EnterCriticalSection(&lock);
  endSetupLocked();
  LeaveCriticalSection(&lock);
}

// The set-up if it is still open; the calls after the last swap are dropped.
bool finishGlTrace(std::string* error) {
  if (file == nullptr) return true;
  EnterCriticalSection(&lock);
  endSetupLocked();
  current.clear();
  bool ok = writer->ok();
  ok = std::fclose(file) == 0 && ok;
  file = nullptr;
  writer.reset();
  LeaveCriticalSection(&lock);
  if (!ok) *error = "cannot write the GL trace '" + tracePath + "' to its end (no space, or the reader has gone?)";
  return ok;
}
