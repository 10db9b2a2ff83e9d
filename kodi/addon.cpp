// addon.cpp: visualization.corvelle, Corvelle as a Kodi music
// visualization. Kodi hands it the song's sound and asks it for frames; it
// feeds the sound to a libcorvelle instance with the time each block is
// heard (HeardClock), and draws the frame for the sound heard now into
// Kodi's area of its window with Kodi's own GL functions, at the player's
// pace (a step every 25 ms of the sound, whatever Kodi's frame rate). Its
// settings are the library's (kodi_settings.h), kept as the 56-byte record
// in the add-on's profile folder; Kodi's presets are the five colour schemes.
#include <dlfcn.h>
#include <kodi/addon-instance/Visualization.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "corvelle/corvelle.h"
#include "kodi/heard_clock.h"
#include "kodi/kodi_settings.h"

namespace {

// How long after Kodi hands a block to the visualization the sink plays
// it. Kodi 20 on PulseAudio here hands it about 0.65 s after the sink
// played it (kodi_test.sh's null sink), so none: each block is drawn as
// soon as it is there. A Kodi that hands it early wants its lead here.
constexpr double kHeardAfter = 0.0;
constexpr int kPresets = 5;  // the colour keys 1 to 5
constexpr int GL_VIEWPORT_ENUM = 0x0BA2;

// Kodi's GL, as its process has it: the entry point of the GL library Kodi
// loaded, else its EGL's or GLX's lookup.
void* kodiGl(void*, const char* name) {
  if (void* found = dlsym(RTLD_DEFAULT, name)) return found;
  using Lookup = void* (*)(const char*);
  for (const char* lookup : {"eglGetProcAddress", "glXGetProcAddressARB"})
    if (auto fn = reinterpret_cast<Lookup>(dlsym(RTLD_DEFAULT, lookup)))
      if (void* found = fn(name)) return found;
  return nullptr;
}

// The library's lines in Kodi's log.
void toKodiLog(void*, corvelle_log_level level, const char* line) {
  kodi::Log(level == CORVELLE_LOG_ERROR ? ADDON_LOG_ERROR : ADDON_LOG_INFO, "corvelle: %s", line);
}

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

class CorvelleVisualization : public kodi::addon::CAddonBase, public kodi::addon::CInstanceVisualization {
 public:
  CorvelleVisualization();
  ~CorvelleVisualization() override;

  ADDON_STATUS SetSetting(const std::string& name, const kodi::addon::CSettingValue& value) override;
  bool Start(int channels, int samplesPerSec, int bitsPerSample, const std::string& songName) override;
  void Stop() override;
  void AudioData(const float* audioData, size_t audioDataLength) override;
  void Render() override;
  bool GetPresets(std::vector<std::string>& presets) override;
  int GetActivePreset() override;
  bool PrevPreset() override { return LoadPreset((GetActivePreset() + kPresets - 1) % kPresets); }
  bool NextPreset() override { return LoadPreset((GetActivePreset() + 1) % kPresets); }
  bool LoadPreset(int select) override;
  bool RandomPreset() override { return LoadPreset(kPresets - 1); }

 private:
  void loadRecord();
  void saveRecord();
  void applyKodiSettings();

  std::mutex lock_;  // Kodi calls AudioData on its audio thread, the rest on its GUI thread
  corvelle_instance* instance_ = nullptr;
  HeardClock clock_{kHeardAfter};
  int channels_ = 2, rate_ = 44100;
  bool started_ = false;
  std::string recordPath_;
  void (*getIntegerv_)(unsigned, int*) = nullptr;
  std::vector<int16_t> pcm_;  // a block's samples in 16 bits, its room kept
};

CorvelleVisualization::CorvelleVisualization() {
  corvelle_set_log(toKodiLog, nullptr);
  recordPath_ = kodi::addon::GetUserPath("Corvelle.ini");
  loadRecord();
  if (instance_ != nullptr) {
    applyKodiSettings();
    corvelle_set_gl_loader(instance_, kodiGl, nullptr);
    corvelle_set_pacing(instance_, CORVELLE_PACING_PLAYER);
  }
  getIntegerv_ = reinterpret_cast<void (*)(unsigned, int*)>(kodiGl(nullptr, "glGetIntegerv"));
}

CorvelleVisualization::~CorvelleVisualization() {
  std::lock_guard<std::mutex> hold(lock_);
  saveRecord();
  corvelle_destroy(instance_);
  corvelle_set_log(nullptr, nullptr);
}

// The record of the profile folder (when it holds one of 56 bytes), else the defaults.
void CorvelleVisualization::loadRecord() {
  unsigned char record[CORVELLE_RECORD_SIZE];
  std::ifstream file(recordPath_, std::ios::binary);
  const bool read = file && file.read(reinterpret_cast<char*>(record), sizeof(record)) && file.peek() == EOF;
  if (!read) kodi::Log(ADDON_LOG_INFO, "corvelle: no record in '%s': the defaults", recordPath_.c_str());
  if (!read || corvelle_create_from_record(record, sizeof(record), &instance_) != CORVELLE_OK) {
    if (corvelle_create(&instance_) != CORVELLE_OK) instance_ = nullptr;
  }
}

// The record written beside its old copy and moved over it (never half a file).
void CorvelleVisualization::saveRecord() {
  unsigned char record[CORVELLE_RECORD_SIZE];
  if (instance_ == nullptr || corvelle_read_record(instance_, record, sizeof(record)) != CORVELLE_OK) return;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(recordPath_).parent_path(), error);
  const std::string part = recordPath_ + ".part";
  {
    std::ofstream file(part, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(record), sizeof(record));
    if (!file.flush()) {
      kodi::Log(ADDON_LOG_ERROR, "corvelle: cannot write '%s'", part.c_str());
      return;
    }
  }
  std::filesystem::rename(part, recordPath_, error);
  if (error) kodi::Log(ADDON_LOG_ERROR, "corvelle: cannot write '%s': %s", recordPath_.c_str(), error.message().c_str());
}

// Kodi's values of the settings it shows, over the record's.
void CorvelleVisualization::applyKodiSettings() {
  for (const corvelle_setting_info& info : kodiSettings::shown()) {
    int32_t value = info.default_value;
    corvelle_get(instance_, info.setting, &value);
    value = info.kind == CORVELLE_KIND_FLAG ? (kodi::addon::GetSettingBoolean(info.name, value != 0) ? 1 : 0)
                                            : kodi::addon::GetSettingInt(info.name, value);
    if (corvelle_set(instance_, info.setting, value) != CORVELLE_OK)
      kodi::Log(ADDON_LOG_WARNING, "corvelle: %s", corvelle_last_error());
  }
}

ADDON_STATUS CorvelleVisualization::SetSetting(const std::string& name, const kodi::addon::CSettingValue& value) {
  std::lock_guard<std::mutex> hold(lock_);
  corvelle_setting setting;
  corvelle_setting_info info;
  if (instance_ == nullptr || corvelle_setting_find(name.c_str(), &setting) != CORVELLE_OK ||
      corvelle_setting_describe(setting, &info) != CORVELLE_OK)
    return ADDON_STATUS_UNKNOWN;
  const int32_t wanted = info.kind == CORVELLE_KIND_FLAG ? (value.GetBoolean() ? 1 : 0) : value.GetInt();
  if (corvelle_set(instance_, setting, wanted) != CORVELLE_OK) {
    kodi::Log(ADDON_LOG_WARNING, "corvelle: %s", corvelle_last_error());
    return ADDON_STATUS_OK;
  }
  saveRecord();
  return ADDON_STATUS_OK;
}

bool CorvelleVisualization::Start(int channels, int samplesPerSec, int, const std::string& songName) {
  std::lock_guard<std::mutex> hold(lock_);
  if (instance_ == nullptr) return false;
  channels_ = channels >= CORVELLE_MIN_CHANNELS && channels <= CORVELLE_MAX_CHANNELS ? channels : 2;
  rate_ = samplesPerSec;
  clock_.restart(rate_);
  corvelle_clear_sound(instance_);
  started_ = true;
  kodi::Log(ADDON_LOG_INFO, "corvelle: '%s', %d channels at %d Hz", songName.c_str(), channels, samplesPerSec);
  return true;
}

void CorvelleVisualization::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  started_ = false;
  if (instance_ == nullptr) return;
  corvelle_release_gl(instance_);  // Kodi's context is current here
  saveRecord();
}

void CorvelleVisualization::AudioData(const float* audioData, size_t audioDataLength) {
  std::lock_guard<std::mutex> hold(lock_);
  if (instance_ == nullptr || !started_ || audioData == nullptr) return;
  const size_t frames = audioDataLength / static_cast<size_t>(channels_);
  const double first = clock_.arrived(frames, steadySeconds());
  // Kodi's samples are its decoders' 16-bit ones over 32768 (FFmpeg's
  // rule): turned back exactly, the frames are those of the song's file.
  pcm_.resize(frames * static_cast<size_t>(channels_));
  for (size_t i = 0; i < pcm_.size(); ++i) {
    const float x = audioData[i];
    const float scaled = x == x ? std::nearbyint(x * 32768.0f) : 0.0f;
    pcm_[i] = static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
  }
  if (corvelle_feed_s16(instance_, pcm_.data(), frames, channels_, rate_, first) != CORVELLE_OK) started_ = false;
}

void CorvelleVisualization::Render() {
  std::lock_guard<std::mutex> hold(lock_);
  if (instance_ == nullptr || !started_) return;
  // Kodi sets the viewport to the visualization's area before it asks for a frame.
  int area[4] = {X(), Y(), Width(), Height()};
  if (getIntegerv_ != nullptr) getIntegerv_(GL_VIEWPORT_ENUM, area);
  if (area[2] < 1 || area[3] < 1) return;
  corvelle_draw_gl_rect(instance_, clock_.heardAt(steadySeconds()), area[0], area[1], area[2], area[3]);
}

bool CorvelleVisualization::GetPresets(std::vector<std::string>& presets) {
  for (const char* const* name = kodiSettings::presetNames(); *name != nullptr; ++name) presets.emplace_back(*name);
  return true;
}

int CorvelleVisualization::GetActivePreset() {
  std::lock_guard<std::mutex> hold(lock_);
  corvelle_scene scene;
  return instance_ != nullptr && corvelle_get_scene(instance_, &scene) == CORVELLE_OK ? scene.colours : 0;
}

bool CorvelleVisualization::LoadPreset(int select) {
  std::lock_guard<std::mutex> hold(lock_);
  if (instance_ == nullptr || select < 0 || select >= kPresets) return false;
  if (corvelle_press_key(instance_, CORVELLE_KEY_1 + static_cast<uint32_t>(select), nullptr) != CORVELLE_OK) return false;
  kodi::Log(ADDON_LOG_INFO, "corvelle: preset %d, %s", select + 1, kodiSettings::presetNames()[select]);
  return true;
}

ADDONCREATOR(CorvelleVisualization)
