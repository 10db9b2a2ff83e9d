/* scene.c: the drawing thread, and the instance kept from track to track.
 *
 * Time: the track's first sound block is time 0 (its pts the origin).
 * Each block is fed at the time the sound before it ended, while its pts
 * says it follows on (within kJitter); a block that VLC dated elsewhere
 * (one VLC dropped before us, a seek, a pause) is fed at its own pts, and
 * the frames the gap holds see silence. Picture n is the time n / fps,
 * dated origin + n / fps for the video output, and drawn as soon as the
 * sound that a draw at that time analyses (CORVELLE_VIS_POSITIONS frames
 * from its first) has been fed, or at the track's end with what is there. */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <vlc_common.h>
#include <vlc_filter.h>
#include <vlc_vout.h>
#include <vlc_picture.h>

#include "corvelle_vlc.h"

/* How far a block's pts may stray from where the sound before ended and
 * still be taken as following on. */
#define kJitter (VLC_TICK_FROM_MS(10))
/* A jump longer than this (a pause, a seek) skips the frames it holds
 * rather than drawing them all at once. */
#define kLongGap (CLOCK_FREQ)

/* ------------------------------------------------ the instance, kept */

static vlc_mutex_t park_lock = VLC_STATIC_MUTEX;
static corvelle_instance* parked;        /* the last filter's instance */
static corvelle_vlc_options applied;     /* the options it last took */
static bool have_applied;

corvelle_instance* corvelle_vlc_take_instance(vlc_object_t* obj, const corvelle_vlc_options* options) {
  vlc_mutex_lock(&park_lock);
  corvelle_instance* instance = parked;
  parked = NULL;
  const bool fresh = instance == NULL || !have_applied;
  corvelle_vlc_options before = applied;
  vlc_mutex_unlock(&park_lock);
  if (instance == NULL && corvelle_create(&instance) != CORVELLE_OK) {
    msg_Err(obj, "corvelle: %s", corvelle_last_error());
    return NULL;
  }
  /* A setting takes its option when the option changed since the last
   * track: what keys changed in between (spins, amplitude) stays. */
  for (int s = 0; s < CORVELLE_SETTING_COUNT; ++s) {
    if (!options->has_setting[s]) continue;
    if (!fresh && before.has_setting[s] && before.settings[s] == options->settings[s]) continue;
    if (corvelle_set(instance, (corvelle_setting)s, options->settings[s]) != CORVELLE_OK) {
      corvelle_setting_info info;
      corvelle_setting_describe((corvelle_setting)s, &info);
      msg_Err(obj, "corvelle: --corvelle-%s=%d: %s", info.name, (int)options->settings[s], corvelle_last_error());
      corvelle_vlc_park_instance(instance);
      return NULL;
    }
  }
  vlc_mutex_lock(&park_lock);
  applied = *options;
  have_applied = true;
  vlc_mutex_unlock(&park_lock);
  return instance;
}

void corvelle_vlc_park_instance(corvelle_instance* instance) {
  vlc_mutex_lock(&park_lock);
  corvelle_instance* old = parked;
  parked = instance;
  vlc_mutex_unlock(&park_lock);
  corvelle_destroy(old);
}

/* When VLC unloads the module (at its end), the kept instance goes. */
__attribute__((destructor)) static void DropParked(void) {
  corvelle_destroy(parked);
  parked = NULL;
}

/* Loads EGL and Mesa's drawing code once in the process, with a draw of
 * an instance of its own, while VLC starts the sound: the first picture
 * then waits for no more than its own context. */
static void WarmUp(filter_t* filter) {
  static bool warmed;
  vlc_mutex_lock(&park_lock);
  const bool done = warmed;
  warmed = true;
  vlc_mutex_unlock(&park_lock);
  if (done) return;
  const vlc_tick_t started = mdate();
  corvelle_instance* scratch = NULL;
  uint8_t pixels[16 * 16 * 4];
  if (corvelle_create(&scratch) == CORVELLE_OK && corvelle_draw_offscreen(scratch, 0.0, 16, 16, pixels, 0) != CORVELLE_OK)
    msg_Warn(filter, "corvelle: no offscreen drawing: %s", corvelle_last_error());
  corvelle_destroy(scratch);
  msg_Dbg(filter, "corvelle: GL ready in %" PRId64 " us", (int64_t)(mdate() - started));
}

/* ------------------------------------------------------------- drawing */

/* The first frame of sound (at the rate) that picture n analyses. */
static long long FirstFrameOf(long long n, int fps, int rate) {
  return llround((double)n / fps * rate);
}

/* Draws picture n into a picture of the video output and gives it there.
 * False when the output has no picture for it or the library failed. */
static bool DrawPicture(filter_t* filter, filter_sys_t* sys, long long n) {
  const corvelle_vlc_options* o = &sys->options;
  picture_t* pic = vout_GetPicture(sys->vout);
  if (pic == NULL) return false;
  plane_t* plane = &pic->p[0];
  const double seconds = (double)n / o->fps;
  const vlc_tick_t drawing = mdate();
  if (corvelle_draw_offscreen(sys->instance, seconds, o->width, o->height, plane->p_pixels, (size_t)plane->i_pitch) !=
      CORVELLE_OK) {
    msg_Err(filter, "corvelle: picture %lld: %s", n, corvelle_last_error());
    picture_Release(pic);
    return false;
  }
  for (int y = 0; y < o->height; ++y) {  /* red, green, blue, alpha: to RV32's blue, green, red, x */
    uint8_t* p = plane->p_pixels + (size_t)y * (size_t)plane->i_pitch;
    for (int x = 0; x < o->width; ++x, p += 4) {
      const uint8_t red = p[0];
      p[0] = p[2];
      p[2] = red;
    }
  }
  pic->b_progressive = true;
  pic->b_top_field_first = true;
  pic->i_nb_fields = 2;
  pic->date = sys->clock.origin + (vlc_tick_t)llround((double)n * CLOCK_FREQ / o->fps);
  vout_PutPicture(sys->vout, pic);
  sys->clock.last_date = pic->date;
  if (sys->clock.drawn++ == 0)
    msg_Dbg(filter, "corvelle: first picture %" PRId64 " us after open, drawn in %" PRId64 " us",
            (int64_t)(mdate() - sys->opened_at), (int64_t)(mdate() - drawing));
  return true;
}

/* Draws the pictures whose sound is all fed; at the track's end (`all`)
 * also those whose time lies before the end of the sound; none after
 * `until` (0: no end). */
static void DrawReady(filter_t* filter, filter_sys_t* sys, bool all, vlc_tick_t until) {
  corvelle_vlc_clock* c = &sys->clock;
  if (!c->started) return;
  while (until == 0 || mdate() <= until) {
    const long long first = FirstFrameOf(c->next_frame, sys->options.fps, sys->rate);
    const long long needed = all ? first + 1 : first + CORVELLE_VIS_POSITIONS;
    if (needed > c->fed_end) return;
    if (!DrawPicture(filter, sys, c->next_frame)) return;
    ++c->next_frame;
  }
}

/* Feeds `frames` frames of VLC's float sound at `seconds`, as 16 bits the
 * way the renderer reads the same file. VLC hands every sound to a
 * visualization as float: a 16-bit (or 8-bit) file's samples as s / 32768,
 * a 24-bit file's as s / 2^23; such a block is taken back to the file's
 * own samples (a 24-bit one's top 16 bits, as the WAV reader keeps them).
 * Other sound was float all along: a float PCM file's goes by the library's
 * rule (the WAV reader's for float files), a decoder's (MP3, Vorbis, AAC...)
 * by the rule of the resampler the renderer decodes through, x * 32768
 * rounded to the nearest. */
static corvelle_status FeedSound(filter_sys_t* sys, const float* in, size_t frames, double seconds) {
  const size_t n = frames * (size_t)sys->channels;
  bool whole16 = true, whole24 = true;
  for (size_t i = 0; i < n && (whole16 || whole24); ++i) {
    const double s16 = (double)in[i] * 32768.0, s24 = (double)in[i] * 8388608.0;
    whole16 = whole16 && s16 == floor(s16);
    whole24 = whole24 && s24 == floor(s24);
  }
  const bool decoded = !whole16 && !whole24;
  if (decoded && sys->float_pcm) return corvelle_feed_f32(sys->instance, in, frames, sys->channels, sys->rate, seconds);
  if (n > sys->clock.pcm_size) {
    int16_t* grown = realloc(sys->clock.pcm, n * sizeof *grown);
    if (grown == NULL) return CORVELLE_ERROR_NO_MEMORY;
    sys->clock.pcm = grown;
    sys->clock.pcm_size = n;
  }
  for (size_t i = 0; i < n; ++i) {
    /* whole for 16 bits, the top 16 of 24, a decoder's rounded */
    const float x = in[i] * 32768.0f;
    const double s = decoded ? (x != x ? 0.0 : (double)nearbyintf(x)) : floor((double)x);
    sys->clock.pcm[i] = (int16_t)(s > 32767.0 ? 32767.0 : s < -32768.0 ? -32768.0 : s);
  }
  return corvelle_feed_s16(sys->instance, sys->clock.pcm, frames, sys->channels, sys->rate, seconds);
}

/* Feeds one block at its place on the track's time line. */
static void FeedBlock(filter_t* filter, filter_sys_t* sys, const block_t* block, bool afresh) {
  corvelle_vlc_clock* c = &sys->clock;
  const size_t frames = block->i_nb_samples;
  if (frames == 0 || block->i_pts == VLC_TICK_INVALID) return;
  long long start;
  if (!c->started) {
    c->started = true;
    c->origin = block->i_pts;
    start = 0;
  } else {
    const vlc_tick_t expected = c->origin + (vlc_tick_t)llround((double)c->fed_end * CLOCK_FREQ / sys->rate);
    const vlc_tick_t off = block->i_pts - expected;
    start = c->fed_end;
    if (afresh || off > kJitter || off < -kJitter) {
      start = llround((double)(block->i_pts - c->origin) * sys->rate / CLOCK_FREQ);
      msg_Dbg(filter, "corvelle: the sound jumps by %" PRId64 " us", (int64_t)off);
      if (off > kLongGap) {  /* skip the pictures the gap holds */
        const long long at = (long long)ceil((double)(block->i_pts - c->origin) * sys->options.fps / CLOCK_FREQ);
        if (at > c->next_frame) c->next_frame = at;
      }
    }
  }
  if (FeedSound(sys, (const float*)block->p_buffer, frames, (double)start / sys->rate) != CORVELLE_OK)
    msg_Err(filter, "corvelle: sound refused: %s", corvelle_last_error());
  c->fed_end = start + (long long)frames;
}

/* Presses the keys pressed since the last frame. */
static void PressKeys(filter_t* filter, corvelle_instance* instance, const uint32_t* keys, unsigned count) {
  for (unsigned i = 0; i < count; ++i)
    if (corvelle_press_key(instance, keys[i], NULL) != CORVELLE_OK)
      msg_Warn(filter, "corvelle: key 0x%x: %s", (unsigned)keys[i], corvelle_last_error());
}

/* Takes the oldest block of the queue (null when none), the keys pressed
 * and the flags; the caller holds the lock. */
static block_t* TakeBlock(filter_sys_t* sys, uint32_t* keys, unsigned* key_count) {
  block_t* block = sys->queue;
  if (block != NULL) {
    sys->queue = block->p_next;
    if (sys->queue == NULL) sys->queue_tail = &sys->queue;
    block->p_next = NULL;
    --sys->queued;
  }
  *key_count = sys->key_count;
  memcpy(keys, sys->keys, sys->key_count * sizeof keys[0]);
  sys->key_count = 0;
  return block;
}

void* corvelle_vlc_thread(void* data) {
  filter_t* filter = data;
  filter_sys_t* sys = filter->p_sys;
  bool afresh = false;  /* a flush came: the next block starts afresh */
  WarmUp(filter);
  for (;;) {
    vlc_mutex_lock(&sys->lock);
    while (sys->queue == NULL && sys->key_count == 0 && !sys->closing && !sys->draining && !sys->flushed)
      vlc_cond_wait(&sys->wait, &sys->lock);
    uint32_t keys[CORVELLE_VLC_KEYS];
    unsigned key_count;
    block_t* block = TakeBlock(sys, keys, &key_count);
    afresh = afresh || sys->flushed;
    const bool closing = sys->closing;
    const bool draining = sys->draining && sys->queue == NULL;  /* the end, once its sound is all fed */
    const vlc_tick_t until = closing ? sys->close_by : 0;
    sys->flushed = false;
    if (draining) sys->draining = false;
    vlc_mutex_unlock(&sys->lock);

    PressKeys(filter, sys->instance, keys, key_count);
    const bool late = closing && mdate() > until;
    if (block != NULL && !late) {
      FeedBlock(filter, sys, block, afresh);
      afresh = false;
      DrawReady(filter, sys, false, until);
    }
    if (block != NULL) block_Release(block);
    if (draining && !late) DrawReady(filter, sys, true, until);  /* a stop (no drain) draws nothing more */
    if (closing && (block == NULL || late)) {
      if (late) msg_Warn(filter, "corvelle: the track ended with pictures not drawn in time");
      free(sys->clock.pcm);
      sys->clock.pcm = NULL;
      return NULL;
    }
  }
}
