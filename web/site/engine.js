// engine.js: libcorvelle's C API (corvelle.wasm) for the page's scripts:
// one Visualizer per instance, each call checked against the status it
// returns, and the settings table as the library describes it.

// The C API's statuses that the page tells apart.
export const Status = { OK: 0, NO_GL: 7 };
// The parts of a look (corvelle_web.h).
export const Look = { COLOURS: 1, SCOPE: 2, TUNNEL: 4, CLOUDS: 8, CAMERA: 16, ALL: 31 };
export const RECORD_SIZE = 56;

// An error carrying the library's status and its one-line message.
export class CorvelleError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

let wasm = null; // the module, once loaded

// Loads corvelle.js/corvelle.wasm (the script defines createCorvelle).
export async function loadEngine() {
  if (wasm) return wasm;
  if (typeof WebAssembly !== 'object') throw new Error('this browser runs no WebAssembly');
  // eslint-disable-next-line no-undef
  wasm = await createCorvelle({ printErr: (text) => console.warn(text) });
  return wasm;
}

// Throws when a call returned anything but OK.
function check(status) {
  if (status !== Status.OK) throw new CorvelleError(status, wasm.UTF8ToString(wasm._corvelle_last_error()));
}

// Runs fn with a C string of `text` on the heap.
function withString(text, fn) {
  const size = wasm.lengthBytesUTF8(text) + 1;
  const at = wasm._malloc(size);
  wasm.stringToUTF8(text, at, size);
  try {
    return fn(at);
  } finally {
    wasm._free(at);
  }
}

// Makes the WebGL 2 context the draws go to, on the canvas `selector` names.
export function attachCanvas(selector) {
  check(withString(selector, (at) => wasm._corvelle_web_context(at)));
}

// Every setting as corvelle_setting_describe gives it, and whether it is
// the plug-in's own window's (corvelle_setting_is_window).
export function settingTable() {
  const info = wasm._malloc(32);
  const table = [];
  try {
    for (let s = 0; ; ++s) {
      if (wasm._corvelle_setting_describe(s, info) !== Status.OK) break;
      const word = (i) => wasm.HEAP32[(info >> 2) + i];
      const row = {
        setting: word(0),
        name: wasm.UTF8ToString(word(1)),
        description: wasm.UTF8ToString(word(2)),
        kind: ['integer', 'flag', 'choice'][word(3)],
        minimum: word(4),
        maximum: word(5),
        defaultValue: word(6),
        choices: null,
        window: wasm._corvelle_setting_is_window(s) === 1, // the plug-in's own window's
      };
      if (word(7) !== 0) {
        row.choices = [];
        for (let c = 0; c <= row.maximum - row.minimum; ++c) row.choices.push(wasm.UTF8ToString(wasm.HEAP32[(word(7) >> 2) + c]));
      }
      table.push(row);
    }
  } finally {
    wasm._free(info);
  }
  return table;
}

// One visualizer instance.
export class Visualizer {
  // A new instance, from a 56-byte record or the defaults.
  constructor(record = null) {
    const out = wasm._malloc(4);
    try {
      if (record) {
        const at = wasm._malloc(record.length);
        wasm.HEAPU8.set(record, at);
        const status = wasm._corvelle_create_from_record(at, record.length, out);
        wasm._free(at);
        check(status);
      } else {
        check(wasm._corvelle_create(out));
      }
      this.handle = wasm.HEAP32[out >> 2];
    } finally {
      wasm._free(out);
    }
    this.samples = 0; // heap buffer for PCM feeds
    this.samplesSize = 0;
    this.pixels = 0; // heap buffer for offscreen frames
    this.pixelsSize = 0;
  }

  destroy() {
    wasm._corvelle_destroy(this.handle);
    if (this.samples) wasm._free(this.samples);
    if (this.pixels) wasm._free(this.pixels);
    this.handle = 0;
  }

  get(setting) {
    const out = wasm._malloc(4);
    try {
      check(wasm._corvelle_get(this.handle, setting, out));
      return wasm.HEAP32[out >> 2];
    } finally {
      wasm._free(out);
    }
  }

  set(setting, value) {
    check(wasm._corvelle_set(this.handle, setting, value));
  }

  setByName(name, value) {
    check(withString(name, (at) => wasm._corvelle_set_by_name(this.handle, at, value)));
  }

  // The settings record's 56 bytes.
  readRecord() {
    const at = wasm._malloc(RECORD_SIZE);
    try {
      check(wasm._corvelle_read_record(this.handle, at, RECORD_SIZE));
      return wasm.HEAPU8.slice(at, at + RECORD_SIZE);
    } finally {
      wasm._free(at);
    }
  }

  // Replaces the record by `bytes` (refused unless 56 bytes long).
  writeRecord(bytes) {
    const at = wasm._malloc(Math.max(bytes.length, 1));
    try {
      wasm.HEAPU8.set(bytes, at);
      check(wasm._corvelle_write_record(this.handle, at, bytes.length));
    } finally {
      wasm._free(at);
    }
  }

  // The look's bytes (colours, switches, camera), or null before the first draw.
  readLook() {
    const size = wasm._corvelle_web_look_size();
    const at = wasm._malloc(size);
    try {
      if (wasm._corvelle_web_read_look(this.handle, at, size) !== Status.OK) return null;
      return wasm.HEAPU8.slice(at, at + size);
    } finally {
      wasm._free(at);
    }
  }

  // Puts the `parts` of a look read before (Look.*) on the instance.
  writeLook(bytes, parts = Look.ALL) {
    const at = wasm._malloc(Math.max(bytes.length, 1));
    try {
      wasm.HEAPU8.set(bytes, at);
      check(wasm._corvelle_web_write_look(this.handle, at, bytes.length, parts));
    } finally {
      wasm._free(at);
    }
  }

  // { scope, tunnel, clouds, cycling } as booleans, or null before the first draw.
  switches() {
    const at = wasm._malloc(16);
    try {
      if (wasm._corvelle_web_look_switches(this.handle, at) !== Status.OK) return null;
      const flag = (i) => wasm.HEAP32[(at >> 2) + i] !== 0;
      return { scope: flag(0), tunnel: flag(1), clouds: flag(2), cycling: flag(3) };
    } finally {
      wasm._free(at);
    }
  }

  // Presses a key of the key table; true when it asks to quit (Escape).
  pressKey(code) {
    const out = wasm._malloc(4);
    try {
      check(wasm._corvelle_press_key(this.handle, code, out));
      return wasm.HEAP32[out >> 2] !== 0;
    } finally {
      wasm._free(out);
    }
  }

  // A heap buffer of at least `bytes` for PCM.
  sampleBuffer(bytes) {
    if (bytes > this.samplesSize) {
      if (this.samples) wasm._free(this.samples);
      this.samples = wasm._malloc(bytes);
      this.samplesSize = bytes;
    }
    return this.samples;
  }

  // Interleaved float PCM whose first frame is heard at `seconds`.
  feedFloat(interleaved, channels, rate, seconds) {
    const at = this.sampleBuffer(interleaved.length * 4);
    wasm.HEAPF32.set(interleaved, at >> 2);
    check(wasm._corvelle_feed_f32(this.handle, at, interleaved.length / channels, channels, rate, seconds));
  }

  // Interleaved 16-bit PCM whose first frame is heard at `seconds`.
  feedShort(interleaved, channels, rate, seconds) {
    const at = this.sampleBuffer(interleaved.length * 2);
    wasm.HEAP16.set(interleaved, at >> 1);
    check(wasm._corvelle_feed_s16(this.handle, at, interleaved.length / channels, channels, rate, seconds));
  }

  clearSound() {
    check(wasm._corvelle_clear_sound(this.handle));
  }

  // The frame for `seconds` into the attached canvas, at its size.
  draw(seconds, width, height) {
    check(wasm._corvelle_draw_gl(this.handle, seconds, width, height));
  }

  // The frame for `seconds` read back: width x height RGBA, rows from the top.
  drawOffscreen(seconds, width, height) {
    const bytes = width * height * 4;
    if (bytes > this.pixelsSize) {
      if (this.pixels) wasm._free(this.pixels);
      this.pixels = wasm._malloc(bytes);
      this.pixelsSize = bytes;
    }
    check(wasm._corvelle_draw_offscreen(this.handle, seconds, width, height, this.pixels, 0));
    return wasm.HEAPU8.subarray(this.pixels, this.pixels + bytes);
  }
}
