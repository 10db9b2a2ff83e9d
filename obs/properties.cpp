// properties.cpp: the source's properties. The settings' come from the
// library's settings table at run time (names, kinds, ranges, defaults,
// descriptions, the display mode's choices), under the table's kebab-case
// names, all but the plug-in's own window's (corvelle_setting_is_window);
// beside them the picture's size and the audio source, a list of
// every OBS source with sound. A setting is taken into the instance only
// when OBS's value of it changed, so the keys' changes (spins, amplitude)
// stay until the user edits that very setting; a refused value is in the
// log (the library's line) and changes nothing.
#include <cstring>

#include "obs/corvelle_source.h"

namespace {

constexpr int kMaxPictureSize = 8192;  // the properties' bound for width and height

// The table's description of a setting, or false for a value that is none.
bool describe(int index, corvelle_setting_info* info) {
  return corvelle_setting_describe(static_cast<corvelle_setting>(index), info) == CORVELLE_OK;
}

// Adds each OBS source with sound but this one to the list.
void addAudioSources(obs_property_t* list, obs_source_t* self) {
  struct Walk {
    obs_property_t* list;
    obs_source_t* self;
  } walk{list, self};
  auto add = [](void* data, obs_source_t* candidate) {
    auto* w = static_cast<Walk*>(data);
    const char* name = obs_source_get_name(candidate);
    if (candidate != w->self && name != nullptr && *name != '\0' &&
        (obs_source_get_output_flags(candidate) & OBS_SOURCE_AUDIO) != 0)
      obs_property_list_add_string(w->list, name, name);
    return true;
  };
  obs_enum_sources(add, &walk);
  // The global audio sources (desktop audio, microphones of the mixer).
  for (uint32_t channel = 0; channel < MAX_CHANNELS; ++channel) {
    obs_source_t* global = obs_get_output_source(channel);
    if (global == nullptr) continue;
    if ((obs_source_get_output_flags(global) & OBS_SOURCE_AUDIO) != 0) {
      const char* name = obs_source_get_name(global);
      bool listed = false;
      for (size_t i = 0; i < obs_property_list_item_count(list); ++i)
        listed = listed || std::strcmp(obs_property_list_item_string(list, i), name) == 0;
      if (!listed && name != nullptr && *name != '\0') obs_property_list_add_string(list, name, name);
    }
    obs_source_release(global);
  }
}

// The property of one setting of the table.
void addSetting(obs_properties_t* props, const corvelle_setting_info& info) {
  if (info.kind == CORVELLE_KIND_FLAG) {
    obs_properties_add_bool(props, info.name, info.description);
  } else if (info.kind == CORVELLE_KIND_CHOICE && info.choices != nullptr) {
    obs_property_t* list =
        obs_properties_add_list(props, info.name, info.description, OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
    for (int32_t value = info.minimum; value <= info.maximum; ++value)
      obs_property_list_add_int(list, info.choices[value - info.minimum], value);
  } else {
    obs_properties_add_int_slider(props, info.name, info.description, info.minimum, info.maximum, 1);
  }
}

// OBS's value of a setting (a flag as 0/1).
int32_t obsValue(obs_data_t* settings, const corvelle_setting_info& info) {
  if (info.kind == CORVELLE_KIND_FLAG) return obs_data_get_bool(settings, info.name) ? 1 : 0;
  return static_cast<int32_t>(obs_data_get_int(settings, info.name));
}

// The tunnel and clouds settings only say how a run starts; once the scene
// runs, a change of them presses the key that switches the effect (7, 8)
// when the scene shows otherwise (source->lock held).
void switchRunningScene(CorvelleSource* source, corvelle_setting setting, int32_t value) {
  if (setting != CORVELLE_SETTING_TUNNEL && setting != CORVELLE_SETTING_CLOUDS) return;
  corvelle_scene scene;
  if (corvelle_get_scene(source->instance, &scene) != CORVELLE_OK || !scene.started) return;
  const bool tunnel = setting == CORVELLE_SETTING_TUNNEL;
  if ((tunnel ? scene.tunnel : scene.clouds) != (value != 0))
    corvelle_press_key(source->instance, tunnel ? CORVELLE_KEY_7 : CORVELLE_KEY_8, nullptr);
}

}  // namespace

obs_properties_t* corvelleProperties(void* data) {
  auto* source = static_cast<CorvelleSource*>(data);
  obs_properties_t* props = obs_properties_create();
  obs_property_t* audio = obs_properties_add_list(props, "audio_source", obs_module_text("AudioSource"),
                                                  OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  obs_property_list_add_string(audio, obs_module_text("NoAudioSource"), "");
  addAudioSources(audio, source != nullptr ? source->source : nullptr);
  obs_properties_add_int(props, "width", obs_module_text("Width"), 1, kMaxPictureSize, 1);
  obs_properties_add_int(props, "height", obs_module_text("Height"), 1, kMaxPictureSize, 1);
  corvelle_setting_info info;
  for (int i = 0; i < CORVELLE_SETTING_COUNT && describe(i, &info); ++i)
    if (!corvelle_setting_is_window(info.setting)) addSetting(props, info);
  return props;
}

void corvelleDefaults(obs_data_t* settings) {
  obs_data_set_default_string(settings, "audio_source", "");
  obs_data_set_default_int(settings, "width", 1280);
  obs_data_set_default_int(settings, "height", 720);
  corvelle_setting_info info;
  for (int i = 0; i < CORVELLE_SETTING_COUNT && describe(i, &info); ++i) {
    if (corvelle_setting_is_window(info.setting)) continue;
    if (info.kind == CORVELLE_KIND_FLAG) obs_data_set_default_bool(settings, info.name, info.default_value != 0);
    else obs_data_set_default_int(settings, info.name, info.default_value);
  }
}

void applySettings(CorvelleSource* source, obs_data_t* settings) {
  const long long w = obs_data_get_int(settings, "width"), h = obs_data_get_int(settings, "height");
  source->width = static_cast<uint32_t>(w >= 1 && w <= kMaxPictureSize ? w : 1280);
  source->height = static_cast<uint32_t>(h >= 1 && h <= kMaxPictureSize ? h : 720);
  std::lock_guard<std::mutex> hold(source->lock);
  corvelle_setting_info info;
  for (int i = 0; i < CORVELLE_SETTING_COUNT && describe(i, &info); ++i) {
    if (corvelle_setting_is_window(info.setting)) continue;
    const int32_t value = obsValue(settings, info);
    if (source->appliedKnown[i] && source->applied[i] == value) continue;
    if (corvelle_set(source->instance, info.setting, value) == CORVELLE_OK) switchRunningScene(source, info.setting, value);
    source->applied[i] = value;
    source->appliedKnown[i] = true;
  }
}
