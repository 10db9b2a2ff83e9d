// The plug-ins' files as Audacious loads them (dlopen, then the object
// aud_plugin_instance): their header, and the preferences page, which must
// be the library's settings table but for the plug-in window's settings.
#include <dlfcn.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <corvelle/corvelle.h>
#include <libaudcore/plugin.h>
#include <libaudcore/preferences.h>

namespace {

// One run of the fixture: each TEST_P below is carried out once for each entry of kCases, and
// reads its entry through GetParam().
struct Case {
  const char* file;  // in CORVELLE_AUDACIOUS_DIR
  int flags;         // the toolkit the plug-in needs
  bool qtWidget;     // the view it makes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// failures then show the file name instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.file; }

const Case kCases[] = {
    {"corvelle.so", PluginQtOnly, true},
    {"corvelle-gtk.so", PluginGLibOnly, false},
};

// The settings of the Winamp plug-in's own window, which a view inside Audacious has not.
const std::set<std::string> kLeftOut = {"show-key-help", "always-on-top", "full-screen-640", "full-screen-desktop",
                                        "window-x", "window-y", "window-width", "window-height"};

class PluginHeader : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const std::string path = std::string(CORVELLE_AUDACIOUS_DIR) + "/" + GetParam().file;
    // RTLD_NOW resolves undefined functions at once, so a missing one fails here with a dlerror()
    // text and not at a later call. RTLD_LOCAL keeps the plug-in's symbols from serving objects
    // loaded after it.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror() << " (built by the target corvelle_audacious; the GTK plug-in needs "
                                               "the Debian package libgtk2.0-dev)";
    // The object lies inside the loaded library, so plugin_ and all reached through it may be used
    // only until TearDown closes the handle.
    plugin_ = static_cast<const Plugin*>(dlsym(handle_, "aud_plugin_instance"));
    ASSERT_NE(plugin_, nullptr) << "no aud_plugin_instance in " << path;
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so the handle can still be
    // null here.
    if (handle_) dlclose(handle_);
  }
  void* handle_ = nullptr;
  const Plugin* plugin_ = nullptr;
};

TEST_P(PluginHeader, IsAMultiChannelVisualizationForItsToolkit) {
  EXPECT_EQ(plugin_->magic, _AUD_PLUGIN_MAGIC);
  EXPECT_EQ(plugin_->version, _AUD_PLUGIN_VERSION);
  EXPECT_EQ(plugin_->type, PluginType::Vis);
  EXPECT_STREQ(plugin_->info.name, "Corvelle");
  EXPECT_EQ(plugin_->info.flags, GetParam().flags);
  const auto* vis = static_cast<const VisPlugin*>(plugin_);
  EXPECT_EQ(vis->type_mask, Visualizer::MultiPCM);
  // Only the plug-in's own object is exported: the library and the C++ runtime stay inside.
  EXPECT_EQ(dlsym(handle_, "corvelle_create"), nullptr);
}

TEST_P(PluginHeader, PreferencesAreTheSettingsTable) {
  const PluginPreferences* page = plugin_->info.prefs;
  ASSERT_NE(page, nullptr);
  // Index of the next widget to check. It moves on only for settings that are not left out, so the
  // page must keep the table's order: were setting 0 left out, setting 1 would be held against
  // widget 1.
  int widget = 0;
  ASSERT_GT(page->widgets.len, 0);
  EXPECT_EQ(page->widgets.data[widget++].type, PreferencesWidget::Label);  // the title
  for (int s = 0; s < CORVELLE_SETTING_COUNT; ++s) {
    corvelle_setting_info info;
    ASSERT_EQ(corvelle_setting_describe(static_cast<corvelle_setting>(s), &info), CORVELLE_OK);
    if (kLeftOut.count(info.name)) continue;
    SCOPED_TRACE(info.name);
    // Fatal, so that a page with too few widgets ends the test before the index runs past the
    // array.
    ASSERT_LT(widget, page->widgets.len);
    const PreferencesWidget& w = page->widgets.data[widget++];
    EXPECT_STREQ(w.label, info.description);
    EXPECT_STREQ(w.cfg.section, "corvelle");
    EXPECT_STREQ(w.cfg.name, info.name);
    EXPECT_NE(w.cfg.callback, nullptr);
    switch (info.kind) {
      case CORVELLE_KIND_FLAG:
        EXPECT_EQ(w.type, PreferencesWidget::CheckButton);
        EXPECT_EQ(w.cfg.type, WidgetConfig::Bool);
        break;
      case CORVELLE_KIND_INTEGER:
        EXPECT_EQ(w.type, PreferencesWidget::SpinButton);
        EXPECT_EQ(w.cfg.type, WidgetConfig::Int);
        EXPECT_EQ(w.data.spin_btn.min, info.minimum);
        EXPECT_EQ(w.data.spin_btn.max, info.maximum);
        EXPECT_EQ(w.data.spin_btn.step, 1.0);
        break;
      case CORVELLE_KIND_CHOICE: {
        EXPECT_EQ(w.type, PreferencesWidget::ComboBox);
        EXPECT_EQ(w.cfg.type, WidgetConfig::Int);
        const ArrayRef<ComboItem>& items = w.data.combo.elems;
        // Both ends of the range count: 0 to 2 needs 3 items. Fatal, as the loop below indexes by
        // this range.
        ASSERT_EQ(items.len, info.maximum - info.minimum + 1);
        for (int v = info.minimum; v <= info.maximum; ++v) {
          // Labels are indexed from 0 but values from the minimum: with minimum 1, value 3 is at
          // index 2, while num holds 3 itself.
          EXPECT_STREQ(items.data[v - info.minimum].label, info.choices[v - info.minimum]);
          EXPECT_EQ(items.data[v - info.minimum].num, v);
        }
        break;
      }
    }
  }
  // Then the keys' help, and nothing else.
  ASSERT_EQ(widget + 1, page->widgets.len);
  EXPECT_EQ(page->widgets.data[widget].type, PreferencesWidget::Label);
  EXPECT_NE(std::strstr(page->widgets.data[widget].label, "Esc"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Audacious, PluginHeader, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test name suffixes must be unique and free of dots and hyphens, so
                           // the file name cannot serve; another case with the same qtWidget would
                           // need a different naming.
                           return std::string(info.param.qtWidget ? "Qt" : "Gtk");
                         });

}  // namespace
