/* library_bench.c: libcorvelle's offscreen frames per second (BENCHMARKS.md,
 * from bench/gst_bench.sh): a 16-bit WAV fed through the C API and drawn
 * offscreen, one context, as a player would, with the oscilloscope switched
 * on by key 6 at frame 0 as corvelle-render --keys 0:6 does.
 *
 *   corvelle_library_bench IN.wav FRAMES WIDTHxHEIGHT FPS
 *
 * prints the frames per second over the drawing loop's wall time (the
 * start-up left out, as the callers' steady state). */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <SDL.h>
#include <corvelle/corvelle.h>

/* Prints what failed and the library's message, then ends the program. */
static void check(corvelle_status status, const char* what) {
  if (status == CORVELLE_OK) return;
  fprintf(stderr, "library_bench: %s: %s (%s)\n", what, corvelle_last_error(), corvelle_status_name(status));
  exit(1);
}

/* Seconds on the monotonic clock. */
static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
  int frames = 0, width = 0, height = 0, fps = 0;
  if (argc != 5 || (frames = atoi(argv[2])) < 1 || sscanf(argv[3], "%dx%d", &width, &height) != 2 ||
      (fps = atoi(argv[4])) < 1) {
    fprintf(stderr, "usage: corvelle_library_bench IN.wav FRAMES WIDTHxHEIGHT FPS\n");
    return 2;
  }
  SDL_AudioSpec spec;
  Uint8* sound = NULL;
  Uint32 bytes = 0;
  if (!SDL_LoadWAV(argv[1], &spec, &sound, &bytes) || spec.format != AUDIO_S16SYS) {
    fprintf(stderr, "library_bench: %s: not a 16-bit WAV SDL reads\n", argv[1]);
    return 1;
  }
  const size_t frameBytes = (size_t)spec.channels * 2, total = bytes / frameBytes;
  corvelle_instance* vis = NULL;
  check(corvelle_create(&vis), "create");
  uint8_t* rgba = malloc((size_t)width * height * 4);
  if (!rgba) return 1;
  check(corvelle_press_key(vis, CORVELLE_KEY_6, NULL), "key 6");
  size_t fed = 0;
  const double began = now();
  for (int n = 0; n < frames; ++n) {
    const double seconds = (double)n / fps;
    size_t until = (size_t)(seconds * spec.freq) + CORVELLE_VIS_POSITIONS + 1;
    if (until > total) until = total;
    if (until > fed) {
      check(corvelle_feed_s16(vis, (const int16_t*)(sound + fed * frameBytes), until - fed, spec.channels, spec.freq,
                              (double)fed / spec.freq),
            "feed");
      fed = until;
    }
    check(corvelle_draw_offscreen(vis, seconds, width, height, rgba, 0), "draw");
  }
  printf("%.1f\n", frames / (now() - began));
  free(rgba);
  corvelle_destroy(vis);
  SDL_FreeWAV(sound);
  return 0;
}
