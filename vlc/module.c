/* module.c: the module's descriptor, its options, and the audio filter
 * VLC runs it as: it passes the sound on untouched and queues a copy of
 * each block (and the keys of VLC's window) for the drawing thread. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vlc_common.h>
#include <vlc_plugin.h>
#include <vlc_aout.h>
#include <vlc_filter.h>
#include <vlc_actions.h>
#include <vlc_input.h>
#include <vlc_playlist.h>

#include "corvelle_vlc.h"

#ifndef N_
#define N_(text) text  /* marks a text for translation (VLC's own build defines it) */
#endif

/* The longest Close waits for the last pictures to be drawn, and then
 * for the last one's time. */
#define kMaxCloseWait (2 * CLOCK_FREQ)

static int Open(vlc_object_t*);
static void Close(vlc_object_t*);

/* The options' names ("corvelle-" and the setting's), made once when VLC
 * reads the descriptor; the descriptor keeps pointers to them. */
static char option_names[CORVELLE_SETTING_COUNT][48];
static int choice_values[8];

static const char* OptionName(corvelle_setting setting, const char* name) {
  if (option_names[setting][0] == '\0') snprintf(option_names[setting], sizeof option_names[setting], "corvelle-%s", name);
  return option_names[setting];
}

#define SIZE_LONGTEXT N_("The size of the pictures Corvelle draws, in pixels.")
#define FPS_LONGTEXT N_("How many pictures a second Corvelle draws; picture n shows the sound at n / fps seconds.")

/* One setting of the library's table as an option, with its range,
 * default and description; the display mode with its named values. */
#define add_setting_option(info)                                                                         \
  if ((info).kind == CORVELLE_KIND_FLAG) {                                                              \
    add_bool(OptionName((info).setting, (info).name), (info).default_value != 0, (info).description, NULL, \
             false)                                                                                      \
  } else {                                                                                              \
    add_integer_with_range(OptionName((info).setting, (info).name), (info).default_value, (info).minimum, \
                           (info).maximum, (info).description, NULL, false)                             \
    if ((info).kind == CORVELLE_KIND_CHOICE && (info).maximum - (info).minimum < 8) {                   \
      for (int v = (info).minimum; v <= (info).maximum; ++v) choice_values[v - (info).minimum] = v;     \
      vlc_config_set(VLC_CONFIG_LIST, (size_t)((info).maximum - (info).minimum + 1),                    \
                     (const int*)choice_values, (const char* const*)(info).choices);                    \
    }                                                                                                   \
  }

vlc_module_begin()
  set_shortname("Corvelle")
  set_description(N_("Corvelle music visualization"))
  set_category(CAT_AUDIO)
  set_subcategory(SUBCAT_AUDIO_VISUAL)
  set_capability("visualization", 0)
  add_integer_with_range("corvelle-width", 640, 1, CORVELLE_MAX_SIZE, N_("Picture width"), SIZE_LONGTEXT, false)
  add_integer_with_range("corvelle-height", 480, 1, CORVELLE_MAX_SIZE, N_("Picture height"), SIZE_LONGTEXT, false)
  add_integer_with_range("corvelle-fps", 30, 1, 240, N_("Pictures a second"), FPS_LONGTEXT, false)
  /* No option for the settings of the plug-in's own window, which VLC has
   * none of: the picture's size is --corvelle-width and --corvelle-height. */
  for (int s = 0; s < CORVELLE_SETTING_COUNT; ++s) {
    corvelle_setting_info info;
    if (corvelle_setting_is_window((corvelle_setting)s) ||
        corvelle_setting_describe((corvelle_setting)s, &info) != CORVELLE_OK)
      continue;
    add_setting_option(info)
  }
  set_callbacks(Open, Close)
  add_shortcut("corvelle")
vlc_module_end()

/* Reads the options (the command line's, the preferences', or the
 * defaults) of the filter `obj`. */
static void ReadOptions(vlc_object_t* obj, corvelle_vlc_options* options) {
  options->width = (int)var_InheritInteger(obj, "corvelle-width");
  options->height = (int)var_InheritInteger(obj, "corvelle-height");
  options->fps = (int)var_InheritInteger(obj, "corvelle-fps");
  for (int s = 0; s < CORVELLE_SETTING_COUNT; ++s) {
    corvelle_setting_info info;
    options->has_setting[s] =
        !corvelle_setting_is_window((corvelle_setting)s) &&
        corvelle_setting_describe((corvelle_setting)s, &info) == CORVELLE_OK;
    if (!options->has_setting[s]) continue;
    const char* name = option_names[s][0] ? option_names[s] : OptionName((corvelle_setting)s, info.name);
    options->settings[s] = info.kind == CORVELLE_KIND_FLAG ? (int32_t)var_InheritBool(obj, name)
                                                           : (int32_t)var_InheritInteger(obj, name);
  }
}

/* Queues a copy of the block for the drawing thread and passes the sound on. */
static block_t* Filter(filter_t* filter, block_t* in) {
  filter_sys_t* sys = filter->p_sys;
  block_t* copy = block_Duplicate(in);
  if (copy == NULL) return in;
  block_t* dropped = NULL;
  vlc_mutex_lock(&sys->lock);
  if (sys->queued >= CORVELLE_VLC_QUEUE_BLOCKS) {  /* the drawing is far behind: the oldest goes */
    dropped = sys->queue;
    sys->queue = dropped->p_next;
    if (sys->queue == NULL) sys->queue_tail = &sys->queue;
    dropped->p_next = NULL;
    --sys->queued;
  }
  sys->drained = false;
  *sys->queue_tail = copy;
  sys->queue_tail = &copy->p_next;
  ++sys->queued;
  vlc_cond_signal(&sys->wait);
  vlc_mutex_unlock(&sys->lock);
  if (dropped != NULL) {
    msg_Warn(filter, "drawing is behind: a sound block of %" PRId64 " us dropped", (int64_t)dropped->i_length);
    block_Release(dropped);
  }
  return in;
}

/* A seek or a stop: the queued sound is dropped, the next starts afresh.
 * The flush that follows a track's end (its drain) drops nothing: that
 * sound was played, and the pictures of it are still to come. */
static void Flush(filter_t* filter) {
  filter_sys_t* sys = filter->p_sys;
  vlc_mutex_lock(&sys->lock);
  if (sys->drained) {
    vlc_mutex_unlock(&sys->lock);
    return;
  }
  block_ChainRelease(sys->queue);
  sys->queue = NULL;
  sys->queue_tail = &sys->queue;
  sys->queued = 0;
  sys->flushed = true;
  vlc_mutex_unlock(&sys->lock);
  msg_Dbg(filter, "corvelle: flush");
}

/* The track's sound has ended: the frames of its last moments are drawn
 * with what there is (as a render draws a file's end). No sound comes out. */
static block_t* Drain(filter_t* filter) {
  filter_sys_t* sys = filter->p_sys;
  vlc_mutex_lock(&sys->lock);
  sys->draining = true;
  sys->drained = true;
  vlc_cond_signal(&sys->wait);
  vlc_mutex_unlock(&sys->lock);
  msg_Dbg(filter, "corvelle: drain");
  return NULL;
}

/* Whether one of VLC's hot keys (as the user's preferences bind them) is
 * the key `vlc_key`: then VLC acts on it, and it is not Corvelle's. */
static bool VlcHotKey(vlc_object_t* obj, uint32_t vlc_key) {
  bool bound = false;
  for (const char* const* name = vlc_actions_get_key_names(obj); name && *name && !bound; ++name) {
    uint_fast32_t* codes = NULL;
    const size_t count = vlc_actions_get_keycodes(obj, *name, false, &codes);
    for (size_t i = 0; i < count && !bound; ++i) bound = codes[i] == vlc_key;
    free(codes);
  }
  return bound;
}

/* A key pressed in VLC's window: Corvelle's when it is one of the key
 * table's and none of VLC's hot keys. */
static int KeyPressed(vlc_object_t* obj, char const* var, vlc_value_t old, vlc_value_t val, void* data) {
  VLC_UNUSED(var); VLC_UNUSED(old);
  filter_sys_t* sys = data;
  uint32_t key = corvelle_vlc_key((uint32_t)val.i_int);
  if (key == 0 || VlcHotKey(obj, (uint32_t)val.i_int)) return VLC_SUCCESS;
  vlc_mutex_lock(&sys->lock);
  if (sys->key_count < CORVELLE_VLC_KEYS) sys->keys[sys->key_count++] = key;
  vlc_mutex_unlock(&sys->lock);
  return VLC_SUCCESS;
}

/* The video output for pictures of the options' size in RV32 (bytes blue,
 * green, red, unused: the masks below on a little-endian machine). */
static vout_thread_t* RequestVout(filter_t* filter, const corvelle_vlc_options* options) {
  video_format_t fmt;
  video_format_Init(&fmt, VLC_CODEC_RGB32);
  fmt.i_width = fmt.i_visible_width = (unsigned)options->width;
  fmt.i_height = fmt.i_visible_height = (unsigned)options->height;
  fmt.i_sar_num = fmt.i_sar_den = 1;
  fmt.i_frame_rate = (unsigned)options->fps;
  fmt.i_frame_rate_base = 1;
  fmt.i_rmask = 0x00ff0000;
  fmt.i_gmask = 0x0000ff00;
  fmt.i_bmask = 0x000000ff;
  return aout_filter_RequestVout(filter, NULL, &fmt);
}

/* Says which of the key table's keys VLC keeps for its own hot keys. */
static void LogHotKeys(vlc_object_t* obj) {
  static const uint32_t keys[] = {KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN, ' ', '+', '-', '1', '2', '3', '4', '5', '6',
                                  '7', '8', 'a', 'e', 'm', 'n', 'o', 'p', 'q', 'r', 'w'};
  char kept[160] = "";
  for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
    if (!VlcHotKey(obj, keys[i])) continue;
    char* name = vlc_keycode2str(keys[i], false);
    if (name != NULL && strlen(kept) + strlen(name) + 2 < sizeof kept) {
      strcat(kept, " ");
      strcat(kept, name);
    }
    free(name);
  }
  msg_Dbg(obj, "corvelle: keys VLC keeps for its hot keys:%s", kept[0] ? kept : " none");
}

/* Whether the track playing is float PCM (a float WAV file): the current
 * input of the playlist VLC plays from, when there is one. */
static bool TrackIsFloatPcm(vlc_object_t* obj) {
  input_thread_t* input = NULL;
  for (vlc_object_t* o = obj->obj.parent; o != NULL && input == NULL; o = o->obj.parent)
    if (o->obj.object_type != NULL && strcmp(o->obj.object_type, "playlist") == 0)
      input = playlist_CurrentInput((playlist_t*)o);
  if (input == NULL) return false;
  bool float_pcm = false;
  input_item_t* item = input_GetItem(input);
  vlc_mutex_lock(&item->lock);
  for (int i = 0; i < item->i_es; ++i) {
    const es_format_t* es = item->es[i];
    if (es->i_cat == AUDIO_ES && (es->i_codec == VLC_CODEC_F32L || es->i_codec == VLC_CODEC_F32B ||
                                  es->i_codec == VLC_CODEC_F64L || es->i_codec == VLC_CODEC_F64B))
      float_pcm = true;
  }
  vlc_mutex_unlock(&item->lock);
  vlc_object_release(input);
  return float_pcm;
}

static void FreeSys(filter_sys_t* sys) {
  vlc_cond_destroy(&sys->wait);
  vlc_mutex_destroy(&sys->lock);
  free(sys);
}

static int Open(vlc_object_t* obj) {
  filter_t* filter = (filter_t*)obj;
  const vlc_tick_t started = mdate();
  if (filter->fmt_in.audio.i_format != VLC_CODEC_FL32) {
    msg_Dbg(filter, "corvelle: takes float sound, not %4.4s", (const char*)&filter->fmt_in.audio.i_format);
    return VLC_EGENERIC;
  }
  filter_sys_t* sys = calloc(1, sizeof *sys);
  if (sys == NULL) return VLC_ENOMEM;
  vlc_mutex_init(&sys->lock);
  vlc_cond_init(&sys->wait);
  sys->queue_tail = &sys->queue;
  sys->opened_at = started;
  sys->rate = (int)filter->fmt_in.audio.i_rate;
  sys->channels = (int)aout_FormatNbChannels(&filter->fmt_in.audio);
  sys->float_pcm = TrackIsFloatPcm(obj);
  ReadOptions(obj, &sys->options);
  sys->instance = corvelle_vlc_take_instance(obj, &sys->options);
  if (sys->instance == NULL) {
    FreeSys(sys);
    return VLC_EGENERIC;
  }
  sys->vout = RequestVout(filter, &sys->options);
  if (sys->vout == NULL) {
    msg_Err(filter, "no video output for %dx%d pictures", sys->options.width, sys->options.height);
    corvelle_vlc_park_instance(sys->instance);
    FreeSys(sys);
    return VLC_EGENERIC;
  }
  filter->p_sys = sys;
  if (vlc_clone(&sys->thread, corvelle_vlc_thread, filter, VLC_THREAD_PRIORITY_LOW)) {
    aout_filter_RequestVout(filter, sys->vout, NULL);
    corvelle_vlc_park_instance(sys->instance);
    FreeSys(sys);
    return VLC_ENOMEM;
  }
  var_AddCallback(obj->obj.libvlc, "key-pressed", KeyPressed, sys);
  LogHotKeys(obj);
  filter->fmt_out.audio = filter->fmt_in.audio;
  filter->pf_audio_filter = Filter;
  filter->pf_flush = Flush;
  filter->pf_audio_drain = Drain;
  msg_Dbg(filter, "corvelle: opened in %" PRId64 " us (%dx%d at %d fps, %d Hz, %d channels%s)",
          (int64_t)(mdate() - started), sys->options.width, sys->options.height, sys->options.fps, sys->rate,
          sys->channels, sys->float_pcm ? ", float PCM" : "");
  return VLC_SUCCESS;
}

static void Close(vlc_object_t* obj) {
  filter_t* filter = (filter_t*)obj;
  filter_sys_t* sys = filter->p_sys;
  var_DelCallback(obj->obj.libvlc, "key-pressed", KeyPressed, sys);
  vlc_mutex_lock(&sys->lock);
  sys->closing = true;
  sys->close_by = mdate() + kMaxCloseWait;
  vlc_cond_signal(&sys->wait);
  const bool drained = sys->drained;
  vlc_mutex_unlock(&sys->lock);
  vlc_join(sys->thread, NULL);
  msg_Dbg(filter, "corvelle: %lld pictures drawn", sys->clock.drawn);
  /* At a track's end VLC lets go of the output at once, and the output
   * drops the pictures still waiting for their time: wait for the last
   * one's (a picture's time more), a few seconds at most. */
  if (drained && sys->clock.drawn > 0) {
    const vlc_tick_t now = mdate();
    vlc_tick_t until = sys->clock.last_date + CLOCK_FREQ / sys->options.fps;
    if (until > now + kMaxCloseWait) until = now + kMaxCloseWait;
    if (until > now) mwait(until);
  }
  aout_filter_RequestVout(filter, sys->vout, NULL);
  corvelle_vlc_park_instance(sys->instance);
  block_ChainRelease(sys->queue);
  FreeSys(sys);
}

/* VLC's key codes of the keys the plug-in reads: the arrows, space, the
 * digits 1 to 8, the letters of the key table (either case) and + and -
 * (the keypad's, which VLC does not tell apart). Keys held with Ctrl, Alt
 * or Meta are VLC's own. */
uint32_t corvelle_vlc_key(uint32_t vlc_key) {
  if (vlc_key & (KEY_MODIFIER_CTRL | KEY_MODIFIER_ALT | KEY_MODIFIER_META | KEY_MODIFIER_COMMAND)) return 0;
  uint32_t key = vlc_key & ~(uint32_t)KEY_MODIFIER;
  switch (key) {
    case KEY_LEFT: return CORVELLE_KEY_LEFT;
    case KEY_RIGHT: return CORVELLE_KEY_RIGHT;
    case KEY_UP: return CORVELLE_KEY_UP;
    case KEY_DOWN: return CORVELLE_KEY_DOWN;
    case ' ': return CORVELLE_KEY_SPACE;
    case '+': return CORVELLE_KEY_ADD;
    case '-': return CORVELLE_KEY_SUBTRACT;
    default: break;
  }
  if (key >= '1' && key <= '8') return key;
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  return strchr("AEMNOPQRW", (int)key) != NULL && key != 0 ? key : 0;
}
