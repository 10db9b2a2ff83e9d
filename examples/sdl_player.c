/* sdl_player.c: plays a WAV file with libcorvelle in an SDL2 window: SDL's
 * audio plays the sound, the library draws each picture into the window's
 * OpenGL context for the time being heard, and the keys go to the library.
 *
 *   sdl_player IN.wav [SECONDS]
 *
 * Esc, closing the window, the end of the file or SECONDS (when given) ends
 * it. With no audio device it runs on the clock, in silence.
 * Build: cc -std=c99 sdl_player.c $(pkg-config --cflags --libs corvelle sdl2) */
#include <stdio.h>
#include <stdlib.h>

#include <SDL.h>
#include <corvelle/corvelle.h>

/* The library's key for an SDL key, or 0 for a key it has no use for. */
static uint32_t visKey(SDL_Keycode key) {
  if ((key >= SDLK_1 && key <= SDLK_8) || key == SDLK_SPACE || key == SDLK_ESCAPE) return (uint32_t)key;
  if (key >= SDLK_a && key <= SDLK_z) return (uint32_t)(key - SDLK_a + 'A');  /* codes of the capitals */
  switch (key) {
    case SDLK_LEFT: return CORVELLE_KEY_LEFT;
    case SDLK_RIGHT: return CORVELLE_KEY_RIGHT;
    case SDLK_UP: return CORVELLE_KEY_UP;
    case SDLK_DOWN: return CORVELLE_KEY_DOWN;
    case SDLK_KP_PLUS: return CORVELLE_KEY_ADD;
    case SDLK_KP_MINUS: return CORVELLE_KEY_SUBTRACT;
    default: return 0;
  }
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: sdl_player IN.wav [SECONDS]\n");
    return 2;
  }
  const double limit = argc > 2 ? atof(argv[2]) : 0;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
    fprintf(stderr, "sdl_player: %s\n", SDL_GetError());
    return 1;
  }
  SDL_AudioSpec spec;
  Uint8* sound = NULL;
  Uint32 bytes = 0;
  if (!SDL_LoadWAV(argv[1], &spec, &sound, &bytes) || (spec.format != AUDIO_S16SYS && spec.format != AUDIO_F32SYS)) {
    fprintf(stderr, "sdl_player: %s: not a 16-bit or float WAV file (%s)\n", argv[1], SDL_GetError());
    return 1;
  }
  const int isFloat = SDL_AUDIO_ISFLOAT(spec.format);
  const double frameBytes = spec.channels * (isFloat ? 4.0 : 2.0);
  const double length = bytes / frameBytes / spec.freq;

  /* A desktop GL compatibility context with a 16-bit depth buffer, as the plug-in's window has. */
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_Window* window = SDL_CreateWindow("Corvelle example", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640,
                                        480, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
  SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : NULL;
  if (!gl) {
    fprintf(stderr, "sdl_player: no OpenGL window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_GL_SetSwapInterval(1);

  corvelle_instance* vis = NULL;
  corvelle_status status = corvelle_create(&vis);
  const size_t frames = (size_t)(bytes / frameBytes);
  size_t fed = 0; /* frames of the file fed to the library so far */

  /* The sound: queued whole; the time heard is what the device has taken. */
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(NULL, 0, &spec, NULL, 0);
  if (device) {
    SDL_QueueAudio(device, sound, bytes);
    SDL_PauseAudioDevice(device, 0);
  } else {
    fprintf(stderr, "sdl_player: no audio device (%s): in silence\n", SDL_GetError());
  }
  const Uint64 start = SDL_GetPerformanceCounter();
  int running = status == CORVELLE_OK;
  while (running) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) running = 0;
      uint32_t key = event.type == SDL_KEYDOWN ? visKey(event.key.keysym.sym) : 0;
      int quit = 0;
      if (key && corvelle_press_key(vis, key, &quit) == CORVELLE_OK && quit) running = 0;
    }
    double clock = (double)(SDL_GetPerformanceCounter() - start) / SDL_GetPerformanceFrequency();
    double heard = device ? (bytes - SDL_GetQueuedAudioSize(device)) / frameBytes / spec.freq : clock;
    if (clock >= length || (limit > 0 && clock >= limit)) break;
    /* The sound up to the end of the block this picture analyses, continuing what was fed. */
    size_t until = (size_t)(heard * spec.freq) + CORVELLE_VIS_POSITIONS + 1;
    if (until > frames) until = frames;
    if (until > fed) {
      const Uint8* at = sound + (size_t)(fed * frameBytes);
      status = isFloat ? corvelle_feed_f32(vis, (const float*)at, until - fed, spec.channels, spec.freq,
                                           (double)fed / spec.freq)
                       : corvelle_feed_s16(vis, (const int16_t*)at, until - fed, spec.channels, spec.freq,
                                           (double)fed / spec.freq);
      fed = until;
      if (status != CORVELLE_OK) break;
    }
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    status = corvelle_draw_gl(vis, heard, width, height);
    if (status != CORVELLE_OK) break;
    SDL_GL_SwapWindow(window);
  }
  if (status != CORVELLE_OK) fprintf(stderr, "sdl_player: %s\n", corvelle_last_error());
  corvelle_destroy(vis);
  if (device) SDL_CloseAudioDevice(device);
  SDL_FreeWAV(sound);
  SDL_GL_DeleteContext(gl);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return status == CORVELLE_OK ? 0 : 1;
}
