/* corvelle_vlc.h: the VLC 3.0 visualization "corvelle", one filter's state.
 *
 * The audio filter (module.c) only queues copies of the sound blocks VLC
 * passes through it and the keys pressed in VLC's window; a drawing thread
 * of its own (scene.c) feeds that sound into a libcorvelle instance on the
 * blocks' own timestamps and draws frame n, for the time n / fps after the
 * track's first sound, as soon as the sound that frame analyses is there,
 * into a picture of the video output VLC gave the filter.
 *
 * The instance outlives the filter: VLC makes a new filter at each track,
 * and the new one takes the instance the last one left (its settings, its
 * scene, its GL context), so the picture goes on from track to track. */
#ifndef CORVELLE_VLC_H
#define CORVELLE_VLC_H

#include <stdbool.h>
#include <stdint.h>

#include <vlc_common.h>
#include <vlc_block.h>
#include <vlc_vout.h>

#include <corvelle/corvelle.h>

/* The most keys kept between two frames; more are dropped. */
#define CORVELLE_VLC_KEYS 64

/* The most sound the queue holds (in blocks) when the drawing falls
 * behind; older blocks are then dropped (their frames see silence). */
#define CORVELLE_VLC_QUEUE_BLOCKS 400

/* The filter's options, read at each Open. */
typedef struct corvelle_vlc_options {
  int width, height, fps;
  int32_t settings[CORVELLE_SETTING_COUNT]; /* a setting's option, where has_setting */
  bool has_setting[CORVELLE_SETTING_COUNT];
} corvelle_vlc_options;

/* Where the drawing thread is on the track's time line (its own only). */
typedef struct corvelle_vlc_clock {
  bool started;          /* a block came: origin is set */
  vlc_tick_t origin;     /* the pts of the track's first sound: time 0 */
  long long fed_end;     /* the frame (at the rate) after the last one fed */
  long long next_frame;  /* the next picture's number */
  long long drawn;       /* pictures given to the video output */
  vlc_tick_t last_date;  /* the last picture's display date */
  int16_t* pcm;          /* a block in 16 bits, for the feed */
  size_t pcm_size;       /* its room, in samples */
} corvelle_vlc_clock;

struct filter_sys_t {
  vout_thread_t* vout;
  vlc_thread_t thread;
  vlc_mutex_t lock; /* guards the fields down to `key_count` */
  vlc_cond_t wait;
  block_t* queue;       /* the blocks not drawn from yet, oldest first */
  block_t** queue_tail;
  size_t queued;
  bool draining;        /* the track's sound has ended: draw to its end */
  bool drained;         /* no sound came since the end: the track ended (not stopped) */
  bool closing;         /* draw what the queue allows, then end */
  vlc_tick_t close_by;  /* when closing: no picture is drawn after this */
  bool flushed;         /* a seek or a stop: the sound starts afresh */
  uint32_t keys[CORVELLE_VLC_KEYS];
  unsigned key_count;

  /* Set by Open, read by the drawing thread. */
  corvelle_vlc_options options;
  int rate, channels;
  bool float_pcm;       /* the track's sound is float PCM (else a decoder's, or integers) */
  corvelle_instance* instance;
  corvelle_vlc_clock clock;
  vlc_tick_t opened_at; /* when Open began, for its report of the first picture */
};

/* The drawing thread's body (scene.c). */
void* corvelle_vlc_thread(void* data);

/* The instance a new filter draws with: the one the last filter left, with
 * the options that changed since applied, or a new one. Null, with a
 * message logged on `obj`, when the library refuses. */
corvelle_instance* corvelle_vlc_take_instance(vlc_object_t* obj, const corvelle_vlc_options* options);

/* Leaves the instance for the next filter (scene.c). */
void corvelle_vlc_park_instance(corvelle_instance* instance);

/* The libcorvelle key of VLC's key code, or 0 when it has none (module.c). */
uint32_t corvelle_vlc_key(uint32_t vlc_key);

#endif /* CORVELLE_VLC_H */
