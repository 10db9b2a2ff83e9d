/* program_1_0.c: a program written against libcorvelle 1.0's header: it
 * draws frames offscreen from a sound of its own with keys between them and
 * writes them (raw RGBA) to standard output. library_abi_test.sh builds it
 * with 1.0's header (corvelle-1.0/) and with today's, runs both on today's
 * library and compares what they wrote. */
#include <corvelle/corvelle.h>
#include <math.h>
#include <stdio.h>

#define WIDTH 48
#define HEIGHT 36
#define RATE 44100

static int16_t sound[2 * RATE];
static uint8_t frame[WIDTH * HEIGHT * 4];

int main(void) {
  static const uint32_t keys[] = {CORVELLE_KEY_6, CORVELLE_KEY_2, CORVELLE_KEY_LEFT, CORVELLE_KEY_8};
  corvelle_instance* instance = NULL;
  int i;
  for (i = 0; i < RATE; ++i) sound[2 * i] = sound[2 * i + 1] = (int16_t)(12000 * sin(i * 0.031) * sin(i * 0.0007));
  if (corvelle_create(&instance) != CORVELLE_OK || corvelle_set(instance, CORVELLE_SETTING_SPIN_Y, 1) != CORVELLE_OK ||
      corvelle_feed_s16(instance, sound, RATE, 2, RATE, 0.0) != CORVELLE_OK) {
    fprintf(stderr, "%s\n", corvelle_last_error());
    return 1;
  }
  for (i = 0; i < 12; ++i) {
    if (i % 3 == 1 && corvelle_press_key(instance, keys[i / 3], NULL) != CORVELLE_OK) return 1;
    if (corvelle_draw_offscreen(instance, i / 30.0, WIDTH, HEIGHT, frame, 0) != CORVELLE_OK) {
      fprintf(stderr, "%s\n", corvelle_last_error());
      return 1;
    }
    fwrite(frame, 1, sizeof(frame), stdout);
  }
  corvelle_destroy(instance);
  return 0;
}
