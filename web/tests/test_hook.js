// test_hook.js: what the browser tests and the bench drive
// (window.corvelleTest): frames stepped at fixed times from a fixed 16-bit
// WAV, as corvelle-render steps them, and the page's state. Not part of the
// site: the tests serve it beside the site's files and load it into the
// page as a module, where it meets the page's own modules.
import { Look, Visualizer } from './engine.js';
import { shown } from './messages.js';
import { page, started } from './app.js';

// The 16-bit PCM of a WAV file: { rate, channels, samples (Int16Array) }.
export function parseWav(buffer) {
  const view = new DataView(buffer);
  const tag = (at) => String.fromCharCode(...new Uint8Array(buffer, at, 4));
  if (tag(0) !== 'RIFF' || tag(8) !== 'WAVE') throw new Error('not a WAV file');
  let format = null;
  for (let at = 12; at + 8 <= buffer.byteLength; ) {
    const size = view.getUint32(at + 4, true);
    if (tag(at) === 'fmt ') {
      format = { code: view.getUint16(at + 8, true), channels: view.getUint16(at + 10, true),
        rate: view.getUint32(at + 12, true), bits: view.getUint16(at + 22, true) };
    } else if (tag(at) === 'data') {
      if (!format || format.code !== 1 || format.bits !== 16) throw new Error('not a 16-bit PCM WAV file');
      const frames = Math.floor(Math.min(size, buffer.byteLength - at - 8) / (2 * format.channels));
      const samples = new Int16Array(frames * format.channels);
      for (let i = 0; i < samples.length; ++i) samples[i] = view.getInt16(at + 8 + 2 * i, true);
      return { rate: format.rate, channels: format.channels, samples };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error('the WAV file has no data');
}

// Base64 of bytes, in pieces (a whole frame at once is too many arguments).
function toBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

// The bytes gzipped, in base64 (frames shrink many times: a tenth of the
// bytes to carry through the DevTools protocol).
async function gzipBase64(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('gzip'));
  return toBase64(new Uint8Array(await new Response(stream).arrayBuffer()));
}

// The frames of a run: `frames` frames at `fps` of `wav` at width x height
// from `record` (base64, or null for the defaults) with `settings` ({name:
// value}) set on it, keys pressed before the
// frames `keys` names ({frame: [codes]}); RGB rows from the top, in base64
// (gzipped with `gzip`; none with `keep` false, as the bench runs it), and
// the milliseconds the draws took.
async function framesOf({ wav, width, height, fps, frames, record = null, settings = {}, keys = {}, keep = true, gzip = false }) {
  const sound = parseWav(await (await fetch(wav)).arrayBuffer());
  const vis = new Visualizer(record ? Uint8Array.from(atob(record), (c) => c.charCodeAt(0)) : null);
  for (const [name, value] of Object.entries(settings)) vis.setByName(name, value);
  const total = sound.samples.length / sound.channels;
  const rgb = new Uint8Array(keep ? width * height * 3 * frames : 0);
  let fed = 0;
  let drawing = 0;
  try {
    for (let n = 0; n < frames; ++n) {
      const seconds = n / fps;
      const need = Math.min(total, Math.floor(seconds * sound.rate) + 1024);
      if (fed < need) {
        vis.feedShort(sound.samples.subarray(fed * sound.channels, need * sound.channels), sound.channels, sound.rate,
          fed / sound.rate);
        fed = need;
      }
      for (const code of keys[n] || []) vis.pressKey(code);
      const started = performance.now();
      const rgba = vis.drawOffscreen(seconds, width, height);
      drawing += performance.now() - started;
      if (!keep) continue;
      const out = rgb.subarray(n * width * height * 3);
      for (let p = 0, q = 0; p < rgba.length; p += 4, q += 3) {
        out[q] = rgba[p];
        out[q + 1] = rgba[p + 1];
        out[q + 2] = rgba[p + 2];
      }
    }
  } finally {
    vis.destroy();
  }
  return { rgb: gzip ? await gzipBase64(rgb) : toBase64(rgb), milliseconds: drawing };
}

// The loudest sample the page fed the analysis since the last call (0 to
// 1); the first call starts watching what is fed.
function soundPeak(page) {
  const listener = page.listener;
  if (!listener.watched) {
    const feed = listener.feed;
    listener.watched = { peak: 0 };
    listener.feed = (samples, ...rest) => {
      for (const v of samples) listener.watched.peak = Math.max(listener.watched.peak, Math.abs(v));
      feed(samples, ...rest);
    };
  }
  const peak = listener.watched.peak;
  listener.watched.peak = 0;
  return peak;
}

window.corvelleTest = {
  soundPeak: () => soundPeak(page),
  framesOf,
  record: () => Array.from(page.vis.readRecord()),
  importRecord: (bytes) => page.panel.importRecord(Uint8Array.from(bytes)),
  heardSeconds: () => page.listener.heardSeconds(),
  contextState: () => (page.listener.context ? page.listener.context.state : 'none'),
  look: () => (page.vis.readLook() ? Array.from(page.vis.readLook()) : null),
  switches: () => page.vis.switches(),
  video: (options) => page.video.render(options),
  messages: () => shown(),
  // a new instance given the live look, one frame drawn offscreen: its look, and the live one
  lookCarried: () => {
    const vis = new Visualizer(page.vis.readRecord());
    try {
      vis.writeLook(page.vis.readLook(), Look.ALL);
      const queued = vis.switches();
      vis.drawOffscreen(0, 32, 24);
      return { queued, drawn: vis.switches(), live: page.vis.switches(), look: Array.from(vis.readLook()), liveLook: Array.from(page.vis.readLook()) };
    } finally {
      vis.destroy();
    }
  },
  page,
};
started.then(() => {
  document.body.dataset.hook = '1';
});
