// api.cpp: the C API's calls that need no GL: versions, errors, instances,
// settings, the record, the sound, the scene's state, the pacing, the log
// and the checks of every argument; keys and draws are handed to the
// platform part with the engine bound.
#include <cmath>
#include <cstring>
#include <new>

#include "app/version.h"
#include "corvelle/corvelle.h"
#include "library/errors.h"
#include "library/library_instance.h"
#include "library/setting_table.h"
#include "engine/driver.h"
#include "engine/colours.h"
#include "engine/keys.h"
#include "engine/plugin.h"

using libraryErrors::fail;
using libraryErrors::ok;

namespace {

// The key table's codes, as the header names them.
constexpr uint32_t kTableKeys[] = {KeyEscape, KeySpace,  KeyLeft,   KeyUp,      KeyRight,  KeyDown,   KeyDigit1,
                                   KeyDigit2, KeyDigit3, KeyDigit4, KeyDigit5,  KeyDigit6, KeyDigit7, KeyDigit8,
                                   KeyA,      KeyE,      KeyM,      KeyN,       KeyO,      KeyP,      KeyQ,
                                   KeyR,      KeyW,      KeyAdd,    KeySubtract};
// Whether a header constant and the engine's own value agree (enums of two
// kinds).
constexpr bool same(long a, long b) { return a == b; }
// Callers' key codes go to the engine without translation, so a header constant that drifts from
// the engine's has to stop the build here.
static_assert(same(CORVELLE_KEY_ESCAPE, KeyEscape) && same(CORVELLE_KEY_SPACE, KeySpace) &&
                  same(CORVELLE_KEY_LEFT, KeyLeft) && same(CORVELLE_KEY_UP, KeyUp) &&
                  same(CORVELLE_KEY_RIGHT, KeyRight) && same(CORVELLE_KEY_DOWN, KeyDown) &&
                  same(CORVELLE_KEY_1, KeyDigit1) && same(CORVELLE_KEY_8, KeyDigit8) && same(CORVELLE_KEY_A, KeyA) &&
                  same(CORVELLE_KEY_E, KeyE) && same(CORVELLE_KEY_M, KeyM) && same(CORVELLE_KEY_N, KeyN) &&
                  same(CORVELLE_KEY_O, KeyO) && same(CORVELLE_KEY_P, KeyP) && same(CORVELLE_KEY_Q, KeyQ) &&
                  same(CORVELLE_KEY_R, KeyR) && same(CORVELLE_KEY_W, KeyW) && same(CORVELLE_KEY_ADD, KeyAdd) &&
                  same(CORVELLE_KEY_SUBTRACT, KeySubtract),
              "the header's key codes are the key table's");
// Records pass between the caller's buffer and Settings as plain bytes, so the size the header
// promises must be the struct's exactly.
static_assert(same(CORVELLE_RECORD_SIZE, sizeof(Settings)), "the record's size");
static_assert(same(CORVELLE_VIS_POSITIONS, kVisPositions), "the vis data's rows");
static_assert(same(CORVELLE_DISPLAY_POINTS, Points) && same(CORVELLE_DISPLAY_TIME_LINES, TimeLines) &&
                  same(CORVELLE_DISPLAY_WIREFRAME, Wireframe) && same(CORVELLE_DISPLAY_SOLID_POLYGONS, SolidPolygons),
              "the display modes");
// corvelle_press_key stores a colour as the key's distance from KeyDigit1, so the header's colours
// must follow the order of the keys, with the random one at the fifth.
static_assert(same(CORVELLE_COLOURS_EARTH, Earth) && same(CORVELLE_COLOURS_HELL, Hell) &&
                  same(CORVELLE_COLOURS_ASTEROID, Asteroid) && same(CORVELLE_COLOURS_PLUTONIUM, Plutonium) &&
                  same(CORVELLE_COLOURS_RANDOM, KeyDigit5 - KeyDigit1),
              "the colours are the colour keys' order");
static_assert(same(CORVELLE_STEP_MILLISECONDS, kModuleDelayMs), "a step is the module's delay");

// The gate of corvelle_press_key: a code not listed in kTableKeys is refused before it can be
// queued or reach the engine.
bool inTable(uint32_t key) {
  for (uint32_t k : kTableKeys)
    if (k == key) return true;
  return false;
}

// Checks an instance argument.
corvelle_status needInstance(const corvelle_instance *instance) {
  // The callers write the result straight into an if and return it when it is not zero, which
  // works only while CORVELLE_OK is 0.
  return instance != nullptr ? CORVELLE_OK : fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the instance is null");
}

// A new instance on `record`, or null when memory ran out.
corvelle_instance *make(const Settings &record) {
  corvelle_instance *instance = new (std::nothrow) corvelle_instance();
  if (instance == nullptr) return nullptr;
  // The record is copied as bytes over the one the engine holds, before anything has been started
  // on the instance.
  std::memcpy(&instance->engine.settingsRecord(), &record, sizeof(Settings));
  instance->module = pluginDriver::moduleRecord(instance->sound.rate(), instance->sound.channels());
  return instance;
}

// A changed record reaches the engine as the configuration dialog's changes do:
// the GL set-up runs again.
void settingsChanged(corvelle_instance *instance) {
  // Before the start there is no GL set-up to repeat; the changed record simply waits in the
  // engine.
  if (!instance->started) return;
  // requestGlSetup takes no argument, so it depends on this instance's engine being the bound one
  // while it runs.
  EngineBinding bound(instance->engine);
  requestGlSetup();
}

// One feed of PCM, checked.
corvelle_status feedPcm(corvelle_instance *instance, const void *samples, size_t frames, int channels, int rate,
                        double seconds, bool isFloat) {
  // Both PCM feeds come through here. The checks run in a fixed order and the sound is touched
  // only after the last of them, so a refused block leaves it as it was.
  if (corvelle_status s = needInstance(instance)) return s;
  if (channels < CORVELLE_MIN_CHANNELS || channels > CORVELLE_MAX_CHANNELS)
    return fail(CORVELLE_ERROR_OUT_OF_RANGE, "%d channels: the sound has 1 to 8", channels);
  if (rate < CORVELLE_MIN_RATE || rate > CORVELLE_MAX_RATE)
    return fail(CORVELLE_ERROR_OUT_OF_RANGE, "a rate of %d Hz: the sound has 8000 to 192000", rate);
  if (!std::isfinite(seconds)) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the sound's time is not a number");
  // An empty block succeeds even with null samples, but only after its channels, rate and time
  // have passed the checks above.
  if (frames == 0) return ok();
  if (samples == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the samples are null");
  // Dividing instead of multiplying keeps the test itself from overflowing. Four bytes is the
  // larger sample (float), and 16-bit sound gets the same limit: with a 64-bit size_t and 8
  // channels, at most 2^59 - 1 frames pass.
  if (frames > SIZE_MAX / 4 / static_cast<size_t>(channels))
    return fail(CORVELLE_ERROR_OUT_OF_RANGE, "%zu frames do not fit in memory", frames);
  if (!instance->sound.feed(samples, frames, channels, rate, isFloat, seconds))
    return fail(CORVELLE_ERROR_NO_MEMORY, "no memory for the sound");
  return ok();
}

}  // namespace

extern "C" {

const char *corvelle_version(void) { return corvelleVersion(); }

int corvelle_version_number(void) {
  // Minor and patch take two decimal digits each, so 1.2.3 becomes 10203. The numbers sort like
  // the versions as long as both parts stay below 100.
  return CORVELLE_VERSION_MAJOR * 10000 + CORVELLE_VERSION_MINOR * 100 + CORVELLE_VERSION_PATCH;
}

const char *corvelle_last_error(void) { return libraryErrors::message(); }

const char *corvelle_status_name(corvelle_status status) { return libraryErrors::name(status); }

corvelle_status corvelle_create(corvelle_instance **out) {
  if (out == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "out is null");
  Settings defaults;
  // make copies this local record into the new engine, so it need not outlive the call. When
  // memory runs out *out becomes null.
  setDefaultSettings(&defaults);
  *out = make(defaults);
  return *out != nullptr ? ok() : fail(CORVELLE_ERROR_NO_MEMORY, "no memory for an instance");
}

corvelle_status corvelle_create_from_record(const void *record, size_t size, corvelle_instance **out) {
  if (out == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "out is null");
  *out = nullptr;
  // *out has been set to null by now, so a failure from here on leaves the caller with null and
  // not with a stale pointer.
  if (record == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the record is null");
  if (size != sizeof(Settings))
    return fail(CORVELLE_ERROR_RECORD_SIZE, "a record of %zu bytes: a settings record has %d", size,
                CORVELLE_RECORD_SIZE);
  Settings taken;
  // Going through a local Settings lets the caller's bytes lie at any alignment; make needs a real
  // Settings to refer to.
  std::memcpy(&taken, record, sizeof(Settings));
  *out = make(taken);
  return *out != nullptr ? ok() : fail(CORVELLE_ERROR_NO_MEMORY, "no memory for an instance");
}

void corvelle_destroy(corvelle_instance *instance) {
  // Null is accepted and does nothing, as with free.
  if (instance == nullptr) return;
  {
    // The platform's release runs with the engine bound. The inner block ends the binding before
    // the delete, since the engine it refers to is part of the instance.
    EngineBinding bound(instance->engine);
    libraryPlatform::release(instance);
  }
  delete instance;
}

corvelle_status corvelle_setting_describe(corvelle_setting setting, corvelle_setting_info *out) {
  if (out == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "out is null");
  const corvelle_setting_info *info = settingTable::describe(setting);
  if (info == nullptr) return fail(CORVELLE_ERROR_OUT_OF_RANGE, "%d is no setting", static_cast<int>(setting));
  *out = *info;
  return ok();
}

corvelle_status corvelle_setting_find(const char *name, corvelle_setting *out) {
  if (name == nullptr || out == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the name or out is null");
  const int found = settingTable::find(name);
  // The precision caps the quoted name at 64 characters, so a very long one cannot fill the
  // message.
  if (found < 0) return fail(CORVELLE_ERROR_UNKNOWN_NAME, "no setting is named '%.64s'", name);
  *out = static_cast<corvelle_setting>(found);
  return ok();
}

int corvelle_setting_is_window(corvelle_setting setting) { return settingTable::isWindow(setting) ? 1 : 0; }

corvelle_status corvelle_get(const corvelle_instance *instance, corvelle_setting setting, int32_t *value) {
  if (corvelle_status s = needInstance(instance)) return s;
  if (value == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "value is null");
  if (settingTable::describe(setting) == nullptr)
    return fail(CORVELLE_ERROR_OUT_OF_RANGE, "%d is no setting", static_cast<int>(setting));
  *value = settingTable::read(instance->engine.settingsRecord(), setting);
  return ok();
}

corvelle_status corvelle_set(corvelle_instance *instance, corvelle_setting setting, int32_t value) {
  if (corvelle_status s = needInstance(instance)) return s;
  const corvelle_setting_info *info = settingTable::describe(setting);
  if (info == nullptr) return fail(CORVELLE_ERROR_OUT_OF_RANGE, "%d is no setting", static_cast<int>(setting));
  // The range is tested before the write, so a refused value leaves the record unchanged and asks
  // for no new set-up.
  if (!settingTable::inRange(setting, value))
    return fail(CORVELLE_ERROR_OUT_OF_RANGE, "%s %d: it takes %d to %d", info->name, static_cast<int>(value),
                static_cast<int>(info->minimum), static_cast<int>(info->maximum));
  settingTable::write(instance->engine.settingsRecord(), setting, value);
  // This runs even when the value equals the old one: on a started instance each successful set
  // asks for the GL set-up again.
  settingsChanged(instance);
  return ok();
}

corvelle_status corvelle_get_by_name(const corvelle_instance *instance, const char *name, int32_t *value) {
  corvelle_setting setting;
  // The name is looked up first, so an unknown name is reported even when the instance is null
  // too. The early return also keeps the unset setting from being used.
  if (corvelle_status s = corvelle_setting_find(name, &setting)) return s;
  return corvelle_get(instance, setting, value);
}

corvelle_status corvelle_set_by_name(corvelle_instance *instance, const char *name, int32_t value) {
  corvelle_setting setting;
  if (corvelle_status s = corvelle_setting_find(name, &setting)) return s;
  return corvelle_set(instance, setting, value);
}

corvelle_status corvelle_read_record(const corvelle_instance *instance, void *record, size_t size) {
  if (corvelle_status s = needInstance(instance)) return s;
  if (record == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the record is null");
  if (size != sizeof(Settings))
    return fail(CORVELLE_ERROR_RECORD_SIZE, "a record of %zu bytes: a settings record has %d", size,
                CORVELLE_RECORD_SIZE);
  std::memcpy(record, &instance->engine.settingsRecord(), sizeof(Settings));
  return ok();
}

corvelle_status corvelle_write_record(corvelle_instance *instance, const void *record, size_t size) {
  if (corvelle_status s = needInstance(instance)) return s;
  if (record == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the record is null");
  if (size != sizeof(Settings))
    return fail(CORVELLE_ERROR_RECORD_SIZE, "a record of %zu bytes: a settings record has %d", size,
                CORVELLE_RECORD_SIZE);
  // The whole record is replaced at once, so many settings can change for a single request of the
  // GL set-up, where corvelle_set makes one request for each.
  std::memcpy(&instance->engine.settingsRecord(), record, sizeof(Settings));
  settingsChanged(instance);
  return ok();
}

corvelle_status corvelle_press_key(corvelle_instance *instance, uint32_t key, int *quit_requested) {
  if (corvelle_status s = needInstance(instance)) return s;
  if (!inTable(key)) return fail(CORVELLE_ERROR_UNKNOWN_KEY, "key 0x%X is not in the key table", key);
  // For a queued key this is the whole answer: Escape asks to quit. Once started, pressKey gets
  // the address and can change it.
  bool quit = key == KeyEscape;
  // The test and the subtraction below need the codes of digits 1 to 5 to be consecutive.
  const bool colourKey = key >= KeyDigit1 && key <= KeyDigit5;
  if (!instance->started) {
    // The queue holds at most kQueuedKeys keys; the next one is refused and those already kept
    // stay in their order.
    if (instance->queuedKeys.size() >= kQueuedKeys)
      return fail(CORVELLE_ERROR_OUT_OF_RANGE, "%zu keys before the first draw: no more are kept", kQueuedKeys);
    // The callers may be C, so an exception must not leave this function; it becomes a status
    // instead.
    try {
      instance->queuedKeys.push_back(key);
    } catch (const std::bad_alloc &) {
      return fail(CORVELLE_ERROR_NO_MEMORY, "no memory for the key");
    }
  } else {
    EngineBinding bound(instance->engine);
    // A failure returns here, before the colours or *quit_requested are changed.
    if (corvelle_status s = libraryPlatform::pressKey(instance, key, &quit)) return s;
  }
  // Digit 1 gives 0 (Earth) and digit 3 gives 2 (Asteroid). A queued key is noted as well, so
  // corvelle_get_scene reports the chosen colours before the first draw.
  if (colourKey) instance->colours = static_cast<int32_t>(key - KeyDigit1);
  // The caller may pass null when the answer is of no interest.
  if (quit_requested != nullptr) *quit_requested = quit ? 1 : 0;
  return ok();
}

corvelle_status corvelle_feed_s16(corvelle_instance *instance, const int16_t *samples, size_t frames, int channels,
                                  int rate, double seconds) {
  return feedPcm(instance, samples, frames, channels, rate, seconds, false);
}

corvelle_status corvelle_feed_f32(corvelle_instance *instance, const float *samples, size_t frames, int channels,
                                  int rate, double seconds) {
  return feedPcm(instance, samples, frames, channels, rate, seconds, true);
}

corvelle_status corvelle_feed_vis_data(corvelle_instance *instance, const uint8_t *spectrum, const uint8_t *waveform,
                                       int channels) {
  if (corvelle_status s = needInstance(instance)) return s;
  if (spectrum == nullptr || waveform == nullptr)
    return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the spectrum or the waveform is null");
  if (channels < 1 || channels > 2)
    return fail(CORVELLE_ERROR_OUT_OF_RANGE, "%d channels: the player's vis data has 1 or 2", channels);
  VisData vis;
  // The lengths come from VisData's arrays and not from `channels`: the caller must supply both
  // arrays in full even for one channel.
  std::memcpy(vis.spectrum, spectrum, sizeof(vis.spectrum));
  std::memcpy(vis.waveform, waveform, sizeof(vis.waveform));
  instance->sound.feedVisData(vis, channels);
  return ok();
}

corvelle_status corvelle_clear_sound(corvelle_instance *instance) {
  if (corvelle_status s = needInstance(instance)) return s;
  instance->sound.clear();
  return ok();
}

// The checks every draw shares, then the steps the pacing asks for: the
// last frame shown again, or the platform's draw with the engine bound (the
// steps before the last recorded by it, see libraryRecord::recordFrame).
static corvelle_status drawChecked(corvelle_instance *instance, double seconds, int width, int height,
                                   const DrawTarget &target) {
  if (corvelle_status s = needInstance(instance)) return s;
  if (width < 1 || width > CORVELLE_MAX_SIZE || height < 1 || height > CORVELLE_MAX_SIZE)
    return fail(CORVELLE_ERROR_OUT_OF_RANGE, "a size of %dx%d: each side takes 1 to %d", width, height,
                CORVELLE_MAX_SIZE);
  if (!std::isfinite(seconds)) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the draw's time is not a number");
  EngineBinding bound(instance->engine);
  double times[pacing::kMostSteps];
  // The pacing works on a copy. The instance's clock takes it over only when a frame was shown
  // again or steps were made, so a draw that fails earlier leaves the schedule where it was and
  // can be tried again.
  pacing::Clock clock = instance->clock;
  int steps = pacing::stepsFor(&clock, seconds, times);
  // No step is due yet, so the last frame is wanted again. showAgain returns whether it dealt with
  // the draw and puts the outcome in `shown`; when it returns false, a single step at the caller's
  // time is drawn instead.
  if (steps == 0) {
    corvelle_status shown = CORVELLE_OK;
    if (libraryPlatform::showAgain(instance, width, height, target, &shown)) {
      instance->clock = clock;
      return shown == CORVELLE_OK ? ok() : shown;
    }
    times[0] = seconds;  // not at hand: a step out of the schedule
    steps = 1;
  }
  // The step count is remembered because the draw's status alone does not tell whether steps were
  // made.
  const uint64_t before = instance->steps;
  try {
    // All times but the last go to `skipped`. With three steps, times[0] and times[1] are kept
    // there and times[2] is passed to the draw; with one step the list is empty.
    instance->skipped.assign(times, times + steps - 1);
  } catch (const std::bad_alloc &) {
    return fail(CORVELLE_ERROR_NO_MEMORY, "no memory for the draw's steps");
  }
  const corvelle_status s = libraryPlatform::draw(instance, times[steps - 1], width, height, target);
  // Cleared after a failure too, so these times cannot be taken for part of a later draw.
  instance->skipped.clear();
  // The count decides, not the status: a draw that made its steps and then failed still moves the
  // clock, or the same steps would be made twice.
  if (instance->steps != before) instance->clock = clock;  // the steps were made
  return s == CORVELLE_OK ? ok() : s;
}

corvelle_status corvelle_draw_gl(corvelle_instance *instance, double seconds, int width, int height) {
  DrawTarget target;
  // The instance is read here before drawChecked has had the chance to refuse null, hence the
  // test.
  target.keep = instance != nullptr && instance->clock.player;
  return drawChecked(instance, seconds, width, height, target);
}

corvelle_status corvelle_draw_gl_rect(corvelle_instance *instance, double seconds, int x, int y, int width,
                                      int height) {
  // Negative positions are allowed, so the rectangle may begin left of or below the origin. This
  // test comes before the one for a null instance.
  if (x < -CORVELLE_MAX_SIZE || x > CORVELLE_MAX_SIZE || y < -CORVELLE_MAX_SIZE || y > CORVELLE_MAX_SIZE)
    return fail(CORVELLE_ERROR_OUT_OF_RANGE, "a rectangle at (%d, %d): x and y take -%d to %d", x, y,
                CORVELLE_MAX_SIZE, CORVELLE_MAX_SIZE);
  DrawTarget target;
  target.rectangle = true;
  target.keep = true;
  target.x = x;
  target.y = y;
  return drawChecked(instance, seconds, width, height, target);
}

corvelle_status corvelle_release_gl(corvelle_instance *instance) {
  if (corvelle_status s = needInstance(instance)) return s;
  EngineBinding bound(instance->engine);
  return libraryPlatform::releaseGl(instance);
}

corvelle_status corvelle_set_gl_loader(corvelle_instance *instance, corvelle_gl_loader loader, void *context) {
  if (corvelle_status s = needInstance(instance)) return s;
  instance->glLoader = loader;
  // Without a loader the context has no use and is dropped; CallerGl::functions then takes the
  // system's GL.
  instance->glLoaderContext = loader != nullptr ? context : nullptr;
  // The serial rises on every call, even with the same loader and context, which makes
  // CallerGl::functions load the entry points anew at its next use.
  ++instance->glLoaderSerial;
  return ok();
}

corvelle_status corvelle_set_pacing(corvelle_instance *instance, int pacing) {
  if (corvelle_status s = needInstance(instance)) return s;
  if (pacing != CORVELLE_PACING_EVERY_DRAW && pacing != CORVELLE_PACING_PLAYER)
    return fail(CORVELLE_ERROR_OUT_OF_RANGE, "%d is no pacing (0 every draw, 1 the player's)", pacing);
  // The schedule starts afresh even if the pacing stays the same. The mode is set after the reset,
  // which would otherwise wipe it.
  instance->clock = pacing::Clock{};
  instance->clock.player = pacing == CORVELLE_PACING_PLAYER;
  return ok();
}

corvelle_status corvelle_get_scene(const corvelle_instance *instance, corvelle_scene *out) {
  if (corvelle_status s = needInstance(instance)) return s;
  if (out == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "out is null");
  const EngineSlot &engine = instance->engine;
  corvelle_scene scene{};
  scene.started = instance->started ? 1 : 0;
  // Scope and cycling are read from the engine in both states; before the start the queued keys
  // below are then applied to them.
  scene.scope = engine.scopeOn() != 0 ? 1 : 0;
  scene.cycling = engine.cyclingOn() != 0 ? 1 : 0;
  if (instance->started) {
    scene.tunnel = engine.tunnelOn() != 0 ? 1 : 0;
    scene.clouds = engine.cloudsOn() != 0 ? 1 : 0;
  } else {  // what the start sets (applyStartToggles), then the keys kept for after it
    // Tunnel and clouds are taken from the record until the start has set the engine's own
    // switches.
    scene.tunnel = settingTable::read(engine.settingsRecord(), CORVELLE_SETTING_TUNNEL) != 0 ? 1 : 0;
    scene.clouds = settingTable::read(engine.settingsRecord(), CORVELLE_SETTING_CLOUDS) != 0 ? 1 : 0;
    // The keys are replayed in the order pressed: 6, 7 and 8 flip a switch, while P and O set
    // cycling on or off. With the tunnel on in the settings, three presses of 7 report it off; P
    // followed by O reports no cycling.
    for (uint32_t key : instance->queuedKeys) {
      if (key == KeyDigit6) scene.scope = !scene.scope;
      if (key == KeyDigit7) scene.tunnel = !scene.tunnel;
      if (key == KeyDigit8) scene.clouds = !scene.clouds;
      if (key == KeyP || key == KeyO) scene.cycling = key == KeyP ? 1 : 0;
    }
  }
  // This is the instance's own note of the colours, which corvelle_press_key updates; it is not
  // worked out from the record.
  scene.colours = instance->colours;
  const CameraState &camera = engine.camera();
  scene.pitch = camera.pitchAngle;
  scene.yaw = camera.yawAngle;
  scene.roll = camera.rollAngle;
  scene.altitude = camera.altitude;
  scene.pitch_speed = camera.pitchSpeed;
  scene.yaw_speed = camera.yawSpeed;
  scene.roll_speed = camera.rollSpeed;
  scene.altitude_speed = camera.altitudeSpeed;
  scene.steps = instance->steps;
  *out = scene;
  return ok();
}

corvelle_status corvelle_default_record(void *record, size_t size) {
  if (record == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the record is null");
  if (size != sizeof(Settings))
    return fail(CORVELLE_ERROR_RECORD_SIZE, "a record of %zu bytes: a settings record has %d", size,
                CORVELLE_RECORD_SIZE);
  Settings defaults;
  // These are the same defaults corvelle_create starts from, so no instance is needed to read
  // them.
  setDefaultSettings(&defaults);
  std::memcpy(record, &defaults, sizeof(Settings));
  return ok();
}

// The call takes no instance, so the callback is not tied to one.
void corvelle_set_log(corvelle_log_callback callback, void *user) { libraryErrors::setLog(callback, user); }

corvelle_status corvelle_draw_offscreen(corvelle_instance *instance, double seconds, int width, int height,
                                        uint8_t *rgba, size_t stride) {
  if (rgba == nullptr) return fail(CORVELLE_ERROR_INVALID_ARGUMENT, "the pixel buffer is null");
  // A negative width would turn into a huge size_t, so it counts as 0 here and drawChecked refuses
  // it afterwards. A width of 640 gives rows of 2560 bytes.
  const size_t row = static_cast<size_t>(width > 0 ? width : 0) * 4;
  // A stride of 0 means rows without gaps. For a width of 640, 2000 is refused, while 2560 or more
  // is taken.
  if (stride != 0 && stride < row)
    return fail(CORVELLE_ERROR_OUT_OF_RANGE, "a stride of %zu bytes for rows of %zu", stride, row);
  // Only the first two members, pixels and stride, are given; the rest of the target keeps its
  // defaults.
  return drawChecked(instance, seconds, width, height, DrawTarget{rgba, stride != 0 ? stride : row});
}

}  // extern "C"
