// Which settings are the plug-in's own window's: exactly its start pages,
// its stacking, its full-screen modes, its place and its size; none of the
// picture's, and no value that is no setting. The front ends leave these
// out of their settings by this call.
#include <gtest/gtest.h>

#include <set>

#include "corvelle/corvelle.h"

namespace {

struct Case {
  corvelle_setting setting;
  const char* name;
  int window;
};

// Every setting of the table, each once.
const Case kSettings[] = {
    {CORVELLE_SETTING_DISPLAY_MODE, "display-mode", 0},
    {CORVELLE_SETTING_AMPLITUDE, "amplitude", 0},
    {CORVELLE_SETTING_DATA_SKIP, "data-skip", 0},
    {CORVELLE_SETTING_DATA_BLEND, "data-blend", 0},
    {CORVELLE_SETTING_TUNNEL, "tunnel", 0},
    {CORVELLE_SETTING_CLOUDS, "clouds", 0},
    {CORVELLE_SETTING_SPIN_X, "spin-x", 0},
    {CORVELLE_SETTING_SPIN_Y, "spin-y", 0},
    {CORVELLE_SETTING_SPIN_Z, "spin-z", 0},
    {CORVELLE_SETTING_ANTI_ALIAS, "anti-alias", 0},
    {CORVELLE_SETTING_SHOW_KEY_HELP, "show-key-help", 1},
    {CORVELLE_SETTING_ALWAYS_ON_TOP, "always-on-top", 1},
    {CORVELLE_SETTING_FULL_SCREEN_640, "full-screen-640", 1},
    {CORVELLE_SETTING_FULL_SCREEN_DESKTOP, "full-screen-desktop", 1},
    {CORVELLE_SETTING_WINDOW_X, "window-x", 1},
    {CORVELLE_SETTING_WINDOW_Y, "window-y", 1},
    {CORVELLE_SETTING_WINDOW_WIDTH, "window-width", 1},
    {CORVELLE_SETTING_WINDOW_HEIGHT, "window-height", 1},
};

TEST(LibrarySettings, ExactlyThePluginWindowsSettingsAreWindowSettings) {
  std::set<int> seen;
  for (const Case& c : kSettings) {
    SCOPED_TRACE(c.name);
    corvelle_setting_info info;
    ASSERT_EQ(corvelle_setting_describe(c.setting, &info), CORVELLE_OK);
    EXPECT_STREQ(info.name, c.name);
    EXPECT_EQ(corvelle_setting_is_window(c.setting), c.window);
    seen.insert(c.setting);
  }
  // A setting added to the table is placed here too.
  EXPECT_EQ(seen.size(), static_cast<size_t>(CORVELLE_SETTING_COUNT));
}

// Values of the enum's range that are no setting (C++ holds no other value
// in a corvelle_setting; the C test gives the library -1, 99 and INT_MIN).
TEST(LibrarySettings, AValueThatIsNoSettingIsNoWindowSetting) {
  for (int value : {static_cast<int>(CORVELLE_SETTING_COUNT), CORVELLE_SETTING_COUNT + 1, 31}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(corvelle_setting_is_window(static_cast<corvelle_setting>(value)), 0);
  }
}

}  // namespace
