/* corvelle_settings.h: libcorvelle's settings and keys, part of
 * <corvelle/corvelle.h>, which includes it (include that one): the
 * settings' constants, names, ranges and descriptions, their get and set,
 * the whole settings record, and the key table. C99; also compiles as C++. */
#ifndef CORVELLE_CORVELLE_SETTINGS_H
#define CORVELLE_CORVELLE_SETTINGS_H

#ifndef CORVELLE_CORVELLE_H
#error "include <corvelle/corvelle.h>, which includes this header"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --------------------------------------------------------------- settings */

/* The settings, one constant each. */
typedef enum corvelle_setting {
  CORVELLE_SETTING_DISPLAY_MODE = 0,  /* "display-mode": a CORVELLE_DISPLAY_ value, 0..3 */
  CORVELLE_SETTING_AMPLITUDE,         /* "amplitude": height multiplier, 1..16 */
  CORVELLE_SETTING_DATA_SKIP,         /* "data-skip": step between the columns drawn, 1..16 */
  CORVELLE_SETTING_DATA_BLEND,        /* "data-blend": half-width of the spectrum smoothing, 0..8 */
  CORVELLE_SETTING_TUNNEL,            /* "tunnel": tunnel on at start, 0/1 */
  CORVELLE_SETTING_CLOUDS,            /* "clouds": clouds on at start, 0/1 */
  CORVELLE_SETTING_SPIN_X,            /* "spin-x": pitch grows 1 degree a frame, 0/1 */
  CORVELLE_SETTING_SPIN_Y,            /* "spin-y": yaw grows 1 degree a frame, 0/1 */
  CORVELLE_SETTING_SPIN_Z,            /* "spin-z": roll grows 1 degree a frame, 0/1 */
  CORVELLE_SETTING_ANTI_ALIAS,        /* "anti-alias": point and line smoothing, 0/1 */
  CORVELLE_SETTING_SHOW_KEY_HELP,     /* "show-key-help": the plug-in's start pages (record only), 0/1 */
  CORVELLE_SETTING_ALWAYS_ON_TOP,     /* "always-on-top": the plug-in's window (record only), 0/1 */
  CORVELLE_SETTING_FULL_SCREEN_640,   /* "full-screen-640": the plug-in's window (record only), 0/1 */
  CORVELLE_SETTING_FULL_SCREEN_DESKTOP, /* "full-screen-desktop": the plug-in's window (record only), 0/1 */
  CORVELLE_SETTING_WINDOW_X,          /* "window-x": the plug-in's window's left, -16384..16384 */
  CORVELLE_SETTING_WINDOW_Y,          /* "window-y": the plug-in's window's top, -16384..16384 */
  CORVELLE_SETTING_WINDOW_WIDTH,      /* "window-width": client width, 1..16384 */
  CORVELLE_SETTING_WINDOW_HEIGHT,     /* "window-height": client height, 1..16384 */
  CORVELLE_SETTING_COUNT              /* the number of settings; no setting */
} corvelle_setting;

/* The values of CORVELLE_SETTING_DISPLAY_MODE. */
enum {
  CORVELLE_DISPLAY_POINTS = 0,
  CORVELLE_DISPLAY_TIME_LINES = 1,
  CORVELLE_DISPLAY_WIREFRAME = 2,
  CORVELLE_DISPLAY_SOLID_POLYGONS = 3
};

/* What kind of value a setting holds (for building a property or a panel). */
typedef enum corvelle_setting_kind {
  CORVELLE_KIND_INTEGER = 0, /* a number in [minimum, maximum] */
  CORVELLE_KIND_FLAG = 1,    /* 0 or 1 */
  CORVELLE_KIND_CHOICE = 2   /* one of maximum - minimum + 1 named values (display-mode) */
} corvelle_setting_kind;

/* One setting's description. The strings are static: never freed, never
 * changed. */
typedef struct corvelle_setting_info {
  corvelle_setting setting;   /* the constant */
  const char* name;           /* kebab-case, e.g. "display-mode" */
  const char* description;    /* one line for a user, e.g. "Landscape drawing mode" */
  corvelle_setting_kind kind;
  int32_t minimum;            /* the least value accepted */
  int32_t maximum;            /* the greatest value accepted */
  int32_t default_value;      /* the value in the default record */
  const char* const* choices; /* CORVELLE_KIND_CHOICE: maximum - minimum + 1 names; else null */
} corvelle_setting_info;

/* The description of `setting` into *out. CORVELLE_ERROR_OUT_OF_RANGE for
 * a value that is no setting; CORVELLE_ERROR_INVALID_ARGUMENT for a null out. */
CORVELLE_API corvelle_status corvelle_setting_describe(corvelle_setting setting, corvelle_setting_info* out);

/* The constant of the setting named `name` (exactly as the table spells it)
 * into *out. CORVELLE_ERROR_UNKNOWN_NAME when no setting has that name. */
CORVELLE_API corvelle_status corvelle_setting_find(const char* name, corvelle_setting* out);

/* The setting's current value into *value. The value is what the record
 * holds, which may lie outside the range when the record was made so (a
 * record is taken as it stands). Keys change some settings (E, W, R the
 * spins; keypad + and - the amplitude), and each draw stores its size in
 * window-width and window-height, as the plug-in's window does. */
CORVELLE_API corvelle_status corvelle_get(const corvelle_instance* instance, corvelle_setting setting, int32_t* value);

/* Sets a setting. A value outside the setting's range is refused with
 * CORVELLE_ERROR_OUT_OF_RANGE and the setting keeps its value. As with the
 * plug-in's configuration dialog: display-mode, amplitude, data-skip,
 * data-blend and the spins take effect at the next draw, anti-alias at the
 * next draw too (it redoes the GL set-up); tunnel and clouds only say
 * whether the effects are on at the start (the first draw); keys 7 and 8
 * switch them after that. The window and full-screen settings are kept in
 * the record only: the library draws at the size each draw asks for. */
CORVELLE_API corvelle_status corvelle_set(corvelle_instance* instance, corvelle_setting setting, int32_t value);

/* corvelle_get by name; CORVELLE_ERROR_UNKNOWN_NAME for a name no setting has. */
CORVELLE_API corvelle_status corvelle_get_by_name(const corvelle_instance* instance, const char* name,
                                                  int32_t* value);

/* corvelle_set by name; CORVELLE_ERROR_UNKNOWN_NAME for a name no setting has. */
CORVELLE_API corvelle_status corvelle_set_by_name(corvelle_instance* instance, const char* name, int32_t value);

/* Copies the whole settings record (the bytes of a Corvelle.ini file) into
 * `record`, which holds `size` bytes: CORVELLE_ERROR_RECORD_SIZE unless size
 * is CORVELLE_RECORD_SIZE. */
CORVELLE_API corvelle_status corvelle_read_record(const corvelle_instance* instance, void* record, size_t size);

/* Replaces the whole settings record by `record` (`size` bytes, which must
 * be CORVELLE_RECORD_SIZE). The record is taken as it stands, any value in
 * any field, as the plug-in reads its file; what takes effect when is as
 * for corvelle_set. */
CORVELLE_API corvelle_status corvelle_write_record(corvelle_instance* instance, const void* record, size_t size);

/* ------------------------------------------------------------------- keys */

/* The keys of the key table (the virtual-key codes the plug-in's window
 * reads). */
enum {
  CORVELLE_KEY_ESCAPE = 0x1B,   /* asks to quit: reported, not acted on */
  CORVELLE_KEY_SPACE = 0x20,    /* camera back to the start */
  CORVELLE_KEY_LEFT = 0x25,     /* yaw left */
  CORVELLE_KEY_UP = 0x26,       /* pitch up */
  CORVELLE_KEY_RIGHT = 0x27,    /* yaw right */
  CORVELLE_KEY_DOWN = 0x28,     /* pitch down */
  CORVELLE_KEY_1 = 0x31,        /* colours "Earth" */
  CORVELLE_KEY_2 = 0x32,        /* colours "Hell" */
  CORVELLE_KEY_3 = 0x33,        /* colours "Asteroid" */
  CORVELLE_KEY_4 = 0x34,        /* colours "Plutonium" */
  CORVELLE_KEY_5 = 0x35,        /* random colours */
  CORVELLE_KEY_6 = 0x36,        /* oscilloscope on/off */
  CORVELLE_KEY_7 = 0x37,        /* tunnel on/off */
  CORVELLE_KEY_8 = 0x38,        /* clouds on/off */
  CORVELLE_KEY_A = 0x41,        /* climb */
  CORVELLE_KEY_E = 0x45,        /* spin-x on/off */
  CORVELLE_KEY_M = 0x4D,        /* roll left */
  CORVELLE_KEY_N = 0x4E,        /* roll right */
  CORVELLE_KEY_O = 0x4F,        /* colour cycling off */
  CORVELLE_KEY_P = 0x50,        /* colour cycling on */
  CORVELLE_KEY_Q = 0x51,        /* descend */
  CORVELLE_KEY_R = 0x52,        /* spin-z on/off */
  CORVELLE_KEY_W = 0x57,        /* spin-y on/off */
  CORVELLE_KEY_ADD = 0x6B,      /* keypad +: amplitude up (to 15) */
  CORVELLE_KEY_SUBTRACT = 0x6D  /* keypad -: amplitude down (to 1) */
};

/* Presses one key of the key table (a key-down, auto-repeats included).
 * *quit_requested (when not null) is set to 1 for Escape, which asks the
 * player to end the visualizer (the library does nothing else with it), and
 * to 0 for every other key. A code outside the table: CORVELLE_ERROR_UNKNOWN_KEY.
 * Keys act at once on the instance's state; what they change in the
 * picture shows from the next draw. Keys pressed before the first draw are
 * kept and take effect, in order, right after the first draw's start-up
 * (at most 1024 of them; more are refused with CORVELLE_ERROR_OUT_OF_RANGE). */
CORVELLE_API corvelle_status corvelle_press_key(corvelle_instance* instance, uint32_t key, int* quit_requested);

/* --------------------------------------------- the record and the window (1.1) */

/* ---- the default record (1.1) */

/* 1.1. The default settings record (what corvelle_create starts from, and
 * what the plug-in writes when it has no file) into `record` of `size`
 * bytes: CORVELLE_ERROR_RECORD_SIZE unless size is CORVELLE_RECORD_SIZE,
 * CORVELLE_ERROR_INVALID_ARGUMENT for a null record. No instance needed. */
CORVELLE_API corvelle_status corvelle_default_record(void* record, size_t size);

/* ---- the settings of the plug-in's window (1.1) */

/* 1.1. 1 when `setting` is one of the plug-in's own window (show-key-help,
 * always-on-top, full-screen-640, full-screen-desktop, window-x, window-y,
 * window-width, window-height): kept in the record, but of no meaning to a
 * host that draws into a surface of its own, which shows no control for
 * it. 0 for every other setting and for a value that is no setting. Needs
 * no instance; never fails. */
CORVELLE_API int corvelle_setting_is_window(corvelle_setting setting);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* CORVELLE_CORVELLE_SETTINGS_H */
