/* offscreen_png.c: renders the first frames of a WAV file through libcorvelle,
 * offscreen (no window, no X server), into PNG files.
 *
 *   offscreen_png IN.wav OUTDIR [FRAMES [WIDTHxHEIGHT [FPS]]]
 *
 * writes OUTDIR/frame_000000.png ... (10 frames of 320x240 at 30 fps by
 * default): the frames corvelle-render draws for that WAV with the default
 * settings. SDL2 reads the WAV (16-bit or float samples, any channel
 * count); stb_image_write writes the PNGs.
 * Build: cc -std=c99 offscreen_png.c $(pkg-config --cflags --libs corvelle sdl2 stb) */
#include <stdio.h>
#include <stdlib.h>

#include <SDL.h>
#include <corvelle/corvelle.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

/* Prints what failed and the library's message, then ends the program. */
static void check(corvelle_status status, const char* what) {
  if (status == CORVELLE_OK) return;
  fprintf(stderr, "offscreen_png: %s: %s (%s)\n", what, corvelle_last_error(), corvelle_status_name(status));
  exit(1);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: offscreen_png IN.wav OUTDIR [FRAMES [WIDTHxHEIGHT [FPS]]]\n");
    return 2;
  }
  int frames = argc > 3 ? atoi(argv[3]) : 10, width = 320, height = 240, fps = argc > 5 ? atoi(argv[5]) : 30;
  if (argc > 4 && sscanf(argv[4], "%dx%d", &width, &height) != 2) width = 0;
  if (frames < 1 || width < 1 || height < 1 || fps < 1) {
    fprintf(stderr, "offscreen_png: FRAMES, the size and FPS must be positive numbers\n");
    return 2;
  }

  /* The whole file, in its own sample format. */
  SDL_AudioSpec spec;
  Uint8* sound = NULL;
  Uint32 bytes = 0;
  if (!SDL_LoadWAV(argv[1], &spec, &sound, &bytes)) {
    fprintf(stderr, "offscreen_png: %s: %s\n", argv[1], SDL_GetError());
    return 1;
  }
  const int isFloat = SDL_AUDIO_ISFLOAT(spec.format);
  if (spec.format != AUDIO_S16SYS && spec.format != AUDIO_F32SYS) {
    fprintf(stderr, "offscreen_png: %s: only 16-bit and float WAV files are read here\n", argv[1]);
    return 1;
  }
  const size_t frameBytes = (size_t)spec.channels * (isFloat ? 4 : 2);
  const size_t total = bytes / frameBytes;

  corvelle_instance* vis = NULL;
  check(corvelle_create(&vis), "create");
  uint8_t* rgba = malloc((size_t)width * height * 4);
  if (!rgba) return 1;

  size_t fed = 0;  /* frames of sound fed so far */
  for (int n = 0; n < frames; ++n) {
    double seconds = (double)n / fps;
    /* Feed on to the end of the block the frame analyses (576 frames from
     * its time), continuing the sound fed before. */
    size_t until = (size_t)(seconds * spec.freq) + CORVELLE_VIS_POSITIONS + 1;
    if (until > total) until = total;
    if (until > fed) {
      const Uint8* at = sound + fed * frameBytes;
      double start = (double)fed / spec.freq;
      if (isFloat)
        check(corvelle_feed_f32(vis, (const float*)at, until - fed, spec.channels, spec.freq, start), "feed");
      else
        check(corvelle_feed_s16(vis, (const int16_t*)at, until - fed, spec.channels, spec.freq, start), "feed");
      fed = until;
    }
    check(corvelle_draw_offscreen(vis, seconds, width, height, rgba, 0), "draw");
    char name[4096];
    snprintf(name, sizeof name, "%s/frame_%06d.png", argv[2], n);
    if (!stbi_write_png(name, width, height, 4, rgba, width * 4)) {
      fprintf(stderr, "offscreen_png: cannot write %s\n", name);
      return 1;
    }
  }
  printf("wrote %d frames of %dx%d into %s\n", frames, width, height, argv[2]);
  free(rgba);
  corvelle_destroy(vis);
  SDL_FreeWAV(sound);
  return 0;
}
