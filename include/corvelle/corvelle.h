/* corvelle.h: libcorvelle, the Corvelle music visualizer as a library that
 * a player embeds. C99; also compiles as C++.
 *
 * An instance is one visualizer: its settings record, camera, colours,
 * toggles, histories and random sequence. The player feeds it sound (PCM,
 * or its own spectrum and waveform bytes), presses its keys, and asks for a
 * frame for a time and a size, drawn either into the player's current
 * OpenGL context or offscreen into a buffer of the player's.
 *
 * Frames: an instance draws exactly the frames corvelle-render draws for
 * the same sound, settings record, size and frame times, byte for byte.
 *
 * Threads: an instance is used by one thread at a time (the caller keeps it
 * so; calls on one instance from two threads at once are not allowed).
 * Different instances may be used on different threads at the same time.
 * The last error's message is kept per thread.
 *
 * Errors: every call that can fail returns a corvelle_status, and
 * corvelle_last_error() says what was wrong in one line. A call refused
 * for its arguments (a null pointer, a value out of range, an unknown name,
 * key or record size) or for want of GL changes nothing; a draw that fails
 * in GL itself (CORVELLE_ERROR_GL) has still moved the scene one frame on.
 *
 * Index:
 *   version and errors
 *   instances
 *   settings      constants, names, ranges, get and set, the whole record,
 *                 the default record (1.1), the plug-in's window's (1.1)
 *   keys          (these two in corvelle_settings.h, which this includes)
 *   sound         PCM, or the player's own vis data
 *   drawing       into the caller's GL context, or offscreen
 *   since 1.1     the host's GL loader, drawing into a rectangle, the
 *                 player's pace, the scene's state, the log
 *
 * Versions: the functions of 1.0 are in the symbol version CORVELLE_1, those
 * marked "1.1" in CORVELLE_1.1. A program built against 1.0 runs unchanged
 * on 1.1; one that uses 1.1's calls checks corvelle_version_number() >= 10100
 * when it may meet an older library.
 */
#ifndef CORVELLE_CORVELLE_H
#define CORVELLE_CORVELLE_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) && !defined(CORVELLE_STATIC)
#define CORVELLE_API __attribute__((visibility("default")))
#else
#define CORVELLE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------- version and errors */

/* The library's version as numbers; corvelle_version_number() gives
 * MAJOR * 10000 + MINOR * 100 + PATCH. */
#define CORVELLE_VERSION_MAJOR 1
#define CORVELLE_VERSION_MINOR 1
#define CORVELLE_VERSION_PATCH 0

/* The version of the library actually loaded, e.g. "1.0.0". Never null. */
CORVELLE_API const char* corvelle_version(void);

/* The version of the library actually loaded, MAJOR * 10000 + MINOR * 100 + PATCH. */
CORVELLE_API int corvelle_version_number(void);

/* What a call returns. */
typedef enum corvelle_status {
  CORVELLE_OK = 0,
  CORVELLE_ERROR_INVALID_ARGUMENT = 1, /* a null pointer, or an argument that is no number (NaN) */
  CORVELLE_ERROR_OUT_OF_RANGE = 2,     /* a value outside its range (settings, sizes, channels, rates) */
  CORVELLE_ERROR_UNKNOWN_NAME = 3,     /* no setting of that name */
  CORVELLE_ERROR_UNKNOWN_KEY = 4,      /* a key code outside the key table */
  CORVELLE_ERROR_RECORD_SIZE = 5,      /* a settings record of another length than CORVELLE_RECORD_SIZE */
  CORVELLE_ERROR_NO_MEMORY = 6,        /* an allocation failed */
  CORVELLE_ERROR_NO_GL = 7,            /* no OpenGL: no current context, or no offscreen EGL */
  CORVELLE_ERROR_GL = 8                /* OpenGL refused a call or failed while drawing */
} corvelle_status;

/* The calling thread's last error as one line ("" after a call that
 * succeeded). Valid until the thread's next call into the library. */
CORVELLE_API const char* corvelle_last_error(void);

/* A status's short name, e.g. "out of range"; "unknown status" for a value
 * that is none. Never null. */
CORVELLE_API const char* corvelle_status_name(corvelle_status status);

/* -------------------------------------------------------------- instances */

typedef struct corvelle_instance corvelle_instance;

/* The settings record's size in bytes: the layout of the Corvelle.ini file. */
#define CORVELLE_RECORD_SIZE 56

/* Makes an instance with the default settings into *out (null on failure).
 * CORVELLE_ERROR_INVALID_ARGUMENT when out is null, CORVELLE_ERROR_NO_MEMORY. */
CORVELLE_API corvelle_status corvelle_create(corvelle_instance** out);

/* Makes an instance from a settings record of `size` bytes (the bytes of a
 * Corvelle.ini file) into *out. The record is taken as it stands, any value
 * in any field (as the plug-in reads its file). CORVELLE_ERROR_RECORD_SIZE
 * when size is not CORVELLE_RECORD_SIZE; CORVELLE_ERROR_INVALID_ARGUMENT
 * for a null record or out. */
CORVELLE_API corvelle_status corvelle_create_from_record(const void* record, size_t size, corvelle_instance** out);

/* Ends an instance and frees everything it holds; null does nothing. Call
 * it on the thread that uses the instance. An instance that drew into the
 * caller's GL context holds no GL objects there; its offscreen context, if
 * it made one, is destroyed here. */
CORVELLE_API void corvelle_destroy(corvelle_instance* instance);

/* Settings and keys: corvelle_settings.h, part of this header. */
#include "corvelle_settings.h"

/* ------------------------------------------------------------------ sound */

/* The channel counts and rates PCM may have. */
#define CORVELLE_MIN_CHANNELS 1
#define CORVELLE_MAX_CHANNELS 8
#define CORVELLE_MIN_RATE 8000
#define CORVELLE_MAX_RATE 192000

/* How much sound an instance keeps: the last 10 seconds fed (at most
 * CORVELLE_KEPT_SECONDS * rate frames). A draw for a time older than that,
 * or later than the end of what was fed, or before the first frame fed, sees
 * silence (the player's "no data": all vis data zero). */
#define CORVELLE_KEPT_SECONDS 10

/* Feeds `frames` interleaved frames of `channels` channels of 16-bit PCM
 * (host byte order) at `rate` frames a second, whose first frame is heard at
 * `seconds` (the time draws ask for). Only the first two channels are
 * kept, as the WAV reader keeps them; a draw analyses the 576 frames that
 * start at its time, as corvelle-render analyses a WAV file.
 *
 * A feed continues the sound fed before when it has the same rate and
 * channel count and its first frame falls where the sound before ended
 * (within half a frame); then its own time is taken from the sound before.
 * Any other feed (another rate or channel count, a gap, an overlap, a time
 * earlier than the end) drops what was kept and starts afresh at `seconds`.
 *
 * 0 frames with a valid format does nothing. Errors: a null samples with
 * frames > 0 (CORVELLE_ERROR_INVALID_ARGUMENT), channels outside 1..8 or a
 * rate outside 8000..192000 (CORVELLE_ERROR_OUT_OF_RANGE), a NaN or infinite
 * time (CORVELLE_ERROR_INVALID_ARGUMENT), no memory. */
CORVELLE_API corvelle_status corvelle_feed_s16(corvelle_instance* instance, const int16_t* samples, size_t frames,
                                               int channels, int rate, double seconds);

/* corvelle_feed_s16 for float samples, full scale -1..1, turned into 16-bit
 * samples by the WAV reader's rule for float files: round(x * 32767), then
 * clamped to -32768..32767. A NaN sample becomes 0; +infinity 32767 and
 * -infinity -32768 (clamped like any other large value). */
CORVELLE_API corvelle_status corvelle_feed_f32(corvelle_instance* instance, const float* samples, size_t frames,
                                               int channels, int rate, double seconds);

/* The size of each of the player's vis data arrays: 2 channels x 576 bytes. */
#define CORVELLE_VIS_POSITIONS 576
#define CORVELLE_VIS_BYTES (2 * CORVELLE_VIS_POSITIONS)

/* Feeds the player's own vis data for the draws that follow: `spectrum`
 * and `waveform` are each CORVELLE_VIS_BYTES bytes, row 0 (left) then row
 * 1 (right), as the player's module record holds them (spectrum 0..255,
 * waveform signed 8-bit). `channels` is the player's channel count (1 or 2),
 * which the waveform's scale depends on. Every draw after this uses these
 * bytes, whatever its time, until corvelle_feed_s16 or corvelle_feed_f32
 * is called again: that drops these bytes and any sound kept before, and
 * starts afresh. */
CORVELLE_API corvelle_status corvelle_feed_vis_data(corvelle_instance* instance, const uint8_t* spectrum,
                                                    const uint8_t* waveform, int channels);

/* Drops all sound and vis data kept: draws see silence until the next feed. */
CORVELLE_API corvelle_status corvelle_clear_sound(corvelle_instance* instance);

/* ---------------------------------------------------------------- drawing */

/* The largest width and height a draw accepts. */
#define CORVELLE_MAX_SIZE 16384

/* Each draw is one frame of the plug-in, for the sound at `seconds`, at
 * width x height pixels. The first draw of an instance is its start-up (the
 * plug-in's Init on a window of that size: its GL set-up, its size and
 * place, its two paints), then the frame; a draw at another size than the
 * draw before is the window's size message, then the frame. Frames go on
 * from frame to frame (the camera moves, the histories scroll) whatever the
 * times asked for: a player draws one frame per picture it shows (or lets
 * the draws' times pace the frames: corvelle_set_pacing).
 *
 * Errors: width or height outside 1..CORVELLE_MAX_SIZE
 * (CORVELLE_ERROR_OUT_OF_RANGE), a NaN or infinite time
 * (CORVELLE_ERROR_INVALID_ARGUMENT), no GL (CORVELLE_ERROR_NO_GL), a GL
 * failure (CORVELLE_ERROR_GL). A draw that fails with an argument error
 * draws nothing and leaves the instance as it was. */

/* Draws one frame into the caller's current OpenGL context (a desktop GL
 * compatibility profile context, current on the calling thread) and the
 * framebuffer bound to it for drawing (the default one or the caller's
 * own), in its rectangle (0, 0, width, height): corvelle_draw_gl_rect at
 * x = y = 0, see there. Only those pixels change; they are the frame
 * corvelle-render draws (red, green, blue) with alpha 255. The caller
 * presents it. Without pacing (corvelle_set_pacing) the instance keeps no
 * GL object in the caller's context after this call returns. Where the
 * context has no framebuffer objects (before OpenGL 3.0 without
 * GL_ARB_framebuffer_object) the frame is drawn straight into the caller's
 * framebuffer as in 1.0: then the frame clears the whole framebuffer and
 * its pixels depend on that framebuffer's depth bits and alpha.
 * The caller's GL state is kept as for corvelle_draw_gl_rect.
 * CORVELLE_ERROR_NO_GL when no context is current or no GL entry points
 * are found (libOpenGL.so.0/libGL.so.1, or the loader's); CORVELLE_ERROR_GL
 * when the attribute stack is full (nothing is drawn) or GL raised an
 * error while drawing. */
CORVELLE_API corvelle_status corvelle_draw_gl(corvelle_instance* instance, double seconds, int width, int height);

/* Draws one frame offscreen, in the instance's own OpenGL context (EGL on
 * Mesa's surfaceless platform: no window, no X server, made at the first
 * offscreen draw and kept until corvelle_destroy), and reads it into `rgba`:
 * height rows of width pixels of 4 bytes (red, green, blue, alpha 255), top
 * row first, each row starting `stride` bytes after the row before (0:
 * width * 4; otherwise at least width * 4, else CORVELLE_ERROR_OUT_OF_RANGE).
 * The buffer holds (height - 1) * stride + width * 4 bytes. The instance
 * draws on a thread of its own, started at the first offscreen draw and
 * ended by corvelle_destroy, which replays the frame while the calling
 * thread makes it; the call returns when the frame is in `rgba`. The
 * calling thread's GL is never touched: whatever context (GLX, EGL) is
 * current on it stays current and unchanged. CORVELLE_ERROR_NO_GL when EGL
 * or its surfaceless platform is missing, and in a process forked after
 * its first offscreen draw (Mesa's threads stay in the parent: draw in
 * the parent, or fork before drawing).
 * Offscreen draws and draws into the caller's context may be mixed on one
 * instance: they draw the same frames. */
CORVELLE_API corvelle_status corvelle_draw_offscreen(corvelle_instance* instance, double seconds, int width,
                                                     int height, uint8_t* rgba, size_t stride);

/* ---------------------------------------------------------------- since 1.1 */

/* ---- the host's GL loader (1.1) */

/* A host's way of finding a GL entry point by name for its current context
 * (its get_proc_address, e.g. over glXGetProcAddress, eglGetProcAddress or
 * SDL_GL_GetProcAddress); null when there is none. `context` is the
 * pointer given with it. */
typedef void* (*corvelle_gl_loader)(void* context, const char* name);

/* 1.1. Makes the draws into the caller's context take every GL entry point
 * from `loader` (called with `context` on the calling thread, during those
 * draws, while the host's context is current) instead of the system's
 * libOpenGL.so.0 or libGL.so.1, which the library then never opens. The
 * entry points are looked up at the next such draw and kept until the next
 * call of this; the draw fails with CORVELLE_ERROR_NO_GL, naming the
 * function, when the loader lacks one the frames need. A null loader goes
 * back to the system's library. Offscreen draws never use it (they draw in
 * the instance's own EGL context). */
CORVELLE_API corvelle_status corvelle_set_gl_loader(corvelle_instance* instance, corvelle_gl_loader loader,
                                                    void* context);

/* ---- drawing into a rectangle (1.1) */

/* 1.1. Draws one frame (see "drawing" for its errors and sizes) into the
 * caller's current context's draw framebuffer, in the rectangle of
 * width x height pixels whose lower left corner is at (x, y) in GL's window
 * coordinates (y up from the bottom row; x and y in
 * -CORVELLE_MAX_SIZE..CORVELLE_MAX_SIZE, else CORVELLE_ERROR_OUT_OF_RANGE;
 * the part of the rectangle outside the framebuffer is left out).
 *
 * The frame is drawn in a framebuffer of the library's own in the caller's
 * context, of the format the offscreen draws use (8-bit RGBA, 16-bit
 * depth), and copied (glBlitFramebuffer) into the rectangle: its pixels are
 * corvelle-render's frame byte for byte (red, green, blue) on the same GL
 * driver, whatever the depth, alpha or multisampling of the caller's
 * framebuffer, and their alpha is 255 (a framebuffer with alpha gets an
 * opaque picture); a framebuffer of fewer bits per colour gets the copy's
 * conversion. No pixel outside the rectangle changes, nor the caller's
 * depth or stencil buffer.
 *
 * The caller's GL state is kept: the library saves all attribute groups
 * (glPushAttrib(GL_ALL_ATTRIB_BITS)), the matrix mode and the projection,
 * modelview and texture matrices, the current program and texture unit,
 * the framebuffer and renderbuffer bindings, and restores them after the
 * frame; the current colour is saved with the attributes. The GL errors
 * raised before the call are taken (glGetError) and dropped.
 *
 * The library's framebuffer is made at the first such draw and kept in the
 * caller's context (with the last frame in it, for paced draws) until
 * corvelle_release_gl. Draw with the same context current each time (or
 * one that shares its objects). CORVELLE_ERROR_NO_GL when no context is
 * current, no GL entry points are found, or the context has no framebuffer
 * objects (OpenGL 3.0, or GL_ARB_framebuffer_object); CORVELLE_ERROR_GL as
 * for corvelle_draw_gl, and when the driver cannot make a framebuffer of
 * that size. */
CORVELLE_API corvelle_status corvelle_draw_gl_rect(corvelle_instance* instance, double seconds, int x, int y,
                                                   int width, int height);

/* 1.1. Deletes the framebuffer the instance keeps in the caller's context
 * (corvelle_draw_gl_rect, paced draws), when that context (or one sharing
 * its objects) is current; with no context current the library only
 * forgets it (for a context already destroyed). Call it before the host
 * destroys or replaces its context, and before corvelle_destroy when the
 * instance drew into a rectangle (corvelle_destroy leaves GL objects in the
 * caller's context alone: they go with the context). Nothing kept: nothing
 * happens. CORVELLE_ERROR_INVALID_ARGUMENT for a null instance. */
CORVELLE_API corvelle_status corvelle_release_gl(corvelle_instance* instance);

/* ---- the player's pace (1.1) */

/* The time between two steps of the engine, as the player calls Render: the
 * module's delay, 25 ms (40 steps a second). */
#define CORVELLE_STEP_MILLISECONDS 25

/* How the draws step the engine. */
typedef enum corvelle_pacing {
  /* Every draw is one step of the engine (the camera moves, the histories
   * scroll), whatever its time: the caller draws at the player's pace
   * (corvelle-render's frames at any frame rate). The default. */
  CORVELLE_PACING_EVERY_DRAW = 0,
  /* The draws' times are a clock: the engine steps once per
   * CORVELLE_STEP_MILLISECONDS of it, as the player steps the plug-in, so
   * the motion has the player's speed whether the host draws 30 or 360
   * times a second. The steps lie on the 25 ms grid of the draws' times:
   * step n is due at n * 0.025 s and analyses the sound at that time. The
   * first draw after pacing is switched on, at t, makes the step due at or
   * before t (so a host that starts drawing in the song's first 25 ms shows
   * corvelle-render's frames at 40 frames a second, whenever it draws).
   * A draw at t makes the steps due since the last one, the
   * last one drawn, those before it only recorded (every frame clears the
   * whole picture); a draw with no step due shows the last frame again
   * (copied or read again, the engine unchanged), unless the last frame is
   * not at hand for it (another size, another kind of draw, no framebuffer
   * kept): then it steps at its own time, the schedule unchanged. A time
   * earlier than the last step's (a seek back, the next song from 0) or
   * more than 8 steps ahead (a seek forward, a stall) starts the schedule
   * afresh: one step, the one due at or before that time. */
  CORVELLE_PACING_PLAYER = 1
} corvelle_pacing;

/* 1.1. Sets how the instance's draws step the engine: `pacing` is a
 * corvelle_pacing value (from the next draw; switching to
 * CORVELLE_PACING_PLAYER starts a new schedule). Any other value:
 * CORVELLE_ERROR_OUT_OF_RANGE. */
CORVELLE_API corvelle_status corvelle_set_pacing(corvelle_instance* instance, int pacing);

/* ---- the scene's state (1.1) */

/* The colours last chosen (keys 1 to 5). */
typedef enum corvelle_colours {
  CORVELLE_COLOURS_EARTH = 0,     /* key 1; the colours of every start */
  CORVELLE_COLOURS_HELL = 1,      /* key 2 */
  CORVELLE_COLOURS_ASTEROID = 2,  /* key 3 */
  CORVELLE_COLOURS_PLUTONIUM = 3, /* key 4 */
  CORVELLE_COLOURS_RANDOM = 4     /* key 5 */
} corvelle_colours;

/* The scene's state that keys switch and draws move (the settings are read
 * with corvelle_get: the spins, amplitude, display mode). */
typedef struct corvelle_scene {
  int32_t started;        /* 1 after the first draw (the start-up), else 0 */
  int32_t scope;          /* the oscilloscope on (key 6), 0/1 */
  int32_t tunnel;         /* the tunnel on (key 7; the tunnel setting at the start), 0/1 */
  int32_t clouds;         /* the clouds on (key 8; the clouds setting at the start), 0/1 */
  int32_t colours;        /* a corvelle_colours value: the colours last chosen */
  int32_t cycling;        /* colour cycling on (P on, O off), 0/1 */
  float pitch;            /* the camera's angles in degrees: about X, */
  float yaw;              /* about Y (180 at the start), */
  float roll;             /* about Z */
  float altitude;         /* the scene's shift along Y, -0.3 at the start, never above it */
  int32_t pitch_speed;    /* the speeds the arrow keys, M, N, A and Q change: */
  int32_t yaw_speed;      /* units of 0.2, 0.1, 0.2 degrees and 0.005 a step */
  int32_t roll_speed;
  int32_t altitude_speed;
  uint64_t steps;         /* the engine's steps (frames made) so far */
} corvelle_scene;

/* 1.1. The scene's state into *out, as the next draw starts from it: keys
 * act at once. Before the first draw: started 0, the toggles and colours as
 * the start sets them (tunnel and clouds from the settings, the rest off,
 * Earth) with the keys pressed so far applied; the camera as at the start
 * (camera keys pressed before the first draw show in it after that draw).
 * CORVELLE_ERROR_INVALID_ARGUMENT for a null instance or out. */
CORVELLE_API corvelle_status corvelle_get_scene(const corvelle_instance* instance, corvelle_scene* out);

/* ---- the log (1.1) */

/* What a log line is. */
typedef enum corvelle_log_level {
  CORVELLE_LOG_ERROR = 0, /* a call failed: the line is its corvelle_last_error() */
  CORVELLE_LOG_INFO = 1   /* what an instance draws with, once each (its GL, its way of drawing) */
} corvelle_log_level;

/* Takes one line of the library's (no newline at its end; valid during the
 * call only). Called on the thread whose call made the line, during that
 * call; it must not call into the library (but for corvelle_status_name
 * and corvelle_version). */
typedef void (*corvelle_log_callback)(void* user, corvelle_log_level level, const char* line);

/* 1.1. Sends the library's lines to `callback` with `user`, for the whole
 * process (every instance, every thread), from the next line on; null
 * stops them (the default: the library writes nothing anywhere). */
CORVELLE_API void corvelle_set_log(corvelle_log_callback callback, void* user);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* CORVELLE_CORVELLE_H */
