// settings.cpp: the plug-in's settings in Audacious's configuration and
// its preferences page, both made at load time from libcorvelle's settings
// table: each setting is a key of the section "corvelle" named as the table
// names it ("display-mode", "amplitude", ...), a flag as Audacious's
// TRUE/FALSE, a number as a number; the page has a check box for a flag, a
// spin box with the table's range for a number, a list of the table's
// names for a choice, each labelled with the table's description. The
// settings of the plug-in's own window (its place, size, full screen,
// start pages: corvelle_setting_is_window) have no meaning in a view inside
// Audacious and are left out.
#include <string>
#include <vector>

#include <libaudcore/hook.h>
#include <libaudcore/preferences.h>
#include <libaudcore/runtime.h>

#include "audacious/visual.h"

namespace visual {

// Its widgets are filled in when the plug-in is loaded (build, below).
PluginPreferences preferencesPage{{}, nullptr, nullptr, nullptr};

namespace {

// The table's settings the plug-in keeps, in the table's order; filled once at load.
std::vector<corvelle_setting_info>& kept() {
  static std::vector<corvelle_setting_info> infos;
  return infos;
}

// What the page and the defaults are made of; kept for the plug-in's life
// (Audacious holds pointers into them).
std::vector<std::string> defaultTexts;
std::vector<const char*> defaultEntries;  // name, value, ..., null
std::vector<std::vector<ComboItem>> choiceItems;
std::vector<PreferencesWidget> widgets;

void settingChanged() { applySettings(); }

// The page's widget of one setting.
PreferencesWidget widgetOf(const corvelle_setting_info& info, int choiceIndex) {
  if (info.kind == CORVELLE_KIND_FLAG)
    return WidgetCheck(info.description, WidgetBool(kConfigSection, info.name, settingChanged, kSettingsHook));
  const WidgetConfig config = WidgetInt(kConfigSection, info.name, settingChanged, kSettingsHook);
  if (info.kind == CORVELLE_KIND_CHOICE) {
    const auto& items = choiceItems[static_cast<size_t>(choiceIndex)];
    return WidgetCombo(info.description, config, {{items.data(), static_cast<int>(items.size())}});
  }
  return WidgetSpin(info.description, config, {double(info.minimum), double(info.maximum), 1.0, nullptr});
}

// The kept settings, their defaults and the page, from the table.
void build() {
  for (int s = 0; s < CORVELLE_SETTING_COUNT; ++s) {
    corvelle_setting_info info;
    if (corvelle_setting_describe(static_cast<corvelle_setting>(s), &info) != CORVELLE_OK) continue;
    if (!corvelle_setting_is_window(info.setting)) kept().push_back(info);
  }
  defaultTexts.reserve(kept().size());
  for (const corvelle_setting_info& info : kept()) {
    if (info.kind == CORVELLE_KIND_FLAG) defaultTexts.push_back(info.default_value ? "TRUE" : "FALSE");
    else defaultTexts.push_back(std::to_string(info.default_value));
    defaultEntries.push_back(info.name);
    defaultEntries.push_back(defaultTexts.back().c_str());
    if (info.kind == CORVELLE_KIND_CHOICE) {
      std::vector<ComboItem> items;
      for (int v = info.minimum; v <= info.maximum; ++v) items.emplace_back(info.choices[v - info.minimum], v);
      choiceItems.push_back(std::move(items));
    }
  }
  defaultEntries.push_back(nullptr);
  int choiceIndex = 0;
  widgets.push_back(WidgetLabel("<b>Corvelle</b>"));
  for (const corvelle_setting_info& info : kept()) {
    widgets.push_back(widgetOf(info, choiceIndex));
    if (info.kind == CORVELLE_KIND_CHOICE) ++choiceIndex;
  }
  widgets.push_back(WidgetLabel(
      "Keys when the picture has the focus: 1-4 colours, 5 random colours, 6 oscilloscope, 7 tunnel, "
      "8 clouds, arrows, M and N steer, A and Q climb and descend, E W R spin, O and P colour cycling, "
      "keypad + and - amplitude, Space camera back, Esc closes the visualization."));
  preferencesPage.widgets = {widgets.data(), static_cast<int>(widgets.size())};
}

// Built when the plug-in is loaded, before Audacious looks at its header.
[[maybe_unused]] const bool built = (build(), true);

// The configuration's value of one setting.
int32_t configured(const corvelle_setting_info& info) {
  if (info.kind == CORVELLE_KIND_FLAG) return aud_get_bool(kConfigSection, info.name) ? 1 : 0;
  return aud_get_int(kConfigSection, info.name);
}

}  // namespace

void setConfigDefaults() { aud_config_set_defaults(kConfigSection, defaultEntries.data()); }

void applySettings() {
  corvelle_instance* vis = instance();
  if (!vis) return;
  for (const corvelle_setting_info& info : kept()) {
    const int32_t value = configured(info);
    if (corvelle_set(vis, info.setting, value) == CORVELLE_OK) continue;
    const std::string why = corvelle_last_error();
    int32_t kept = 0;
    corvelle_get(vis, info.setting, &kept);
    AUDWARN("corvelle: the configuration's %s = %d is refused (%s); it stays %d\n", info.name, value, why.c_str(),
            kept);
  }
}

// Writes the instance's settings that differ from the configuration into
// it (keys change spins and the amplitude), and tells the page.
void keepSettings() {
  corvelle_instance* vis = instance();
  if (!vis) return;
  bool changed = false;
  for (const corvelle_setting_info& info : kept()) {
    int32_t value = 0;
    if (corvelle_get(vis, info.setting, &value) != CORVELLE_OK || value == configured(info)) continue;
    if (info.kind == CORVELLE_KIND_FLAG) aud_set_bool(kConfigSection, info.name, value != 0);
    else aud_set_int(kConfigSection, info.name, value);
    changed = true;
  }
  if (changed) hook_call(kSettingsHook, nullptr);
}


}  // namespace visual
