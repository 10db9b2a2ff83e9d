/* c_api_test.c: the C API from C99: every function, and each error it
 * reports (null pointers, zero and absurd sizes, channels and rates out of
 * range, NaN and infinite numbers, unknown names and keys, records of the
 * wrong length), as a table of cases. A case passes when its call returns
 * the status it names with a message for an error, and the instance is
 * left as it was. Then 1.1's calls that need no GL: the default record, a
 * new instance's scene, the log, the settings of the plug-in's window.
 * Built with -std=c99 -pedantic -Werror. */
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "corvelle/corvelle.h"

/* Drives the library through its C interface and adds up mismatches in one counter, which decides
   the exit code. Small argument-free functions each make one call with fixed arguments; a table
   pairs them with the status wanted, and main runs the rows on one shared instance, comparing its
   record before and after. Three longer checks then cover successful calls, the log and scene, and
   the window settings. They need the table to have left the shared instance at its defaults,
   because the first of them compares its values with the declared defaults. */
static int failures = 0;

/* Checks one call's status and its message. */
static void expect(const char* what, corvelle_status got, corvelle_status want) {
  /* The call under test ran while the arguments were evaluated, so this reads the message that
     call left behind. */
  const char* message = corvelle_last_error();
  /* A wrong status hides the message check, so one call adds at most one failure. With the right
     status, success must leave an empty message and an error a non-empty one; text left over from
     an earlier error would therefore fail a later successful call. */
  if (got != want) {
    printf("FAIL %s: %s (%s), wanted %s\n", what, corvelle_status_name(got), message, corvelle_status_name(want));
    failures++;
  } else if ((want == CORVELLE_OK) != (message[0] == '\0')) {
    printf("FAIL %s: message '%s' for %s\n", what, message, corvelle_status_name(got));
    failures++;
  }
}

/* Created first in main and destroyed last. Calls that should alter an instance for good use one
   of their own instead. */
static corvelle_instance* shared;
/* Never written, so it is silence throughout. Its 18432 samples cover 2048 frames of 9 channels,
   so even the refused nine-channel feed points at enough memory. */
static int16_t pcm[2 * 9 * 1024];
/* Still all zero while the table runs; successes fills it later. It holds 2048 frames of 8
   channels, twice what one feed there uses. */
static float pcmFloat[2 * 8 * 1024];
/* Exactly one 16 by 16 picture at 4 bytes a pixel: 1024 bytes in rows of 64. A draw accepted at a
   larger size would write past it. */
static uint8_t rgba[16 * 16 * 4];
/* Passed as both spectrum and waveform, since the tests look only at the status of the call. */
static uint8_t visBytes[CORVELLE_VIS_BYTES];

/* One call of the table: returns its status. */
typedef corvelle_status (*Call)(void);

/* Wrapping a call this way gives functions with different parameters the one signature the table
   can hold. */
static corvelle_status createNullOut(void) { return corvelle_create(NULL); }
/* The size is correct here, so the null pointer is the only thing to object to. */
static corvelle_status recordNull(void) {
  corvelle_instance* out = NULL;
  return corvelle_create_from_record(NULL, CORVELLE_RECORD_SIZE, &out);
}
/* An instance handed back despite the short length turns the result into CORVELLE_OK, which the
   table does not want, so the row fails even if the status was right. */
static corvelle_status recordShort(void) {
  unsigned char record[CORVELLE_RECORD_SIZE] = {0};
  corvelle_instance* out = NULL;
  corvelle_status s = corvelle_create_from_record(record, 55, &out);
  return out == NULL ? s : CORVELLE_OK;
}
/* The array is larger than the stated 57 bytes, so the length is wrong while the memory behind it
   is real. */
static corvelle_status recordLong(void) {
  unsigned char record[64] = {0};
  corvelle_instance* out = NULL;
  return corvelle_create_from_record(record, 57, &out);
}
/* The sample buffer serves only as a non-null pointer, leaving the zero length as the sole error. */
static corvelle_status recordZero(void) {
  corvelle_instance* out = NULL;
  return corvelle_create_from_record(pcm, 0, &out);
}
static corvelle_status describeNegative(void) {
  corvelle_setting_info info;
  return corvelle_setting_describe((corvelle_setting)-1, &info);
}
/* Settings run from 0 to CORVELLE_SETTING_COUNT - 1, so the count itself is the first value past
   the end. */
static corvelle_status describeCount(void) {
  corvelle_setting_info info;
  return corvelle_setting_describe(CORVELLE_SETTING_COUNT, &info);
}
static corvelle_status describeNullOut(void) { return corvelle_setting_describe(CORVELLE_SETTING_AMPLITUDE, NULL); }
/* The capital A must prevent a match: names are compared with their case. */
static corvelle_status findUnknown(void) {
  corvelle_setting s;
  return corvelle_setting_find("Amplitude", &s);
}
static corvelle_status findEmpty(void) {
  corvelle_setting s;
  return corvelle_setting_find("", &s);
}
/* A null name is an invalid argument, while the empty string above is a proper name that merely
   matches nothing. */
static corvelle_status findNull(void) {
  corvelle_setting s;
  return corvelle_setting_find(NULL, &s);
}
static corvelle_status getNullInstance(void) {
  int32_t v;
  return corvelle_get(NULL, CORVELLE_SETTING_AMPLITUDE, &v);
}
static corvelle_status getNullValue(void) { return corvelle_get(shared, CORVELLE_SETTING_AMPLITUDE, NULL); }
static corvelle_status getNoSetting(void) {
  int32_t v;
  return corvelle_get(shared, (corvelle_setting)99, &v);
}
/* For the refused values from here on, the status is half the test: main's record comparison also
   shows that the value was neither stored nor clamped to the nearest limit. */
static corvelle_status setAmplitudeZero(void) { return corvelle_set(shared, CORVELLE_SETTING_AMPLITUDE, 0); }
static corvelle_status setAmplitude17(void) { return corvelle_set(shared, CORVELLE_SETTING_AMPLITUDE, 17); }
static corvelle_status setModeFour(void) { return corvelle_set(shared, CORVELLE_SETTING_DISPLAY_MODE, 4); }
/* An on/off setting takes 0 or 1; another non-zero number is refused, not read as on. */
static corvelle_status setFlagTwo(void) { return corvelle_set(shared, CORVELLE_SETTING_TUNNEL, 2); }
static corvelle_status setBlendNegative(void) { return corvelle_set(shared, CORVELLE_SETTING_DATA_BLEND, -1); }
static corvelle_status setWidthZero(void) { return corvelle_set(shared, CORVELLE_SETTING_WINDOW_WIDTH, 0); }
/* This is the largest int32_t, so it reaches the library unchanged and has to be stopped by the
   range check, not by a conversion. */
static corvelle_status setWidthHuge(void) { return corvelle_set(shared, CORVELLE_SETTING_WINDOW_WIDTH, 2147483647); }
static corvelle_status setByUnknownName(void) { return corvelle_set_by_name(shared, "spin-w", 1); }
static corvelle_status setByNullName(void) { return corvelle_set_by_name(shared, NULL, 1); }
/* Setting names join their words with hyphens, as in window-width, so the underscore makes this
   one unknown. */
static corvelle_status getByUnknownName(void) {
  int32_t v;
  return corvelle_get_by_name(shared, "display_mode", &v);
}
/* The array has the full record size although 55 is passed, so a library that ignored the length
   would still write inside it. */
static corvelle_status readRecordShort(void) {
  unsigned char record[CORVELLE_RECORD_SIZE];
  return corvelle_read_record(shared, record, 55);
}
static corvelle_status readRecordNull(void) { return corvelle_read_record(shared, NULL, CORVELLE_RECORD_SIZE); }
static corvelle_status writeRecordLong(void) {
  unsigned char record[64] = {0};
  return corvelle_write_record(shared, record, 64);
}
static corvelle_status writeRecordNullInstance(void) {
  unsigned char record[CORVELLE_RECORD_SIZE] = {0};
  return corvelle_write_record(NULL, record, CORVELLE_RECORD_SIZE);
}
/* The null quit pointer in these key calls is not what gets reported: the wanted status is the
   unknown key. */
static corvelle_status keyUnknown(void) { return corvelle_press_key(shared, 'Z', NULL); }
static corvelle_status keyZero(void) { return corvelle_press_key(shared, 0, NULL); }
static corvelle_status keyHuge(void) { return corvelle_press_key(shared, 0xFFFFFFFFu, NULL); }
static corvelle_status keyNullInstance(void) { return corvelle_press_key(NULL, CORVELLE_KEY_1, NULL); }
static corvelle_status feedZeroChannels(void) { return corvelle_feed_s16(shared, pcm, 16, 0, 44100, 0.0); }
/* 16 frames of 9 channels are 144 samples, well inside pcm, so only the channel count is wrong. */
static corvelle_status feedNineChannels(void) { return corvelle_feed_s16(shared, pcm, 16, 9, 44100, 0.0); }
/* 7999 here and 192001 below lie one step outside 8000 and 192000, which successes feeds without
   error; together they pin both ends of the range. */
static corvelle_status feedRateLow(void) { return corvelle_feed_s16(shared, pcm, 16, 2, 7999, 0.0); }
static corvelle_status feedRateHigh(void) { return corvelle_feed_f32(shared, pcmFloat, 16, 2, 192001, 0.0); }
static corvelle_status feedRateNegative(void) { return corvelle_feed_s16(shared, pcm, 16, 2, -44100, 0.0); }
static corvelle_status feedNullSamples(void) { return corvelle_feed_s16(shared, NULL, 16, 2, 44100, 0.0); }
/* With no frames there is nothing to read, so a null pointer is accepted here, unlike in the call
   above with 16 frames. */
static corvelle_status feedNullNoFrames(void) { return corvelle_feed_f32(shared, NULL, 0, 2, 44100, 0.0); }
/* Comparisons with NaN are false, so a test such as time < 0 would let it through; the library has
   to look for it explicitly. */
static corvelle_status feedTimeNan(void) { return corvelle_feed_s16(shared, pcm, 16, 2, 44100, NAN); }
static corvelle_status feedTimeInfinite(void) { return corvelle_feed_f32(shared, pcmFloat, 16, 2, 44100, INFINITY); }
/* The cast gives SIZE_MAX. Multiplied by 8 channels it wraps around in size_t, so the count must
   be refused before any size is computed from it; pcm really holds 2304 frames of 8 channels. */
static corvelle_status feedAbsurdFrames(void) { return corvelle_feed_s16(shared, pcm, (size_t)-1, 8, 44100, 0.0); }
static corvelle_status feedNullInstance(void) { return corvelle_feed_s16(NULL, pcm, 16, 2, 44100, 0.0); }
static corvelle_status visNullSpectrum(void) { return corvelle_feed_vis_data(shared, NULL, visBytes, 2); }
static corvelle_status visThreeChannels(void) { return corvelle_feed_vis_data(shared, visBytes, visBytes, 3); }
static corvelle_status clearNull(void) { return corvelle_clear_sound(NULL); }
static corvelle_status drawZeroWidth(void) { return corvelle_draw_offscreen(shared, 0.0, 0, 16, rgba, 0); }
static corvelle_status drawNegativeHeight(void) { return corvelle_draw_offscreen(shared, 0.0, 16, -1, rgba, 0); }
/* The picture would be far larger than rgba, so the refusal has to come before any pixel is
   written. */
static corvelle_status drawHuge(void) { return corvelle_draw_offscreen(shared, 0.0, 16385, 16, rgba, 0); }
static corvelle_status drawNullBuffer(void) { return corvelle_draw_offscreen(shared, 0.0, 16, 16, NULL, 0); }
/* 16 pixels of 4 bytes need 64 bytes a row, so 63 is one short. The stride of 0 in the other draws
   is accepted, as the successful ones later show. */
static corvelle_status drawShortStride(void) { return corvelle_draw_offscreen(shared, 0.0, 16, 16, rgba, 63); }
static corvelle_status drawTimeNan(void) { return corvelle_draw_offscreen(shared, NAN, 16, 16, rgba, 0); }
static corvelle_status drawGlNull(void) { return corvelle_draw_gl(NULL, 0.0, 16, 16); }
/* No GL context is current here either, yet the wanted status is the range error: sizes are
   checked before the context. */
static corvelle_status drawGlZero(void) { return corvelle_draw_gl(shared, 0.0, 16, 0); }
/* The arguments are all valid, so the missing context is what remains to report. This holds only
   while the test program makes no GL context current. */
static corvelle_status drawGlNoContext(void) { return corvelle_draw_gl(shared, 0.0, 16, 16); }
static corvelle_status rectNull(void) { return corvelle_draw_gl_rect(NULL, 0.0, 0, 0, 16, 16); }
static corvelle_status rectFarLeft(void) { return corvelle_draw_gl_rect(shared, 0.0, -16385, 0, 16, 16); }
static corvelle_status rectFarUp(void) { return corvelle_draw_gl_rect(shared, 0.0, 0, 16385, 16, 16); }
static corvelle_status rectZeroWidth(void) { return corvelle_draw_gl_rect(shared, 0.0, 0, 0, 0, 16); }
static corvelle_status rectTimeInfinite(void) { return corvelle_draw_gl_rect(shared, INFINITY, 0, 0, 16, 16); }
/* Reaching the missing-context error shows that a negative x such as -5 passes the range check;
   only far offsets such as -16385 are refused. */
static corvelle_status rectNoContext(void) { return corvelle_draw_gl_rect(shared, 0.0, -5, 7, 16, 16); }
static corvelle_status releaseNull(void) { return corvelle_release_gl(NULL); }
/* Having nothing to release counts as success, so a host can call this without tracking whether it
   ever drew with GL. */
static corvelle_status releaseNothing(void) { return corvelle_release_gl(shared); }
static corvelle_status loaderNull(void) { return corvelle_set_gl_loader(NULL, NULL, NULL); }
static corvelle_status pacingNull(void) { return corvelle_set_pacing(NULL, CORVELLE_PACING_PLAYER); }
static corvelle_status pacingTwo(void) { return corvelle_set_pacing(shared, 2); }
static corvelle_status pacingNegative(void) { return corvelle_set_pacing(shared, -1); }
static corvelle_status sceneNull(void) {
  corvelle_scene scene;
  return corvelle_get_scene(NULL, &scene);
}
static corvelle_status sceneNullOut(void) { return corvelle_get_scene(shared, NULL); }
static corvelle_status defaultNull(void) { return corvelle_default_record(NULL, CORVELLE_RECORD_SIZE); }
/* As in readRecordShort, the array is full-sized and only the length passed is one byte short. */
static corvelle_status defaultShort(void) {
  unsigned char record[CORVELLE_RECORD_SIZE];
  return corvelle_default_record(record, CORVELLE_RECORD_SIZE - 1);
}

/* The text is only a label for failure lines; the function pointer makes the call and the last
   field is the status it must return. */
struct Case {
  const char* what;
  Call call;
  corvelle_status want;
};

/* Rows run in order on the same instance. Two of them want CORVELLE_OK, and main demands an
   unchanged record from those too, so a call that succeeds in changing a setting does not belong
   here. */
static const struct Case kCases[] = {
    {"create with a null out", createNullOut, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"a null record", recordNull, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"a record of 55 bytes", recordShort, CORVELLE_ERROR_RECORD_SIZE},
    {"a record of 57 bytes", recordLong, CORVELLE_ERROR_RECORD_SIZE},
    {"a record of 0 bytes", recordZero, CORVELLE_ERROR_RECORD_SIZE},
    {"describe -1", describeNegative, CORVELLE_ERROR_OUT_OF_RANGE},
    {"describe the count", describeCount, CORVELLE_ERROR_OUT_OF_RANGE},
    {"describe into null", describeNullOut, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"find a name in another case", findUnknown, CORVELLE_ERROR_UNKNOWN_NAME},
    {"find the empty name", findEmpty, CORVELLE_ERROR_UNKNOWN_NAME},
    {"find a null name", findNull, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"get on a null instance", getNullInstance, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"get into null", getNullValue, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"get setting 99", getNoSetting, CORVELLE_ERROR_OUT_OF_RANGE},
    {"amplitude 0", setAmplitudeZero, CORVELLE_ERROR_OUT_OF_RANGE},
    {"amplitude 17", setAmplitude17, CORVELLE_ERROR_OUT_OF_RANGE},
    {"display mode 4", setModeFour, CORVELLE_ERROR_OUT_OF_RANGE},
    {"tunnel 2", setFlagTwo, CORVELLE_ERROR_OUT_OF_RANGE},
    {"data blend -1", setBlendNegative, CORVELLE_ERROR_OUT_OF_RANGE},
    {"window width 0", setWidthZero, CORVELLE_ERROR_OUT_OF_RANGE},
    {"window width 2^31-1", setWidthHuge, CORVELLE_ERROR_OUT_OF_RANGE},
    {"set an unknown name", setByUnknownName, CORVELLE_ERROR_UNKNOWN_NAME},
    {"set a null name", setByNullName, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"get an unknown name", getByUnknownName, CORVELLE_ERROR_UNKNOWN_NAME},
    {"read a record into 55 bytes", readRecordShort, CORVELLE_ERROR_RECORD_SIZE},
    {"read a record into null", readRecordNull, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"write a record of 64 bytes", writeRecordLong, CORVELLE_ERROR_RECORD_SIZE},
    {"write a record to a null instance", writeRecordNullInstance, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"key Z", keyUnknown, CORVELLE_ERROR_UNKNOWN_KEY},
    {"key 0", keyZero, CORVELLE_ERROR_UNKNOWN_KEY},
    {"key 0xFFFFFFFF", keyHuge, CORVELLE_ERROR_UNKNOWN_KEY},
    {"a key on a null instance", keyNullInstance, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"0 channels", feedZeroChannels, CORVELLE_ERROR_OUT_OF_RANGE},
    {"9 channels", feedNineChannels, CORVELLE_ERROR_OUT_OF_RANGE},
    {"7999 Hz", feedRateLow, CORVELLE_ERROR_OUT_OF_RANGE},
    {"192001 Hz", feedRateHigh, CORVELLE_ERROR_OUT_OF_RANGE},
    {"-44100 Hz", feedRateNegative, CORVELLE_ERROR_OUT_OF_RANGE},
    {"null samples", feedNullSamples, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"null samples, no frames", feedNullNoFrames, CORVELLE_OK},
    {"a feed at NaN seconds", feedTimeNan, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"a feed at infinite seconds", feedTimeInfinite, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"SIZE_MAX frames", feedAbsurdFrames, CORVELLE_ERROR_OUT_OF_RANGE},
    {"a feed to a null instance", feedNullInstance, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"vis data without a spectrum", visNullSpectrum, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"vis data of 3 channels", visThreeChannels, CORVELLE_ERROR_OUT_OF_RANGE},
    {"clear a null instance", clearNull, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"a draw 0 wide", drawZeroWidth, CORVELLE_ERROR_OUT_OF_RANGE},
    {"a draw -1 high", drawNegativeHeight, CORVELLE_ERROR_OUT_OF_RANGE},
    {"a draw 16385 wide", drawHuge, CORVELLE_ERROR_OUT_OF_RANGE},
    {"a draw into null", drawNullBuffer, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"a stride of 63 for 16 pixels", drawShortStride, CORVELLE_ERROR_OUT_OF_RANGE},
    {"a draw at NaN seconds", drawTimeNan, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"a GL draw on a null instance", drawGlNull, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"a GL draw 0 high", drawGlZero, CORVELLE_ERROR_OUT_OF_RANGE},
    {"a GL draw with no context current", drawGlNoContext, CORVELLE_ERROR_NO_GL},
    {"a rectangle on a null instance", rectNull, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"a rectangle at x -16385", rectFarLeft, CORVELLE_ERROR_OUT_OF_RANGE},
    {"a rectangle at y 16385", rectFarUp, CORVELLE_ERROR_OUT_OF_RANGE},
    {"a rectangle 0 wide", rectZeroWidth, CORVELLE_ERROR_OUT_OF_RANGE},
    {"a rectangle at infinite seconds", rectTimeInfinite, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"a rectangle with no context current", rectNoContext, CORVELLE_ERROR_NO_GL},
    {"release the GL of a null instance", releaseNull, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"release GL never used", releaseNothing, CORVELLE_OK},
    {"a loader for a null instance", loaderNull, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"pacing of a null instance", pacingNull, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"pacing 2", pacingTwo, CORVELLE_ERROR_OUT_OF_RANGE},
    {"pacing -1", pacingNegative, CORVELLE_ERROR_OUT_OF_RANGE},
    {"the scene of a null instance", sceneNull, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"the scene into null", sceneNullOut, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"the default record into null", defaultNull, CORVELLE_ERROR_INVALID_ARGUMENT},
    {"the default record into 55 bytes", defaultShort, CORVELLE_ERROR_RECORD_SIZE},
};

/* The log's lines, as a host keeps them. */
struct LogLines {
  /* Counted apart so that since11 can ask for exactly one line of a level; a line of another level
     changes neither. */
  int errors, infos;
  /* Keeps at most 511 characters. The comparison with corvelle_last_error needs the whole message
     to fit. */
  char last[512];
  corvelle_log_level lastLevel;
};
/* Receives through user the struct that was registered with corvelle_set_log, and copies the text
   so that nothing depends on how long the library keeps the line. */
static void keepLine(void* user, corvelle_log_level level, const char* line) {
  struct LogLines* lines = (struct LogLines*)user;
  if (level == CORVELLE_LOG_ERROR) lines->errors++;
  if (level == CORVELLE_LOG_INFO) lines->infos++;
  lines->lastLevel = level;
  /* strncpy adds no terminator when the source fills the space, hence the explicit zero in the
     last byte afterwards. */
  strncpy(lines->last, line, sizeof(lines->last) - 1);
  lines->last[sizeof(lines->last) - 1] = '\0';
}

/* The settings of the plug-in's own window, by name. */
static const char* const kWindowSettings[] = {"show-key-help", "always-on-top", "full-screen-640",
                                              "full-screen-desktop", "window-x", "window-y",
                                              "window-width", "window-height"};

/* corvelle_setting_is_window: 1 for exactly those, 0 for the others and for
 * values that are no setting. */
static void windowSettings(void) {
  /* Just below the first setting, just past the last, a stray number, and both extremes of int. */
  static const int kNoSettings[] = {-1, CORVELLE_SETTING_COUNT, 99, INT_MIN, INT_MAX};
  corvelle_setting_info info;
  int s, want, windows = 0;
  size_t i;
  for (s = 0; s < CORVELLE_SETTING_COUNT; ++s) {
    expect("describe", corvelle_setting_describe((corvelle_setting)s, &info), CORVELLE_OK);
    /* Reset for each setting, then raised to 1 if the name reported by the library is in the list.
       The expectation thus rests on names, not on the order of the enum. */
    want = 0;
    for (i = 0; i < sizeof(kWindowSettings) / sizeof(kWindowSettings[0]); ++i)
      if (strcmp(info.name, kWindowSettings[i]) == 0) want = 1;
    windows += want;
    /* Compares with exactly 1 or 0, so another non-zero answer for a window setting fails as well. */
    if (corvelle_setting_is_window((corvelle_setting)s) != want) {
      printf("FAIL %s is %sa window setting\n", info.name, want ? "not " : "");
      failures++;
    }
  }
  /* Guards the list itself. If the library no longer had one of the eight names, the loop would
     simply never meet it, and windows would end at 7. */
  if (windows != (int)(sizeof(kWindowSettings) / sizeof(kWindowSettings[0]))) {
    printf("FAIL the table has %d of the window's %d settings\n", windows,
           (int)(sizeof(kWindowSettings) / sizeof(kWindowSettings[0])));
    failures++;
  }
  for (i = 0; i < sizeof(kNoSettings) / sizeof(kNoSettings[0]); ++i)
    if (corvelle_setting_is_window((corvelle_setting)kNoSettings[i]) != 0) {
      printf("FAIL %d, no setting, is a window setting\n", kNoSettings[i]);
      failures++;
    }
}

/* 1.1's calls that need no GL: the default record, the scene, the log. */
static void since11(void) {
  unsigned char defaults[CORVELLE_RECORD_SIZE], fresh[CORVELLE_RECORD_SIZE];
  corvelle_instance* instance = NULL;
  corvelle_scene scene;
  struct LogLines lines;
  /* The counters must start at zero, since keepLine only adds to them. */
  memset(&lines, 0, sizeof(lines));
  expect("the default record", corvelle_default_record(defaults, sizeof(defaults)), CORVELLE_OK);
  expect("create", corvelle_create(&instance), CORVELLE_OK);
  expect("its record", corvelle_read_record(instance, fresh, sizeof(fresh)), CORVELLE_OK);
  /* Compares all bytes, so a default changed in one place but not in the other shows up here. */
  if (memcmp(defaults, fresh, sizeof(fresh)) != 0) {
    printf("FAIL the default record is not a new instance's\n");
    failures++;
  }
  expect("the scene", corvelle_get_scene(instance, &scene), CORVELLE_OK);
  /* Nothing has been fed or drawn yet, so the scene must be unstarted with no steps, and show the
     defaults: tunnel and clouds on, scope 0, earth colours. */
  if (scene.started != 0 || scene.steps != 0 || scene.tunnel != 1 || scene.clouds != 1 || scene.scope != 0 ||
      scene.colours != CORVELLE_COLOURS_EARTH || scene.cycling != 0) {
    printf("FAIL a new instance's scene: started %d steps %d tunnel %d clouds %d scope %d colours %d\n",
           (int)scene.started, (int)scene.steps, (int)scene.tunnel, (int)scene.clouds, (int)scene.scope,
           (int)scene.colours);
    failures++;
  }
  /* The log is set for the library as a whole, not for an instance, and it now holds the address
     of a local struct. It must be switched off before this function returns. */
  corvelle_set_log(keepLine, &lines);
  expect("an unknown key, logged", corvelle_press_key(instance, 'Z', NULL), CORVELLE_ERROR_UNKNOWN_KEY);
  /* One failed call must give one error line, with the same text that corvelle_last_error returns. */
  if (lines.errors != 1 || lines.lastLevel != CORVELLE_LOG_ERROR || strcmp(lines.last, corvelle_last_error()) != 0) {
    printf("FAIL the log's error line: %d lines, '%s'\n", lines.errors, lines.last);
    failures++;
  }
  /* Two draws must yield a single information line. successes has already drawn offscreen on
     another instance with no log set, and the line is still expected here, so the order in main is
     part of this check. */
  expect("a draw offscreen, logged once", corvelle_draw_offscreen(instance, 0.0, 16, 16, rgba, 0), CORVELLE_OK);
  expect("and again", corvelle_draw_offscreen(instance, 0.025, 16, 16, rgba, 0), CORVELLE_OK);
  if (lines.infos != 1 || strstr(lines.last, "offscreen") == NULL) {
    printf("FAIL the log's information: %d lines, '%s'\n", lines.infos, lines.last);
    failures++;
  }
  corvelle_set_log(NULL, NULL);
  /* The call still fails with its status, but the count of errors has to stay at 1 now that the
     callback is gone. */
  expect("an unknown name, no log", corvelle_set_by_name(instance, "nothing", 1), CORVELLE_ERROR_UNKNOWN_NAME);
  if (lines.errors != 1) {
    printf("FAIL a line after the log was stopped\n");
    failures++;
  }
  corvelle_destroy(instance);
}

/* The calls that succeed: versions, the table, settings, record, keys, sound, a draw. */
static void successes(void) {
  corvelle_setting_info info;
  corvelle_setting found;
  unsigned char record[CORVELLE_RECORD_SIZE], back[CORVELLE_RECORD_SIZE];
  int32_t value = 0;
  int quit = -1, s, i;
  char version[32];
  corvelle_instance* fromRecord = NULL;

  sprintf(version, "%d.%d.%d", CORVELLE_VERSION_MAJOR, CORVELLE_VERSION_MINOR, CORVELLE_VERSION_PATCH);
  /* The number packs the three parts into decimal places: 1.2.3 would give 10203. */
  if (strcmp(corvelle_version(), version) != 0 || corvelle_version_number() != 10000 * CORVELLE_VERSION_MAJOR +
                                                                                 100 * CORVELLE_VERSION_MINOR +
                                                                                 CORVELLE_VERSION_PATCH) {
    printf("FAIL version %s %d\n", corvelle_version(), corvelle_version_number());
    failures++;
  }
  /* 42 is no status, and the function must still return a printable text, which expect relies on
     when it reports a mismatch. */
  if (strcmp(corvelle_status_name((corvelle_status)42), "unknown status") != 0) failures++;
  for (s = 0; s < CORVELLE_SETTING_COUNT; ++s) {
    expect("describe", corvelle_setting_describe((corvelle_setting)s, &info), CORVELLE_OK);
    expect("find by its own name", corvelle_setting_find(info.name, &found), CORVELLE_OK);
    expect("get", corvelle_get(shared, (corvelle_setting)s, &value), CORVELLE_OK);
    /* Checks that number, name and description all lead to the same setting, that the shared
       instance still holds its default, and that the default lies between the limits. */
    if ((int)found != s || info.setting != (corvelle_setting)s || value != info.default_value ||
        info.minimum > info.default_value || info.default_value > info.maximum) {
      printf("FAIL setting %d (%s): found %d, default %d, value %d\n", s, info.name, (int)found,
             (int)info.default_value, (int)value);
      failures++;
    }
    /* The maximum goes in by number and is read by name; the minimum then goes in by name and is
       read by number. Both routes must therefore reach the same value, and both limits must be
       accepted. */
    expect("set the maximum", corvelle_set(shared, (corvelle_setting)s, info.maximum), CORVELLE_OK);
    expect("get by name", corvelle_get_by_name(shared, info.name, &value), CORVELLE_OK);
    if (value != info.maximum) failures++;
    expect("set the minimum by name", corvelle_set_by_name(shared, info.name, info.minimum), CORVELLE_OK);
    expect("get", corvelle_get(shared, (corvelle_setting)s, &value), CORVELLE_OK);
    if (value != info.minimum) failures++;
    /* Needed later in this function, where the shared instance's record is taken as the default
       one. */
    expect("back to the default", corvelle_set(shared, (corvelle_setting)s, info.default_value), CORVELLE_OK);
  }
  /* A record holds any value; it comes back byte for byte. */
  for (i = 0; i < CORVELLE_RECORD_SIZE; ++i) record[i] = (unsigned char)(i * 37 + 11);
  /* The bytes start 11, 48, 85, and byte 7 wraps from 270 to 14. As 37 is odd, no value repeats
     within the record, so a swapped or shifted byte is noticed. Unlike corvelle_set, this call
     accepts values outside the settings' ranges. */
  expect("a record of odd values", corvelle_create_from_record(record, sizeof(record), &fromRecord), CORVELLE_OK);
  expect("read it back", corvelle_read_record(fromRecord, back, sizeof(back)), CORVELLE_OK);
  if (memcmp(record, back, sizeof(record)) != 0) {
    printf("FAIL the record did not come back as it was\n");
    failures++;
  }
  /* This step only fetches the shared instance's record into the buffer; the next call writes it
     over the odd values, and the last read confirms that none of them survived. */
  expect("write the default one over it", corvelle_read_record(shared, record, sizeof(record)), CORVELLE_OK);
  expect("", corvelle_write_record(fromRecord, record, sizeof(record)), CORVELLE_OK);
  expect("", corvelle_read_record(fromRecord, back, sizeof(back)), CORVELLE_OK);
  if (memcmp(record, back, sizeof(record)) != 0) failures++;
  /* Keys: Escape asks to quit, the others do not. */
  expect("Escape", corvelle_press_key(fromRecord, CORVELLE_KEY_ESCAPE, &quit), CORVELLE_OK);
  if (quit != 1) failures++;
  expect("key 7", corvelle_press_key(fromRecord, CORVELLE_KEY_7, &quit), CORVELLE_OK);
  /* quit was still 1 from Escape, so a 0 here proves that the call writes the answer for ordinary
     keys too. */
  if (quit != 0) failures++;
  /* Sound: NaN and infinite samples, float and 16-bit, 1 and 8 channels, then a draw. */
  for (i = 0; i < 2 * 8 * 1024; ++i) pcmFloat[i] = (float)sin(i * 0.05);
  /* Bad sample values are accepted, whereas a NaN or infinite time is an error: sound may contain
     anything, the clock may not. */
  pcmFloat[3] = NAN;
  pcmFloat[5] = INFINITY;
  pcmFloat[7] = -INFINITY;
  /* Uses 1024 times 8, or 8192, of the 16384 floats, including the three odd ones near the start. */
  expect("floats with NaN and infinities", corvelle_feed_f32(fromRecord, pcmFloat, 1024, 8, 48000, 0.0),
         CORVELLE_OK);
  expect("mono 16-bit", corvelle_feed_s16(fromRecord, pcm, 1024, 1, 8000, 0.0), CORVELLE_OK);
  expect("vis data", corvelle_feed_vis_data(fromRecord, visBytes, visBytes, 1), CORVELLE_OK);
  expect("clear", corvelle_clear_sound(fromRecord), CORVELLE_OK);
  expect("floats again", corvelle_feed_f32(fromRecord, pcmFloat, 1024, 8, 192000, 0.0), CORVELLE_OK);
  expect("a draw offscreen", corvelle_draw_offscreen(fromRecord, 0.001, 16, 16, rgba, 0), CORVELLE_OK);
  /* The fourth byte is the first pixel's alpha, which must be opaque. The buffer was zero until
     this draw, the first that succeeds, so the 255 can only come from it. */
  if (rgba[3] != 255) failures++;
  corvelle_destroy(fromRecord);
  /* Returns no status to check; the test is that destroying null does no harm and the program
     carries on. */
  corvelle_destroy(NULL);
}

int main(void) {
  unsigned char before[CORVELLE_RECORD_SIZE], after[CORVELLE_RECORD_SIZE];
  size_t i;
  /* Must come first: the functions in the table read the shared pointer when they are called. */
  expect("create", corvelle_create(&shared), CORVELLE_OK);
  for (i = 0; i < sizeof(kCases) / sizeof(kCases[0]); ++i) {
    /* Taken afresh for each row, so a change is blamed on the row that made it and not on those
       after it. */
    corvelle_read_record(shared, before, sizeof(before));
    expect(kCases[i].what, kCases[i].call(), kCases[i].want);
    corvelle_read_record(shared, after, sizeof(after));
    /* Compares the bytes of the record only; state outside it, such as sound already fed, is not
       covered. */
    if (memcmp(before, after, sizeof(before)) != 0) {
      printf("FAIL %s changed the record\n", kCases[i].what);
      failures++;
    }
  }
  /* Has to follow the table directly, while the shared instance still has the values it was
     created with. */
  successes();
  since11();
  windowSettings();
  corvelle_destroy(shared);
  printf("%d failure(s)\n", failures);
  /* Returns 1 for any number of failures. The count itself would not do, because many systems keep
     only the low 8 bits of an exit code and 256 failures would look like success. */
  return failures == 0 ? 0 : 1;
}
