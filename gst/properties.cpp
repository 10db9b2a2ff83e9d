// properties.cpp: the element's properties and its press-key action.
// The settings' properties are made from the library's settings table
// (names, ranges, defaults, descriptions); the scene's toggles that only
// keys switch (oscilloscope, colours, colour cycling) press those keys;
// `settings-file` loads a Corvelle.ini record and `keys` takes the key
// script of corvelle render --keys. A value refused is warned about on the
// bus and changes nothing.
#include "app/settings_file.h"
#include "gst/element.h"

namespace {

// Property ids: the settings' are kSettingBase + their constant.
enum : guint {
  kScopeProperty = 1,
  kColourSchemeProperty,
  kColourCyclingProperty,
  kSettingsFileProperty,
  kKeysProperty,
  kSettingBase = 100,
};

// The colour-scheme property's values, 1 to 5: the colour keys 1 to 5.
const GEnumValue kColourSchemes[] = {
    {1, "Earth (key 1)", "earth"},
    {2, "Hell (key 2)", "hell"},
    {3, "Asteroid (key 3)", "asteroid"},
    {4, "Plutonium (key 4)", "plutonium"},
    {5, "Random colours (key 5)", "random"},
    {0, nullptr, nullptr},
};
static_assert(CORVELLE_KEY_5 - CORVELLE_KEY_1 == 4, "the colour keys follow each other");

// A colour-scheme value's key, and a colour key's value.
int colourKey(int scheme) { return CORVELLE_KEY_1 + scheme - 1; }
int colourScheme(int key) { return key - CORVELLE_KEY_1 + 1; }

// The colour-scheme property's type.
GType colourSchemeType() {
  static GType type = 0;
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstCorvelleColours", kColourSchemes));
  return type;
}

// The display mode's names, from the table, as an enum type.
GType choiceType(const corvelle_setting_info& info) {
  static GType type = 0;
  if (g_once_init_enter(&type)) {
    const int count = info.maximum - info.minimum + 1;
    GEnumValue* values = g_new0(GEnumValue, count + 1);  // kept for the type's life
    for (int i = 0; i < count; ++i) {
      values[i].value = info.minimum + i;
      values[i].value_name = info.choices[i];
      values[i].value_nick = info.choices[i];
    }
    g_once_init_leave(&type, g_enum_register_static("GstCorvelleDisplayMode", values));
  }
  return type;
}

// The property of one setting of the table, with its range and default:
// GLib itself warns about a value out of range and leaves the property as
// it was, as for every element.
GParamSpec* settingSpec(const corvelle_setting_info& info) {
  const GParamFlags flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
  if (info.kind == CORVELLE_KIND_FLAG)
    return g_param_spec_boolean(info.name, info.name, info.description, info.default_value != 0, flags);
  if (info.kind == CORVELLE_KIND_CHOICE && info.choices != nullptr)
    return g_param_spec_enum(info.name, info.name, info.description, choiceType(info), info.default_value, flags);
  return g_param_spec_int(info.name, info.name, info.description, info.minimum, info.maximum, info.default_value,
                          flags);
}

// A setting's value as the property gives it.
int32_t settingValue(const GValue* value) {
  if (G_VALUE_HOLDS_BOOLEAN(value)) return g_value_get_boolean(value) ? 1 : 0;
  if (G_VALUE_HOLDS_ENUM(value)) return g_value_get_enum(value);
  return g_value_get_int(value);
}

// Sets a setting in the properties' record and in the running instance;
// refused (warned, unchanged) when the library refuses it.
void setSetting(GstCorvelle* self, corvelle_setting setting, int32_t value, const char* name) {
  g_mutex_lock(&self->lock);
  corvelle_status status = corvelle_set(self->config->settings, setting, value);
  if (status == CORVELLE_OK && self->run->engine != nullptr) corvelle_set(self->run->engine, setting, value);
  const std::string why = status == CORVELLE_OK ? "" : corvelle_last_error();
  g_mutex_unlock(&self->lock);
  if (status != CORVELLE_OK) warnRefused(self, std::string(name) + " kept: " + why);
}

// A setting's value now: the running instance's (keys change some), else the record's.
int32_t getSetting(GstCorvelle* self, corvelle_setting setting) {
  int32_t value = 0;
  g_mutex_lock(&self->lock);
  corvelle_get(self->run->engine != nullptr ? self->run->engine : self->config->settings, setting, &value);
  g_mutex_unlock(&self->lock);
  return value;
}

// Loads a Corvelle.ini into the properties' record (and the running
// instance), as corvelle render --settings takes one: a 56-byte record,
// else a warning and nothing changed (readSettingsFile's rule).
void loadSettingsFile(GstCorvelle* self, const char* path) {
  if (path == nullptr || *path == '\0') return;
  Settings record;
  std::string why;
  if (!readSettingsFile(path, &record, &why)) {
    warnRefused(self, "settings-file kept: " + why);
    return;
  }
  g_mutex_lock(&self->lock);
  corvelle_status status = corvelle_write_record(self->config->settings, &record, sizeof(record));
  if (status == CORVELLE_OK && self->run->engine != nullptr)
    corvelle_write_record(self->run->engine, &record, sizeof(record));
  if (status == CORVELLE_OK) self->config->settingsFile = path;
  why = status == CORVELLE_OK ? "" : corvelle_last_error();
  g_mutex_unlock(&self->lock);
  if (status != CORVELLE_OK) warnRefused(self, std::string("settings-file kept: ") + why);
}

// Takes a new key script; the running stream follows it from its next frame.
void setKeys(GstCorvelle* self, const char* text) {
  std::vector<ScriptedKey> keys;
  std::string error;
  const std::string script = text != nullptr ? text : "";
  if (!script.empty() && !parseKeyScript(script, &keys, &error)) {
    warnRefused(self, "keys kept: " + error);
    return;
  }
  g_mutex_lock(&self->lock);
  self->config->keysText = script;
  self->config->keys.swap(keys);
  self->run->keyWalk.restart();  // presses of frames gone are passed over
  g_mutex_unlock(&self->lock);
}

// The toggles' changes, one per property.
void setScope(SceneToggles* t, const GValue* v) { t->scope = g_value_get_boolean(v); }
void setColourScheme(SceneToggles* t, const GValue* v) { t->colourScheme = colourKey(g_value_get_enum(v)); }
void setColourCycling(SceneToggles* t, const GValue* v) { t->colourCycling = g_value_get_boolean(v); }

// Changes one of the scene's toggles: the wish for every run, and the keys
// that bring a running scene there (random colours: new ones each time).
void setToggles(GstCorvelle* self, void (*change)(SceneToggles*, const GValue*), const GValue* value) {
  g_mutex_lock(&self->lock);
  change(&self->config->toggles, value);
  if (self->run->engine != nullptr) {
    SceneToggles wanted = self->run->toggles;
    change(&wanted, value);
    std::vector<int> keys = togglesKeys(self->run->toggles, wanted);
    if (keys.empty() && wanted.colourScheme == CORVELLE_KEY_5 && change == setColourScheme) keys.push_back(CORVELLE_KEY_5);
    for (int key : keys) self->run->pendingKeys.push_back(key);
    self->run->toggles = wanted;
  }
  g_mutex_unlock(&self->lock);
}

// The toggles as the properties show them: the running scene's, else the wish.
SceneToggles currentToggles(GstCorvelle* self) {
  g_mutex_lock(&self->lock);
  const SceneToggles toggles = self->run->engine != nullptr ? self->run->toggles : self->config->toggles;
  g_mutex_unlock(&self->lock);
  return toggles;
}

// Sets a property.
void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  GstCorvelle* self = GST_CORVELLE(object);
  switch (id) {
    case kScopeProperty: setToggles(self, setScope, value); break;
    case kColourSchemeProperty: setToggles(self, setColourScheme, value); break;
    case kColourCyclingProperty: setToggles(self, setColourCycling, value); break;
    case kSettingsFileProperty: loadSettingsFile(self, g_value_get_string(value)); break;
    case kKeysProperty: setKeys(self, g_value_get_string(value)); break;
    default:
      if (id >= kSettingBase && id < kSettingBase + static_cast<guint>(CORVELLE_SETTING_COUNT))
        setSetting(self, static_cast<corvelle_setting>(id - kSettingBase), settingValue(value), spec->name);
      else
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

// Reads a property.
void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  GstCorvelle* self = GST_CORVELLE(object);
  switch (id) {
    case kScopeProperty: g_value_set_boolean(value, currentToggles(self).scope); break;
    case kColourSchemeProperty: g_value_set_enum(value, colourScheme(currentToggles(self).colourScheme)); break;
    case kColourCyclingProperty: g_value_set_boolean(value, currentToggles(self).colourCycling); break;
    case kSettingsFileProperty:
    case kKeysProperty:
      g_mutex_lock(&self->lock);
      g_value_set_string(value, id == kKeysProperty ? self->config->keysText.c_str()
                                                    : self->config->settingsFile.c_str());
      g_mutex_unlock(&self->lock);
      break;
    default:
      if (id >= kSettingBase && id < kSettingBase + static_cast<guint>(CORVELLE_SETTING_COUNT)) {
        const int32_t v = getSetting(self, static_cast<corvelle_setting>(id - kSettingBase));
        if (G_VALUE_HOLDS_BOOLEAN(value))
          g_value_set_boolean(value, v != 0);
        else if (G_VALUE_HOLDS_ENUM(value))
          g_value_set_enum(value, v);
        else
          g_value_set_int(value, v);
      } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      }
  }
}

// press-key: queues a key (a name as the key script spells it) for the
// next frame; false, with a warning, for a key the script does not know.
gboolean pressKeyAction(GstCorvelle* self, const gchar* name) {
  const int key = name != nullptr ? virtualKeyFromName(name) : 0;
  if (key == 0) {
    warnRefused(self, std::string("press-key: unknown key '") + (name != nullptr ? name : "(null)") +
                          "': use a digit, a letter, + or -, Esc, Space, Left, Up, Right, Down, or 0xNN");
    return FALSE;
  }
  g_mutex_lock(&self->lock);
  self->run->pendingKeys.push_back(key);
  noteKey(&self->run->toggles, key);
  g_mutex_unlock(&self->lock);
  return TRUE;
}

}  // namespace

// The keys from one set of toggles to another.
std::vector<int> togglesKeys(const SceneToggles& from, const SceneToggles& to) {
  std::vector<int> keys;
  if (to.colourScheme != from.colourScheme) keys.push_back(to.colourScheme);
  if (to.scope != from.scope) keys.push_back(CORVELLE_KEY_6);
  if (to.colourCycling != from.colourCycling) keys.push_back(to.colourCycling ? CORVELLE_KEY_P : CORVELLE_KEY_O);
  return keys;
}

// The toggles a key switches.
void noteKey(SceneToggles* toggles, int virtualKey) {
  if (virtualKey >= CORVELLE_KEY_1 && virtualKey <= CORVELLE_KEY_5) toggles->colourScheme = virtualKey;
  if (virtualKey == CORVELLE_KEY_6) toggles->scope = !toggles->scope;
  if (virtualKey == CORVELLE_KEY_P) toggles->colourCycling = true;
  if (virtualKey == CORVELLE_KEY_O) toggles->colourCycling = false;
}

// A warning on the bus, or held for it.
void warnRefused(GstCorvelle* self, const std::string& message) {
  GstBus* bus = gst_element_get_bus(GST_ELEMENT(self));
  if (bus == nullptr) {
    GST_WARNING_OBJECT(self, "%s (posted when the element has a bus)", message.c_str());
    g_mutex_lock(&self->lock);
    self->config->heldWarnings.push_back(message);
    g_mutex_unlock(&self->lock);
    return;
  }
  gst_object_unref(bus);
  GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS, ("corvelle: %s", message.c_str()), (nullptr));
}

// The held warnings, in order.
void postHeldWarnings(GstCorvelle* self) {
  std::vector<std::string> held;
  g_mutex_lock(&self->lock);
  held.swap(self->config->heldWarnings);
  g_mutex_unlock(&self->lock);
  for (const std::string& message : held)
    GST_ELEMENT_WARNING(self, LIBRARY, SETTINGS, ("corvelle: %s", message.c_str()), (nullptr));
}

// Every property, and press-key.
void installProperties(GObjectClass* objectClass) {
  objectClass->set_property = setProperty;
  objectClass->get_property = getProperty;
  const GParamFlags flags =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
  // No property for the settings of the plug-in's own window, which the
  // element has none of: its size comes from the caps.
  for (int s = 0; s < CORVELLE_SETTING_COUNT; ++s) {
    corvelle_setting_info info;
    const corvelle_setting setting = static_cast<corvelle_setting>(s);
    if (corvelle_setting_is_window(setting) || corvelle_setting_describe(setting, &info) != CORVELLE_OK) continue;
    g_object_class_install_property(objectClass, kSettingBase + static_cast<guint>(s), settingSpec(info));
  }
  g_object_class_install_property(
      objectClass, kScopeProperty,
      g_param_spec_boolean("scope", "scope", "The oscilloscope on (key 6 switches it)", false, flags));
  g_object_class_install_property(
      objectClass, kColourSchemeProperty,
      g_param_spec_enum("colour-scheme", "colour-scheme", "The colours (keys 1 to 5); random picks new ones each time",
                        colourSchemeType(), 1, flags));
  g_object_class_install_property(
      objectClass, kColourCyclingProperty,
      g_param_spec_boolean("colour-cycling", "colour-cycling", "The colours drift (keys P on, O off)", false, flags));
  g_object_class_install_property(
      objectClass, kSettingsFileProperty,
      g_param_spec_string("settings-file", "settings-file",
                          "A Corvelle.ini to take the settings from (its 56-byte record), as corvelle render --settings",
                          "", flags));
  g_object_class_install_property(
      objectClass, kKeysProperty,
      g_param_spec_string("keys", "keys",
                          "Keys to press at given frames, as corvelle render --keys: FRAME:KEY,... e.g. 120:6,240:P",
                          "", flags));
  GClosure* press = g_cclosure_new(G_CALLBACK(pressKeyAction), nullptr, nullptr);
  GType argument = G_TYPE_STRING;
  g_signal_newv("press-key", G_TYPE_FROM_CLASS(objectClass),
                static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), press, nullptr, nullptr, nullptr,
                G_TYPE_BOOLEAN, 1, &argument);
}
