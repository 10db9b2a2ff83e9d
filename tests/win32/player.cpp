// player.cpp: helpers for acting as the player in the Wine tests.
#include "tests/win32/player.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// Lets a test act as the plug-in's host: it loads the DLL, prepares the module, writes and reads
// the settings file, and looks at the windows that result. Settings travel as the raw bytes of the
// record in both directions. DialogWatcher polls on a second thread and shares its list of seen
// dialogs with the test thread under a lock. Messages are handled on the calling thread, by a
// PlayerWindow that notes WM_QUIT or by a plain loop that drops it. Pictures go from a device
// context through copyPixels into a ClientPicture, which can be measured or saved.
std::string executableFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  // Keeps the last separator: C:\out\test.exe has it at index 6, so the first 7 characters,
  // C:\out\, remain. With no separator npos + 1 wraps to 0 and the folder is empty.
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// Loads the DLL from beside the test executable and looks up the export.
bool LoadedPlugin::load() {
  // A full path, so that the copy beside the tests is loaded and not one found on the search path.
  library = LoadLibraryA((executableFolder() + CORVELLE_DLL_NAME).c_str());
  if (!library) return false;
  auto get = reinterpret_cast<winampVisHeader* (*)()>(GetProcAddress(library, "winampVisGetHeader"));
  // The library handle stays set on this failure, so unload or the destructor still frees the DLL.
  if (!get) return false;
  header = get();
  module = header ? header->getModule(0) : nullptr;
  // Filled in before Init, as the tests expect the window and its class to belong to this
  // instance.
  if (module) module->hDllInstance = library;
  return module != nullptr;
}

bool LoadedPlugin::loadAsPlayer(HWND owner) {
  if (!load()) return false;
  module->hwndParent = owner;
  module->nCh = 2;
  module->sRate = 44100;
  return true;
}

// Unloads the DLL, so the next load starts from its load-time state.
void LoadedPlugin::unload() {
  // Header and module come from the DLL, so they are cleared along with it. A second call, such as
  // the destructor's after TearDown, finds library null and frees nothing twice.
  if (library) FreeLibrary(library);
  library = nullptr;
  header = nullptr;
  module = nullptr;
}

std::string settingsFilePathForTests() {
  char dir[MAX_PATH];
  GetWindowsDirectoryA(dir, MAX_PATH);
  return std::string(dir) + "\\Corvelle.ini";
}

std::vector<unsigned char> readSettingsFile() {
  std::vector<unsigned char> bytes;
  FILE* file = std::fopen(settingsFilePathForTests().c_str(), "rb");
  // A file that cannot be opened gives an empty vector, the same result as a file with no bytes.
  if (!file) return bytes;
  unsigned char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

void writeSettingsFile(const std::vector<unsigned char>& bytes) {
  FILE* file = std::fopen(settingsFilePathForTests().c_str(), "wb");
  if (!file) return;
  // Opening with wb has already emptied the file, so an empty vector leaves a file of length 0,
  // not a missing one.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void writeSettingsRecord(const Settings& record) {
  // The file is the struct's memory image, so a change to the layout of Settings also moves the
  // byte offsets that tests look up in the file.
  std::vector<unsigned char> bytes(sizeof(Settings));
  std::memcpy(bytes.data(), &record, sizeof(Settings));
  writeSettingsFile(bytes);
}

void removeSettingsFile() {
  std::string path = settingsFilePathForTests();
  DeleteFileA(path.c_str());
  WIN32_FIND_DATAA found;
  // Matches names that start with the settings file's own name and end in .tmp.
  HANDLE search = FindFirstFileA((path + ".*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  // cFileName is a bare name without its folder, so the folder is put back in front for
  // DeleteFileA.
  std::string dir = path.substr(0, path.find_last_of('\\') + 1);
  do DeleteFileA((dir + found.cFileName).c_str());
  while (FindNextFileA(search, &found));
  FindClose(search);
}

Settings defaultSettingsRecord() {
  Settings record;
  // Clears the fields not named below and the padding too, so that equal records give equal bytes
  // in the file.
  std::memset(&record, 0, sizeof(record));
  record.recordTag = 1;
  record.showKeyHelp = 1;
  record.tunnel = 1;
  record.clouds = 1;
  record.alwaysOnTop = 1;
  record.displayMode = 3;
  record.antiAlias = 1;
  record.amplitude = 4;
  record.dataSkip = 4;
  record.spareWord = 20;
  record.dataBlend = 4;
  record.windowX = 50;
  record.windowY = 50;
  record.windowWidth = 300;
  record.windowHeight = 240;
  return record;
}

// ---------------------------------------------------------------- the player's window

namespace {
const char kPlayerClass[] = "CorvelleTestPlayer";
}

PlayerWindow::PlayerWindow() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kPlayerClass;
  RegisterClassA(&windowClass);  // fails harmlessly when a second player registers it again
  // Hidden, so it can overlap nothing that a test reads back.
  window_ = CreateWindowExA(0, kPlayerClass, "Corvelle test player", WS_OVERLAPPEDWINDOW, 1200, 900, 200,
                            150, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // Set only after creation, so messages sent while the window is being created find a null
  // pointer and go to the default procedure.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

PlayerWindow::~PlayerWindow() {
  // Windows destroys a window only from the thread that created it. The members still exist here,
  // so messages sent during destruction can use them.
  if (window_) DestroyWindow(window_);
  pump();
}

// Records key messages; everything else goes to the default procedure.
LRESULT CALLBACK PlayerWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<PlayerWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // Key messages end here. Passing them on would let the default procedure act on system keys, for
  // example close the window on Alt+F4.
  if (self && message >= WM_KEYFIRST && message <= WM_KEYLAST) {
    self->received_.push_back({message, wParam, lParam});
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Leaves no trace of a WM_QUIT; a test that has to know about one must use PlayerWindow::pump
// instead.
void dispatchThreadMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void PlayerWindow::pump() {
  MSG message;
  // The null window takes messages for each window of this thread, the output window included, and
  // not just this one.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quitSeen_ = true;
      continue;
    }
    DispatchMessageA(&message);  // untranslated: only what was posted is recorded
  }
}

// ---------------------------------------------------------------- dialogs and boxes

DialogWatcher::DialogWatcher(std::vector<std::string> captions) : captions_(std::move(captions)) {
  // The lock must be ready before the thread starts, as the first scan may already need it.
  InitializeCriticalSection(&lock_);
  thread_ = CreateThread(nullptr, 0, run, this, 0, nullptr);
}

DialogWatcher::~DialogWatcher() {
  // The order matters: ask the thread to stop, wait until its current pass is over, and only then
  // delete the lock it may be using.
  InterlockedExchange(&stop_, 1);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  DeleteCriticalSection(&lock_);
}

std::vector<SeenDialog> DialogWatcher::seen() {
  EnterCriticalSection(&lock_);
  // Copied under the lock, so the caller can read the list while the watcher goes on adding to its
  // own.
  std::vector<SeenDialog> copy = seen_;
  LeaveCriticalSection(&lock_);
  return copy;
}

DWORD WINAPI DialogWatcher::run(void* self) {
  auto* watcher = static_cast<DialogWatcher*>(self);
  // Exchanging 0 for 0 changes nothing; it is an atomic read of the flag.
  while (InterlockedCompareExchange(&watcher->stop_, 0, 0) == 0) {
    watcher->scan();
    Sleep(20);
  }
  return 0;
}

namespace {
struct ScanState {
  std::vector<HWND> found;
};
BOOL CALLBACK collectDialogs(HWND window, LPARAM param) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char className[64] = {};
  GetClassNameA(window, className, sizeof(className));
  // Other processes have dialogs of this class too. A dialog not visible yet is left for a later
  // pass.
  if (process == GetCurrentProcessId() && std::strcmp(className, "#32770") == 0 && IsWindowVisible(window))
    reinterpret_cast<ScanState*>(param)->found.push_back(window);
  // Goes on to the end, so one pass collects each dialog that is open.
  return TRUE;
}
}  // namespace

void DialogWatcher::scan() {
  ScanState state;
  EnumWindows(collectDialogs, reinterpret_cast<LPARAM>(&state));
  for (HWND dialog : state.found) {
    bool known = false;
    // A dialog can still be there on the next pass while it closes; this keeps it from being noted
    // twice.
    for (HWND done : handled_) known = known || done == dialog;
    if (known) continue;
    char caption[256] = {};
    GetWindowTextA(dialog, caption, sizeof(caption));
    bool wanted = false;
    for (const std::string& c : captions_) wanted = wanted || c == caption;
    // Not added to handled_, so its caption is read again on the next pass, in case it is set
    // late.
    if (!wanted) continue;
    handled_.push_back(dialog);
    char text[512] = {};
    GetDlgItemTextA(dialog, 0xFFFF, text, sizeof(text));
    // Owner and output window are looked up now, while the dialog is still open and holds up its
    // caller.
    SeenDialog dialogSeen{caption, text, GetWindow(dialog, GW_OWNER), findOutputWindow() != nullptr};
    EnterCriticalSection(&lock_);
    seen_.push_back(dialogSeen);
    LeaveCriticalSection(&lock_);
    // Posted after the dialog is noted, so once the modal call returns, seen() already includes
    // it. Posting does not wait; the dialog's own message loop handles it like a click on OK.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
}

// ---------------------------------------------------------------- running the plug-in

Settings quietSettingsRecord() {
  Settings record = defaultSettingsRecord();
  record.showKeyHelp = 0;
  return record;
}

Settings landscapeOnly() {
  Settings record = quietSettingsRecord();
  record.tunnel = 0;
  record.clouds = 0;
  return record;
}

Settings awayFromTheDialog() {
  Settings record = quietSettingsRecord();
  record.windowX = 700;
  record.windowY = 20;
  return record;
}

namespace {
BOOL CALLBACK findOwnOutputWindow(HWND window, LPARAM param) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char className[32] = {};
  GetClassNameA(window, className, sizeof(className));
  // TRUE moves on to the next window; the FALSE below stops at the first match.
  if (process != GetCurrentProcessId() || std::strcmp(className, "Corvelle") != 0) return TRUE;
  *reinterpret_cast<HWND*>(param) = window;
  return FALSE;
}
}  // namespace

// Only this process's windows: a window left by another process does not count.
HWND findOutputWindow() {
  HWND found = nullptr;
  // EnumWindows also returns FALSE when the callback stops it early, so found alone tells the
  // outcome.
  EnumWindows(findOwnOutputWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool outputClassRegistered(HINSTANCE instance) {
  WNDCLASSEXA found = {};
  found.cbSize = sizeof(found);
  return GetClassInfoExA(instance, "Corvelle", &found) != 0;
}

std::vector<unsigned int> copyPixels(HDC source, int width, int height) {
  std::vector<unsigned int> pixels;
  // A bitmap needs a real size; an empty area, as of a minimised window, ends here.
  if (width <= 0 || height <= 0) return pixels;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memoryDc = CreateCompatibleDC(source);
  // The section's memory can be read directly through bits until the bitmap is deleted. At 32 bits
  // a row needs no padding, so the pixels are width * height consecutive values.
  HBITMAP section = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memoryDc, section);
  BitBlt(memoryDc, 0, 0, width, height, source, 0, 0, SRCCOPY);
  // GDI may hold drawing calls back in a batch; without the flush the memory could be read before
  // BitBlt has run.
  GdiFlush();
  const unsigned int* first = static_cast<const unsigned int*>(bits);
  pixels.assign(first, first + static_cast<size_t>(width) * height);
  // The top byte carries no colour here. Clearing it turns 0xFF102030 into 0x00102030, so equal
  // colours compare equal.
  for (unsigned int& pixel : pixels) pixel &= 0x00FFFFFF;
  // A bitmap cannot be deleted while it is selected, so the old one goes back first.
  SelectObject(memoryDc, old);
  DeleteObject(section);
  DeleteDC(memoryDc);
  return pixels;
}

ClientPicture captureClient(HWND window) {
  ClientPicture picture;
  RECT client;
  GetClientRect(window, &client);
  picture.width = client.right;
  picture.height = client.bottom;
  HDC windowDc = GetDC(window);
  picture.pixels = copyPixels(windowDc, picture.width, picture.height);
  ReleaseDC(window, windowDc);
  return picture;
}

int colourDistance(unsigned int pixel, int r, int g, int b) {
  // For 0x00102030 against 16, 40, 40 the channel distances are 0, 8 and 8, so the result is 8,
  // just within kColourTolerance.
  int d = std::abs(redOf(pixel) - r);
  d = std::max(d, std::abs(greenOf(pixel) - g));
  return std::max(d, std::abs(blueOf(pixel) - b));
}

Settings settingsRecordOf(const std::vector<unsigned char>& bytes) {
  Settings record;
  std::memset(&record, 0, sizeof(record));
  // Bytes beyond the record are ignored; with too few, nothing is copied and not even a partial
  // record shows.
  if (bytes.size() >= sizeof(Settings)) std::memcpy(&record, bytes.data(), sizeof(Settings));
  return record;
}

Settings settingsFromFile() { return settingsRecordOf(readSettingsFile()); }

void savePicture(const ClientPicture& picture, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15, and (15 + 3) & ~3 gives 16.
  const int rowBytes = (picture.width * 3 + 3) & ~3;
  BITMAPFILEHEADER header = {};
  BITMAPINFOHEADER info = {};
  header.bfType = 0x4D42;
  // At 24 bits there is no palette, so the pixels follow the two headers directly.
  header.bfOffBits = sizeof(header) + sizeof(info);
  header.bfSize = header.bfOffBits + rowBytes * picture.height;
  info.biSize = sizeof(info);
  info.biWidth = picture.width;
  info.biHeight = picture.height;  // bottom row first
  info.biPlanes = 1;
  info.biBitCount = 24;
  std::fwrite(&header, sizeof(header), 1, file);
  std::fwrite(&info, sizeof(info), 1, file);
  // One buffer serves each row; its padding bytes stay 0 because only pixel bytes are overwritten.
  std::vector<unsigned char> row(rowBytes, 0);
  // Backwards, since a positive biHeight means the bottom row is stored first, while the picture
  // has its top row first.
  for (int y = picture.height - 1; y >= 0; --y) {
    for (int x = 0; x < picture.width; ++x) {
      const unsigned int pixel = picture.at(x, y);
      // BMP stores each pixel as blue, green, red.
      row[x * 3] = blueOf(pixel);
      row[x * 3 + 1] = greenOf(pixel);
      row[x * 3 + 2] = redOf(pixel);
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  std::fclose(file);
}
