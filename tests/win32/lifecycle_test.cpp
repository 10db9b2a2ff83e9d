// Init and Quit driven as the player drives them: the output window's class,
// title, owner, styles, place and size; full screen; failures and retries.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/win32/output_fixture.h"

namespace {

// The outer rectangle and the client size of a window.
struct Geometry {
  // In screen coordinates, borders and title bar included.
  RECT outer;
  // The left and top of a client rectangle are 0, so right and bottom are its width and height.
  RECT client;
};
// Needs a live window: the rectangles start out unset and are filled only when the two calls
// succeed.
Geometry geometryOf(HWND window) {
  Geometry g;
  GetWindowRect(window, &g.outer);
  GetClientRect(window, &g.client);
  return g;
}

// The cursor's display count, read without changing it.
int cursorCount() {
  // ShowCursor returns the count after its change. From 0 the first call gives 1, the second
  // brings the count back to 0, and 1 - 1 reports the 0 there was before.
  int count = ShowCursor(TRUE);
  ShowCursor(FALSE);
  return count - 1;
}

// The rendering context current on this thread, from the system's opengl32.
HGLRC currentGlContext() {
  // LoadLibraryA adds a reference to the opengl32 already in the process, if there is one, so this
  // asks the same copy that made the context. FreeLibrary gives back just that reference.
  HMODULE gl = LoadLibraryA("opengl32.dll");
  auto current = reinterpret_cast<HGLRC(WINAPI*)()>(GetProcAddress(gl, "wglGetCurrentContext"));
  HGLRC context = current ? current() : nullptr;
  FreeLibrary(gl);
  return context;
}

}  // namespace

// One stored window setup; the test expects to find it again both on the screen and in the
// settings file.
struct WindowedCase {
  // Becomes part of the test's name, so it must be unique within the suite and made of letters,
  // digits and underscores.
  const char* name;
  uint8_t alwaysOnTop;
  int32_t x, y, width, height;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WindowedCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const WindowedCase& c, std::ostream* out) { *out << c.name; }

// OutputRun is already a Test, so only the parameter interface is added. TestWithParam would bring
// in a second Test base.
class WindowedOutput : public OutputRun, public ::testing::WithParamInterface<WindowedCase> {};

TEST_P(WindowedOutput, OpensAtTheStoredPlaceWithTheStoredClientSize) {
  const WindowedCase& c = GetParam();
  Settings record = quietSettingsRecord();
  record.alwaysOnTop = c.alwaysOnTop;
  record.windowX = c.x;
  record.windowY = c.y;
  record.windowWidth = c.width;
  record.windowHeight = c.height;
  // Everything below needs an open window, so a failed Init ends the test here.
  ASSERT_EQ(init(record), 0);

  HWND window = findOutputWindow();
  ASSERT_NE(window, nullptr);
  char text[64] = {};
  GetClassNameA(window, text, sizeof(text));
  EXPECT_STREQ(text, "Corvelle");
  GetWindowTextA(window, text, sizeof(text));
  EXPECT_STREQ(text, "Corvelle Landscape");
  EXPECT_EQ(GetWindow(window, GW_OWNER), player.handle());
  EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE)), plugin.library);
  // GWL_USERDATA holds a 32-bit LONG, and a module pointer fits one only in a 32-bit build.
  EXPECT_EQ(GetWindowLongA(window, GWL_USERDATA), reinterpret_cast<LONG>(module()));
  EXPECT_TRUE(IsWindowVisible(window));

  // The class, registered under the plug-in's instance.
  WNDCLASSEXA windowClass = {};
  // GetClassInfoExA refuses a structure whose cbSize is not set.
  windowClass.cbSize = sizeof(windowClass);
  ASSERT_TRUE(GetClassInfoExA(plugin.library, "Corvelle", &windowClass));
  EXPECT_EQ(windowClass.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(windowClass.cbClsExtra, 0);
  EXPECT_EQ(windowClass.cbWndExtra, 0);
  EXPECT_EQ(windowClass.hbrBackground, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // Stock icons and cursors are shared: loading one again returns the same handle, so comparing
  // handles is enough.
  EXPECT_EQ(windowClass.hIcon, LoadIconA(nullptr, IDI_APPLICATION));
  EXPECT_EQ(windowClass.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(windowClass.lpszMenuName, nullptr);

  const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  // Visibility was checked above, so its bit is masked out. The rest is compared as a whole: one
  // style bit more or less fails.
  EXPECT_EQ(style & ~WS_VISIBLE, 0x06CF0000u);
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
  EXPECT_TRUE(exStyle & WS_EX_TOOLWINDOW);
  // The two bits are opposites. With alwaysOnTop 1 the window must be topmost and not an app
  // window; with 0 it must be an app window and not topmost.
  EXPECT_EQ((exStyle & WS_EX_TOPMOST) != 0, c.alwaysOnTop != 0);
  EXPECT_EQ((exStyle & WS_EX_APPWINDOW) != 0, c.alwaysOnTop == 0);

  // The stored place is the outer window's, the stored size the client area's.
  Geometry g = geometryOf(window);
  EXPECT_EQ(g.outer.left, c.x);
  EXPECT_EQ(g.outer.top, c.y);
  EXPECT_EQ(g.client.right, c.width);
  EXPECT_EQ(g.client.bottom, c.height);
  // Creating the window stores what it found: the same geometry again.
  Settings stored = settingsFromFile();
  EXPECT_EQ(stored.windowX, c.x);
  EXPECT_EQ(stored.windowY, c.y);
  EXPECT_EQ(stored.windowWidth, c.width);
  EXPECT_EQ(stored.windowHeight, c.height);
}

// Each case gets a fresh fixture and so a newly loaded DLL; nothing in the DLL's memory carries
// over from one case to the next.
INSTANTIATE_TEST_SUITE_P(Lifecycle, WindowedOutput,
                         ::testing::Values(WindowedCase{"TopmostDefaults", 1, 50, 50, 300, 240},
                                           WindowedCase{"NotTopmost", 0, 420, 130, 256, 192}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputRun, InformationDialogsComeFirstOwnedByThePlayer) {
  Settings record = quietSettingsRecord();
  record.showKeyHelp = 1;
  {
    // Has to exist before init: the boxes are modal and hold the test thread inside Init until the
    // watcher's thread answers them.
    DialogWatcher watcher({"Welcome", "Oh yeah :)"});
    ASSERT_EQ(init(record), 0);
    std::vector<SeenDialog> seen = watcher.seen();
    // An assertion, because the indexing below needs both entries. Their order is the order in
    // which the watcher found them.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Welcome");
    EXPECT_EQ(seen[1].caption, "Oh yeah :)");
    for (const SeenDialog& dialog : seen) {
      EXPECT_EQ(dialog.owner, player.handle()) << dialog.caption;
      // The watcher looked for the output window when it found the dialog and before it closed it,
      // so this tells the order of events inside Init.
      EXPECT_FALSE(dialog.outputWindowExisted) << dialog.caption << " shows before the window opens";
    }
  }
  EXPECT_TRUE(IsWindowVisible(findOutputWindow()));
}

TEST_F(OutputRun, WindowTitleIsTheDescriptionInTheModule) {
  // Changed after SetUp has loaded the module and before Init creates the window, so the title can
  // only match if Init reads the field.
  module()->description = "Another title";
  ASSERT_EQ(init(quietSettingsRecord()), 0);
  char title[64] = {};
  GetWindowTextA(findOutputWindow(), title, sizeof(title));
  EXPECT_STREQ(title, "Another title");
}

struct FullScreenCase {
  const char* name;
  // Both may be set; the case with both expects the desktop size.
  uint8_t fullScreen640, fullScreenDesktop;
  bool desktopSize;  // else 640 by 480
};

void PrintTo(const FullScreenCase& c, std::ostream* out) { *out << c.name; }

class FullScreenOutput : public OutputRun, public ::testing::WithParamInterface<FullScreenCase> {};

TEST_P(FullScreenOutput, CoversTheScreenWithABorderlessPopup) {
  const FullScreenCase& c = GetParam();
  // Measured before Init, which may change the display mode. The same values are compared again
  // after Quit to show that the desktop is back.
  const int desktopWidth = GetSystemMetrics(SM_CXSCREEN);
  const int desktopHeight = GetSystemMetrics(SM_CYSCREEN);
  Settings record = quietSettingsRecord();
  record.fullScreen640 = c.fullScreen640;
  record.fullScreenDesktop = c.fullScreenDesktop;
  const int before = cursorCount();
  ASSERT_EQ(init(record), 0);

  HWND window = findOutputWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & ~WS_VISIBLE, 0x86000000u);
  EXPECT_EQ(GetWindow(window, GW_OWNER), player.handle());
  Geometry g = geometryOf(window);
  // On a 1024 by 768 desktop the first case expects 640 by 480, the other two 1024 by 768.
  const int width = c.desktopSize ? desktopWidth : 640;
  const int height = c.desktopSize ? desktopHeight : 480;
  EXPECT_EQ(g.outer.left, 0);
  EXPECT_EQ(g.outer.top, 0);
  // Left and top are 0, so right and bottom equal the width and height.
  EXPECT_EQ(g.outer.right, width);
  EXPECT_EQ(g.outer.bottom, height);
  // The full-screen client size and place are what gets stored.
  Settings stored = settingsFromFile();
  EXPECT_EQ(stored.windowX, 0);
  EXPECT_EQ(stored.windowY, 0);
  EXPECT_EQ(stored.windowWidth, width);
  EXPECT_EQ(stored.windowHeight, height);
  // Windows shows the cursor while the count is 0 or more. Starting from 0, one hide gives -1; a
  // second hide would give -2 and fail here, as Quit would then have to undo two.
  EXPECT_EQ(cursorCount(), before - 1) << "the cursor is hidden";

  // Called here and not left to TearDown, so that its effects can be checked. It clears running,
  // so TearDown does not quit a second time.
  quit();
  EXPECT_EQ(cursorCount(), before) << "Quit shows the cursor again";
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), desktopWidth);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), desktopHeight);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, FullScreenOutput,
                         ::testing::Values(FullScreenCase{"At640x480", 1, 0, false},
                                           FullScreenCase{"AtDesktopSize", 0, 1, true},
                                           FullScreenCase{"BothFlagsDesktopWins", 1, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The starting values are chosen so that the keys leave traces in both directions: spinX goes 0 to
// 1, spinY 0 to 1 to 0, spinZ 1 to 0, and amplitude 4 to 5 to 6 to 5.
TEST_F(OutputRun, QuitDestroysUnregistersAndSavesWhatTheKeysChanged) {
  Settings record = quietSettingsRecord();
  record.spinX = 0;
  record.spinY = 0;
  record.spinZ = 1;
  record.amplitude = 4;
  ASSERT_EQ(init(record), 0);
  HWND window = findOutputWindow();
  // press uses SendMessageA, so the window procedure has handled the key when it returns; no
  // pumping is needed between keys.
  press('E');  // spinX on
  press('W');
  press('W');  // spinY on and off again
  press('R');  // spinZ off
  press(VK_ADD);
  press(VK_ADD);
  press(VK_SUBTRACT);  // amplitude 5
  player.pump();
  EXPECT_FALSE(player.quitSeen());
  EXPECT_EQ(settingsFromFile().amplitude, 4) << "keys change the record in memory only";
  // A current context belongs to one thread. This works because the fixture calls Init on the test
  // thread.
  EXPECT_NE(currentGlContext(), nullptr) << "the window's context is current on the Init thread";

  quit();
  EXPECT_EQ(currentGlContext(), nullptr) << "destroying the window released its rendering context";
  // The handle was taken before Quit, so this tests that very window and not merely that a search
  // finds none.
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(findOutputWindow(), nullptr);
  EXPECT_FALSE(outputClassRegistered(plugin.library));
  // WM_QUIT is seen only by a message loop, so quitSeen can change no earlier than this pump. The
  // same check before Quit was false.
  player.pump();
  EXPECT_TRUE(player.quitSeen()) << "the destroy message posts the quit request";
  Settings stored = settingsFromFile();
  EXPECT_EQ(stored.spinX, 1);
  EXPECT_EQ(stored.spinY, 0);
  EXPECT_EQ(stored.spinZ, 0);
  EXPECT_EQ(stored.amplitude, 5);
}

TEST_F(OutputRun, QuitThenInitReopensWhereTheWindowWasLeft) {
  ASSERT_EQ(init(quietSettingsRecord()), 0);
  HWND window = findOutputWindow();
  const Geometry opened = geometryOf(window);
  moveWindow(window, 333, 222);
  // SetWindowPos takes outer sizes, so the growth is added to the outer rectangle: an outer width
  // of 310 becomes 347. The client size follows from the frame and is measured next.
  resizeWindow(window, opened.outer.right - opened.outer.left + 37, opened.outer.bottom - opened.outer.top + 21);
  // Must be measured before Quit destroys the window.
  Geometry left = geometryOf(window);
  quit();
  removeSettingsFile();  // the record in memory carries over, not the file

  // Not init, which would write a settings file and hide whether the record in memory was used.
  ASSERT_EQ(initAgain(), 0);
  Geometry again = geometryOf(findOutputWindow());
  EXPECT_EQ(again.outer.left, 333);
  EXPECT_EQ(again.outer.top, 222);
  EXPECT_EQ(again.client.right, left.client.right);
  EXPECT_EQ(again.client.bottom, left.client.bottom);
  EXPECT_EQ(again.outer.right - again.outer.left, left.outer.right - left.outer.left);
}

TEST_F(OutputRun, ClassAlreadyRegisteredFailsWithABoxAndARetrySucceeds) {
  WNDCLASSEXA taken = {};
  taken.cbSize = sizeof(taken);
  taken.lpfnWndProc = DefWindowProcA;
  // Class names are kept per instance. Registered under the DLL's own instance, this one collides
  // with the plug-in's registration; under the test's instance it would not.
  taken.hInstance = plugin.library;
  taken.lpszClassName = "Corvelle";
  ASSERT_NE(RegisterClassExA(&taken), 0);
  {
    DialogWatcher watcher({"Error"});
    // A failed init leaves running false, so TearDown will not call Quit for an output that never
    // opened.
    EXPECT_EQ(init(quietSettingsRecord()), 1);
    std::vector<SeenDialog> seen = watcher.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Error registering window class");
    EXPECT_EQ(seen[0].owner, player.handle());
  }
  EXPECT_EQ(findOutputWindow(), nullptr);
  // Takes away the test's own registration, or the retry would meet the same collision. Windows
  // refuses this while a window of the class exists, which the check above rules out.
  ASSERT_TRUE(UnregisterClassA("Corvelle", plugin.library));
  EXPECT_EQ(initAgain(), 0);
  EXPECT_NE(findOutputWindow(), nullptr);
}

// ---------------------------------------------------------------- a pixel format that cannot be set

namespace {

// Global because a hook procedure gets no user pointer. Null while no hook is installed.
HHOOK creationHook = nullptr;

// Just before the output window's creation message, gives its device context
// a pixel format other than the one the plug-in will ask for, so that the
// plug-in's SetPixelFormat fails.
LRESULT CALLBACK presetPixelFormat(int code, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
  char className[32] = {};
  // The hook sees each message sent on this thread, those of message boxes included, so message
  // and class name are both checked. WH_CALLWNDPROC runs before the window procedure, so the
  // format is in place when the plug-in handles WM_CREATE.
  if (code == HC_ACTION && call->message == WM_CREATE && GetClassNameA(call->hwnd, className, sizeof(className)) &&
      std::strcmp(className, "Corvelle") == 0) {
    HDC dc = GetDC(call->hwnd);
    PIXELFORMATDESCRIPTOR wanted = {};
    wanted.nSize = sizeof(wanted);
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    wanted.cColorBits = 16;
    wanted.cDepthBits = 16;
    const int chosen = ChoosePixelFormat(dc, &wanted);
    PIXELFORMATDESCRIPTOR other = {};
    // DescribePixelFormat returns the highest format index, and indices start at 1, hence the loop
    // from 1 up to and including count.
    const int count = DescribePixelFormat(dc, 1, sizeof(other), &other);
    for (int format = 1; format <= count; ++format) {
      DescribePixelFormat(dc, format, sizeof(other), &other);
      // Passes over the format to be avoided and those that cannot draw OpenGL in a window.
      if (format == chosen || !(other.dwFlags & PFD_SUPPORT_OPENGL) || !(other.dwFlags & PFD_DRAW_TO_WINDOW))
        continue;
      // A window's pixel format can be set only once, so the first success settles it. A format
      // that is refused just leads to the next.
      if (SetPixelFormat(dc, format, &other)) break;
    }
    // The format stays with the window after the device context is released.
    ReleaseDC(call->hwnd, dc);
  }
  // Passed on in each case, so that other hooks still see the message.
  return CallNextHookEx(creationHook, code, wParam, lParam);
}

}  // namespace

class UnsettablePixelFormat : public OutputRun, public ::testing::WithParamInterface<bool> {};

TEST_P(UnsettablePixelFormat, InitReportsTheWindowAndUndoesItsSteps) {
  const bool fullScreen = GetParam();
  Settings record = quietSettingsRecord();
  // Full screen gives Init more to undo than a windowed start, such as the hidden cursor, so both
  // ways are run.
  record.fullScreen640 = fullScreen ? 1 : 0;
  const int cursorBefore = cursorCount();
  // Installed before init, since WM_CREATE arrives while the window is being created. The module
  // handle is null because the procedure is in this process and the hook covers this thread only.
  creationHook = SetWindowsHookExA(WH_CALLWNDPROC, presetPixelFormat, nullptr, GetCurrentThreadId());
  ASSERT_NE(creationHook, nullptr);
  {
    DialogWatcher watcher({"Error"});
    EXPECT_EQ(init(record), 1);
    std::vector<SeenDialog> seen = watcher.seen();
    // One failure gives two boxes, the inner one first. Both are captioned Error; the watcher
    // tells them apart by window handle.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "SetPixelFormat failed.");
    EXPECT_EQ(seen[1].text, "Error creating window");
    EXPECT_EQ(seen[1].owner, player.handle());
  }
  // Must come off before the retry, which would otherwise fail in the same way.
  UnhookWindowsHookEx(creationHook);
  creationHook = nullptr;
  EXPECT_EQ(findOutputWindow(), nullptr);
  EXPECT_FALSE(outputClassRegistered(plugin.library)) << "a failed Init unregisters its class";
  EXPECT_EQ(cursorCount(), cursorBefore) << "a failed Init shows the cursor again";
  // init has already pumped the queue after the failed Init, so a posted WM_QUIT would have been
  // noted by now.
  EXPECT_FALSE(player.quitSeen()) << "a window that was never made posts no quit request";

  // The player may try again, and the plug-in opens normally.
  ASSERT_EQ(initAgain(), 0);
  EXPECT_NE(findOutputWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lifecycle, UnsettablePixelFormat, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FullScreen" : "Windowed"; });
