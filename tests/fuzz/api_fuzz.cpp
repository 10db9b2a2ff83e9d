// api_fuzz: libFuzzer over sequences of libcorvelle's C API calls: each
// input byte picks a call (create, settings by constant and by name, which
// settings are the window's, the record, keys, PCM and vis data feeds of
// odd sizes and values, small offscreen draws, paced or not, rectangle
// draws without a context, the scene, the default record, a GL loader,
// destroy) whose arguments come from the bytes after it.
// Every call must return a status (never crash, leak or read out of
// bounds), and a failed call must leave a message.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "corvelle/corvelle.h"
#include "fuzz/fuzz_input.h"

namespace {

using fuzzInput::Reader;

// A status and its message agree: a message for every error.
void check(corvelle_status status) {
  if (status != CORVELLE_OK && corvelle_last_error()[0] == '\0') __builtin_trap();
}

int32_t word(Reader& in) {
  uint32_t w = 0;
  for (int i = 0; i < 4; ++i) w = (w << 8) | in.next(0);
  return static_cast<int32_t>(w);
}

// A time: ordinary, or NaN, infinite, negative, huge.
double timeFrom(Reader& in) {
  switch (in.next(0) % 8) {
    case 0: return NAN;
    case 1: return INFINITY;
    case 2: return -1.5;
    case 3: return 1e300;
    default: return in.next(0) / 30.0;
  }
}

// A GL loader that has nothing.
void* nullLoader(void*, const char*) { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size, 0};
  corvelle_instance* instance = nullptr;
  std::vector<uint8_t> rgba;
  for (int steps = 0; steps < 64 && in.at < in.size; ++steps) {
    switch (in.next(0) % 14) {
      case 0: {  // a new instance, from the defaults or from bytes of any length
        corvelle_destroy(instance);
        instance = nullptr;
        const size_t length = in.next(0) % 64;
        uint8_t record[64] = {0};
        for (size_t i = 0; i < length; ++i) record[i] = in.next(0);
        check(length % 2 ? corvelle_create(&instance) : corvelle_create_from_record(record, length, &instance));
        break;
      }
      case 1: check(corvelle_set(instance, static_cast<corvelle_setting>(in.next(0) % 20), word(in))); break;
      case 2: {
        corvelle_setting_info info;
        const auto setting = static_cast<corvelle_setting>(in.next(0) % 19);
        const int window = corvelle_setting_is_window(setting);
        const bool known = corvelle_setting_describe(setting, &info) == CORVELLE_OK;
        if (window != 0 && (window != 1 || !known)) __builtin_trap();  // 0 or 1, and 0 for no setting
        if (known) {
          int32_t value = 0;
          check(corvelle_get_by_name(instance, info.name, &value));
          check(corvelle_set_by_name(instance, info.name, info.minimum + in.next(0) % 20));
        }
        break;
      }
      case 3: {
        uint8_t record[CORVELLE_RECORD_SIZE];
        for (uint8_t& b : record) b = in.next(0);
        check(corvelle_write_record(instance, record, sizeof(record)));
        check(corvelle_read_record(instance, record, sizeof(record)));
        break;
      }
      case 4: {
        int quit = 0;
        check(corvelle_press_key(instance, in.next(0), &quit));
        break;
      }
      case 5:
      case 6: {  // PCM of odd sizes, channels, rates and samples
        const int channels = in.next(1) % 10;
        const int rate = (in.next(0) % 4 == 0) ? 7999 + in.next(0) : 8000 + 1000 * (in.next(0) % 190);
        const size_t frames = in.next(0) * 7;
        std::vector<float> samples(frames * (channels > 0 ? channels : 1));
        for (float& s : samples) {
          const uint8_t b = in.next(0);
          s = b == 255 ? NAN : b == 254 ? INFINITY : b == 253 ? -INFINITY : (b - 128) / 64.0f;
        }
        std::vector<int16_t> pcm(samples.size());
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i * 2654435761u);
        const double at = timeFrom(in);
        check(in.next(0) % 2 ? corvelle_feed_f32(instance, samples.data(), frames, channels, rate, at)
                             : corvelle_feed_s16(instance, pcm.data(), frames, channels, rate, at));
        break;
      }
      case 7: {
        uint8_t spectrum[CORVELLE_VIS_BYTES], waveform[CORVELLE_VIS_BYTES];
        for (size_t i = 0; i < sizeof(spectrum); ++i) spectrum[i] = waveform[i] = static_cast<uint8_t>(i * in.next(1));
        check(corvelle_feed_vis_data(instance, spectrum, waveform, in.next(1) % 4));
        break;
      }
      case 8: {  // a small offscreen draw (0 and over-large sizes refused)
        const int width = in.next(0) % 20, height = in.next(0) % 20;
        rgba.assign(static_cast<size_t>(width > 0 ? width : 1) * (height > 0 ? height : 1) * 4, 0);
        check(corvelle_draw_offscreen(instance, timeFrom(in), width, height, rgba.data(), 0));
        break;
      }
      case 9: check(corvelle_set_pacing(instance, in.next(0) % 4 - 1)); break;
      case 10: {  // no context is current: refused for its arguments or for want of GL
        const int x = word(in) % 20000, y = word(in) % 20000;
        check(corvelle_draw_gl_rect(instance, timeFrom(in), x, y, in.next(0) % 20, in.next(0) % 20));
        check(corvelle_release_gl(instance));
        break;
      }
      case 11: {
        corvelle_scene scene;
        check(corvelle_get_scene(instance, &scene));
        if (instance != nullptr && (scene.scope > 1 || scene.colours > CORVELLE_COLOURS_RANDOM)) __builtin_trap();
        uint8_t record[CORVELLE_RECORD_SIZE + 1];
        check(corvelle_default_record(record, CORVELLE_RECORD_SIZE + in.next(0) % 2));
        break;
      }
      case 12: check(corvelle_set_gl_loader(instance, in.next(0) % 2 ? nullLoader : nullptr, nullptr)); break;
      default: check(corvelle_clear_sound(instance)); break;
    }
  }
  corvelle_destroy(instance);
  return 0;
}
