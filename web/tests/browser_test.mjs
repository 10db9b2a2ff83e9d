// browser_test.mjs: the web page in a real browser: Debian's chromium,
// headless, WebGL 2 on SwiftShader, driven by puppeteer-core (nothing is
// downloaded). The site is served from build/web with the tests' fixtures.
//   node browser_test.mjs SITE RENDERER PARITY WORK
// SITE the built site, RENDERER corvelle-render, PARITY corvelle_parity,
// WORK an empty folder for the fixtures and frames.
//
// Index: the fixtures and the server; the browser; the cases (the page
// loads, a song plays, frames against the native renderer's, keys, the
// panel and persistence, the record, the failures, the video, the live
// sources, a song picked or dropped, full screen, screenshots); main.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { check, downloaded, downloadsTo, frames, messages, messagesMatch, openPage, pictureMoves, ready,
  record, saveVideo, soundPeak, startAll, t, until, whileHidden } from './harness.mjs';
import { useCases } from './use_cases.mjs';

const [site, renderer, parity, work] = process.argv.slice(2);
const fixture = (name) => path.join(t.fixtures, name);

// ---------------------------------------------------------------- the cases

async function pageLoads() {
  const page = await openPage();
  await ready(page);
  await frames(page, 10); // the errors its first frames would raise
  check(page.errors.length === 0, `the page loads with no console error ${page.errors.join(' | ')}`);
  const help = await page.$$eval('#help-keys tr', (rows) => rows.length);
  check(help >= 25, `the help lists the keys (${help} rows)`);
  await page.close();
}

async function songPlays() {
  const page = await openPage('?audio=fixtures/song.wav');
  await ready(page);
  // A loaded machine may start the 3 s song long before the page is ready: ended counts as played.
  await until(page, () => {
    const p = document.getElementById('player');
    return (p.ended || (!p.paused && p.currentTime > 0.5)) && window.corvelleTest.heardSeconds() > 0.3;
  });
  const moves = await pictureMoves(page);
  const state = await page.$eval('#player', (p) => ({ time: p.currentTime, paused: p.paused && !p.ended }));
  const heard = await page.evaluate(() => window.corvelleTest.heardSeconds());
  check(!state.paused && state.time > 0.5, `?audio= plays the WAV (at ${state.time.toFixed(2)} s)`);
  check(heard > 0.3, `the sound heard reaches the analysis (heard at ${heard.toFixed(2)} s)`);
  check(moves, 'the canvas animates while the song plays');
  check(page.errors.length === 0, `no console error while playing ${page.errors.join(' | ')}`);
  await page.close();
}

// Frame runs compared with corvelle-render's: display mode, keys, the
// anti-alias flag, and the bounds on the share of channel values that
// differ by more than 1: over all pixels, and (filled modes) without the
// isolated pixels (off alone among their eight neighbours: the edges of
// triangles, where the rasterizers' subpixel precisions differ). Measured
// (README, In the browser), each bound just above its case's figure:
// triangles, blending, fog, points and aliased lines are llvmpipe's and
// Mesa's but for edges; smooth lines differ where they overlap and blend.
const kFrameCases = [
  { name: 'solid polygons', mode: 3, keys: '', antiAlias: 1, share: 0.0004, alone: 0.0001 },
  { name: 'solid, tunnel off, Hell colours, the scope on', mode: 3, keys: '10:7,20:2,30:6', antiAlias: 1, share: 0.0016 },
  { name: 'points', mode: 0, keys: '', antiAlias: 1, share: 0.0021, alone: 0.0003 },
  { name: 'time lines', mode: 1, keys: '', antiAlias: 1, share: 0.0350 },
  { name: 'wireframe', mode: 2, keys: '', antiAlias: 1, share: 0.0660 },
  { name: 'solid, the scope on, anti-aliasing off', mode: 3, keys: '10:7,20:2,30:6', antiAlias: 0, share: 0.000125, alone: 0.0001 },
  { name: 'points, anti-aliasing off', mode: 0, keys: '', antiAlias: 0, share: 0.0009, alone: 0.0003 },
  { name: 'time lines, anti-aliasing off', mode: 1, keys: '', antiAlias: 0, share: 0.0010, alone: 0.00033 },
  { name: 'wireframe, anti-aliasing off', mode: 2, keys: '', antiAlias: 0, share: 0.0009, alone: 0.00027 },
];

// The share of channel values of two RGB frame runs that differ by more
// than 1, counting only pixels with such a neighbour among their eight.
function shareNotAlone(a, b, width, height) {
  const pixels = width * height;
  let counted = 0;
  for (let frame = 0; frame * pixels * 3 < a.length; ++frame) {
    const over = new Uint8Array(pixels);
    for (let p = 0; p < pixels; ++p) {
      for (let k = 0; k < 3; ++k) if (Math.abs(a[(frame * pixels + p) * 3 + k] - b[(frame * pixels + p) * 3 + k]) > 1) over[p] += 1;
    }
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        if (!over[y * width + x]) continue;
        let neighbours = 0;
        for (let dy = -1; dy <= 1; ++dy) {
          for (let dx = -1; dx <= 1; ++dx) {
            const [nx, ny] = [x + dx, y + dy];
            if ((dx || dy) && nx >= 0 && ny >= 0 && nx < width && ny < height && over[ny * width + nx]) neighbours += 1;
          }
        }
        if (neighbours) counted += over[y * width + x];
      }
    }
  }
  return counted / a.length;
}

async function framesMatch() {
  const page = await openPage();
  await ready(page);
  // (the frames are drawn offscreen: the live picture is not looked at)
  await whileHidden(page, () => compareFrames(page));
  await page.close();
}

async function compareFrames(page) {
  const [width, height, fps, frames] = [320, 240, 30, 45];
  // The page's default record, the same bytes for both renderers.
  const defaults = Buffer.from(await record(page));
  for (const c of kFrameCases) {
    const bytes = Buffer.from(defaults);
    bytes.writeInt32LE(c.mode, 16);
    bytes[20] = c.antiAlias;
    bytes.writeInt32LE(width, 48);
    bytes.writeInt32LE(height, 52);
    const settings = path.join(work, 'frames.ini');
    fs.writeFileSync(settings, bytes);
    const native = path.join(work, 'native.rgb');
    const args = ['--quiet', '--jobs', '1', '--render-settings', settings, '--size', `${width}x${height}`, '--fps', String(fps),
      '--seconds', String(frames / fps)];
    if (c.keys) args.push('--keys', c.keys);
    execFileSync(renderer, [...args, '-o', native, fixture('song.wav')]);
    const keys = {};
    for (const item of c.keys ? c.keys.split(',') : []) {
      const [frame, key] = item.split(':');
      (keys[frame] ||= []).push(key.charCodeAt(0));
    }
    const out = await page.evaluate((options) => window.corvelleTest.framesOf(options),
      { wav: 'fixtures/song.wav', width, height, fps, frames, record: bytes.toString('base64'), keys, gzip: true });
    const web = path.join(work, 'web.rgb');
    const webFrames = zlib.gunzipSync(Buffer.from(out.rgb, 'base64'));
    fs.writeFileSync(web, webFrames);
    const compared = spawnSync(parity, ['frames', native, web, String(width), String(height), String(c.share)],
      { encoding: 'utf8' });
    const summary = compared.stdout.trim().split('\n').pop();
    check(compared.status === 0, `${c.name}: the page's frames are corvelle-render's (${summary})`);
    if (c.alone !== undefined) {
      const share = shareNotAlone(fs.readFileSync(native), webFrames, width, height);
      check(share <= c.alone, `${c.name}: but for isolated pixels, ${(100 * share).toFixed(5)}% of the values differ by more than 1 (at most ${100 * c.alone}%)`);
    }
  }
}

async function keysAct() {
  const page = await openPage();
  await ready(page);
  await page.focus('#view');
  const before = await record(page);
  await page.keyboard.press('KeyE'); // spin-x on
  await page.keyboard.press('NumpadAdd'); // amplitude up
  // (the keys take effect at the next frame)
  const after = (await until(page, (b) => {
    const r = window.corvelleTest.record();
    return r[4] === (b[4] ^ 1) && r[24] === b[24] + 1 && r;
  }, 30000, before)) || (await record(page));
  check(after[4] === (before[4] ^ 1), 'E on the canvas switches the spin about x');
  check(after[24] === before[24] + 1, 'keypad + on the canvas raises the amplitude');
  await page.keyboard.press('KeyH');
  check(!(await page.$eval('#help', (h) => h.hidden)), 'H shows the help');
  await page.keyboard.press('Escape');
  check(await page.$eval('#help', (h) => h.hidden), 'Escape closes it');
  await page.close();
}

async function panelPersists() {
  const page = await openPage();
  await ready(page);
  await page.select('#setting-display-mode', '2');
  await page.$eval('#setting-amplitude', (input) => {
    input.value = '9';
    input.dispatchEvent(new Event('change'));
  });
  let bytes = await record(page);
  check(bytes[16] === 2 && bytes[24] === 9, 'the panel sets the display mode and the amplitude');
  await page.$eval('#setting-amplitude', (input) => {
    input.value = '99';
    input.dispatchEvent(new Event('change'));
  });
  bytes = await record(page);
  check(bytes[24] === 9 && /amplitude|Height/i.test(await messages(page)),
    'an amplitude out of range is refused with a message');
  await page.reload();
  await ready(page);
  bytes = await record(page);
  const shown = await page.$eval('#setting-display-mode', (s) => s.value);
  check(bytes[16] === 2 && bytes[24] === 9 && shown === '2',
    `the settings are kept across a reload (display mode ${bytes[16]}, amplitude ${bytes[24]}, shown ${shown})`);
  await page.evaluate(() => localStorage.clear());
  await page.close();
}

async function recordRoundTrip() {
  const page = await openPage();
  await ready(page);
  await frames(page); // the canvas has its size once a frame is drawn
  const size = await page.$eval('#view', (c) => [c.width, c.height]);
  const bytes = Buffer.alloc(56);
  for (let i = 0; i < 48; ++i) bytes[i] = (i * 37 + 11) & 0xff; // any value in any field, as the DLL reads it
  bytes.writeInt32LE(size[0], 48); // each draw stores its size: the canvas's
  bytes.writeInt32LE(size[1], 52);
  const file = path.join(work, 'Corvelle.ini');
  fs.writeFileSync(file, bytes);
  await (await page.$('#import')).uploadFile(file);
  await until(page, (b) => window.corvelleTest.record().every((v, i) => v === b[i]), 30000, [...bytes]);
  const downloads = await downloadsTo(page);
  await page.click('#export');
  const exported = await downloaded(downloads, /^Corvelle\.ini$/);
  check(exported !== null && exported.bytes.equals(bytes), 'a Corvelle.ini imported is exported byte for byte');
  const short = path.join(work, 'short.ini');
  fs.writeFileSync(short, bytes.subarray(0, 55));
  await (await page.$('#import')).uploadFile(short);
  const refused = await messagesMatch(page, /no Corvelle.ini/);
  check(Buffer.from(await record(page)).equals(bytes) && /no Corvelle.ini/.test(refused),
    'a file of 55 bytes is refused with a message and changes nothing');
  await page.evaluate(() => localStorage.clear());
  await page.close();
}

async function failuresAreTold() {
  const cases = [
    ['no WebAssembly', () => { delete window.WebAssembly; }, /no WebAssembly/],
    ['no WebGL 2', () => {
      const real = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === 'webgl2' ? null : real.call(this, kind, ...rest);
      };
    }, /no WebGL 2/],
  ];
  for (const [what, before, expected] of cases) {
    const page = await openPage('', { before, hook: false });
    check(expected.test(await messagesMatch(page, expected)), `${what}: the page says so`);
    await page.close();
  }
  const page = await openPage('', { before: () => {
    navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('refused', 'NotAllowedError'));
  } });
  await ready(page);
  await page.click('#microphone');
  check(/microphone was refused/.test(await messagesMatch(page, /microphone was refused/)), 'a refused microphone: the page says so');
  await (await page.$('#file')).uploadFile(fixture('broken.mp3'));
  check(/cannot decode broken\.mp3/.test(await messagesMatch(page, /cannot decode broken\.mp3/)), 'an undecodable file: the page says so');
  await page.focus('#view');
  await page.keyboard.press('Digit2');
  check((await pictureMoves(page)) && !/Drawing stopped/.test(await messages(page)),
    'after the failures the picture still draws and takes keys');
  await page.close();
}

async function videoSaved() {
  const page = await openPage('?audio=fixtures/song.wav');
  await ready(page);
  await page.$eval('#player', (p) => p.pause());
  // (the video's frames are drawn offscreen: the live picture is not looked at)
  const file = path.join(work, 'video.webm');
  const madeFrames = await whileHidden(page, () => saveVideo(page, { width: 160, height: 120, fps: 10 }, file));
  const probe = (...args) => execFileSync('ffprobe', ['-v', 'error', ...args, '-of', 'csv=p=0', file],
    { encoding: 'utf8' }).trim();
  const videoFrames = Number(probe('-select_streams', 'v:0', '-count_frames', '-show_entries', 'stream=nb_read_frames'));
  const audio = probe('-select_streams', 'a:0', '-show_entries', 'stream=codec_name,channels');
  const decoded = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-map', '0:a', '-f', 's16le', '-ac', '1', '-ar',
    '8000', '-'], { maxBuffer: 1 << 26 });
  let peak = 0;
  for (let i = 0; i + 1 < decoded.length; i += 2) peak = Math.max(peak, Math.abs(decoded.readInt16LE(i)));
  check(madeFrames === 30 && videoFrames === 30, `the video has one frame for each tenth of a second (${videoFrames})`);
  const seconds = decoded.length / 2 / 8000;
  check(/^opus,2$/.test(audio) && Math.abs(seconds - 3) < 0.1 && peak > 8000,
    `the video's sound is the song's (${audio}, ${seconds.toFixed(2)} s, peak ${peak})`);
  await page.close();
}

// The live sources, each from its button: the browser's fake microphone
// (playing song.wav) and a shared screen's audio. The page names what it
// listens to, the sound reaches the analysis and the picture moves.
const kLiveSources = [
  { button: '#microphone', what: /^Listening to the microphone: \S/ },
  { button: '#display', what: /^Listening to a shared tab or screen: \S/ },
];

async function liveSourcesHeard() {
  for (const source of kLiveSources) {
    const page = await openPage();
    await ready(page);
    await soundPeak(page); // starts watching
    await page.click(source.button);
    const shown = await until(page, (what) => {
      const text = document.getElementById('now-playing').textContent;
      return new RegExp(what).test(text) && text;
    }, 30000, source.what.source) || (await page.$eval('#now-playing', (n) => n.textContent));
    check(source.what.test(shown), `${source.button}: the page says what it listens to ("${shown}")`);
    await soundPeak(page);
    const heard = await page.evaluate(() => window.corvelleTest.heardSeconds());
    const later = await until(page, (from) => {
      const now = window.corvelleTest.heardSeconds();
      return now > from + 0.3 && now;
    }, 30000, heard) || (await page.evaluate(() => window.corvelleTest.heardSeconds()));
    const peak = await soundPeak(page);
    check(peak > 0.05 && later > heard + 0.3,
      `${source.button}: its sound reaches the analysis (peak ${peak.toFixed(2)}, heard ${heard.toFixed(2)} to ${later.toFixed(2)} s)`);
    check(await pictureMoves(page), `${source.button}: the picture moves with it`);
    check(page.errors.length === 0 && (await messages(page)) === '', `${source.button}: no message, no console error ${page.errors.join(' | ')}`);
    await page.close();
  }
}

// A song given to the page by hand: picked in the file dialog, or dropped
// on the page (a drop event whose DataTransfer holds the fixture as a File).
const kSongsGiven = [
  { how: 'picked', give: async (page) => (await page.$('#file')).uploadFile(fixture('song.wav')) },
  { how: 'dropped', give: (page) => page.evaluate(async () => {
    const blob = await (await fetch('fixtures/song.wav')).blob();
    const transfer = new DataTransfer();
    transfer.items.add(new File([blob], 'song.wav', { type: 'audio/wav' }));
    window.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, cancelable: true }));
    const shown = !document.getElementById('drop').hidden;
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
    return shown;
  }) },
];

async function songsGiven() {
  for (const song of kSongsGiven) {
    const page = await openPage();
    await ready(page);
    const overlay = await song.give(page);
    if (song.how === 'dropped') {
      const hidden = await page.$eval('#drop', (d) => d.hidden);
      check(overlay === true && hidden, 'a drag over the page shows where to drop, the drop hides it');
    }
    // A loaded machine may play much of the 3 s song before it is looked at: ended counts as played.
    await until(page, () => {
      const p = document.getElementById('player');
      return (p.ended || (!p.paused && p.currentTime > 0.5)) && document.getElementById('now-playing').textContent === 'song.wav'
        && !document.getElementById('save-video').disabled;
    });
    const moves = await pictureMoves(page);
    const state = await page.$eval('#player', (p) => ({ time: p.currentTime, paused: p.paused && !p.ended }));
    const shown = await page.$eval('#now-playing', (n) => n.textContent);
    const video = await page.$eval('#save-video', (b) => !b.disabled);
    check(!state.paused && state.time > 0.5 && shown === 'song.wav' && video,
      `a song ${song.how} plays (at ${state.time.toFixed(2)} s, "${shown}", video ${video ? 'on' : 'off'})`);
    check(moves, `the canvas animates with a song ${song.how}`);
    check(page.errors.length === 0, `no console error with a song ${song.how} ${page.errors.join(' | ')}`);
    await page.close();
  }
}

// Full screen from the button and from F on the picture: the picture
// covers the screen at its full resolution, Escape or F again leaves.
const kFullscreen = [
  { how: 'the button', enter: (page) => page.click('#fullscreen'), leave: (page) => page.keyboard.press('Escape') },
  { how: 'F', enter: (page) => page.keyboard.press('KeyF'), leave: (page) => page.keyboard.press('KeyF') },
];

async function fullscreenToggles() {
  const page = await openPage();
  await ready(page);
  const size = () => page.evaluate(() => {
    const c = document.getElementById('view');
    return { full: document.fullscreenElement ? document.fullscreenElement.id : null, width: c.width, height: c.height,
      screen: [Math.round(innerWidth * devicePixelRatio), Math.round(innerHeight * devicePixelRatio)] };
  });
  await frames(page); // the canvas has its size once a frame is drawn
  const windowed = await size();
  for (const c of kFullscreen) {
    await page.focus('#view');
    await c.enter(page);
    await until(page, () => document.fullscreenElement !== null);
    await frames(page); // the canvas takes its new size at the next frame
    const full = await size();
    check(full.full === 'stage' && full.width === full.screen[0] && full.height === full.screen[1],
      `${c.how}: full screen, the picture ${full.width}x${full.height} on a screen of ${full.screen.join('x')}`);
    await c.leave(page);
    await until(page, () => document.fullscreenElement === null);
    await frames(page);
    const back = await size();
    check(back.full === null && back.width === windowed.width && back.height === windowed.height,
      `${c.how}: it leaves full screen (${back.width}x${back.height})`);
  }
  check((await messages(page)) === '' && page.errors.length === 0, `full screen: no message, no console error ${page.errors.join(' | ')}`);
  await page.close();
}

// A screenshot from the button and from S on the picture: a PNG of the
// canvas's size in the downloads.
const kScreenshots = [
  { how: 'the button', take: (page) => page.click('#screenshot') },
  { how: 'S', take: async (page) => { await page.focus('#view'); await page.keyboard.press('KeyS'); } },
];

// Each case on a page of its own: Chromium holds back a page's second
// download until the user allows several (a prompt headless never shows).
async function screenshotsSaved() {
  for (const c of kScreenshots) {
    const page = await openPage('?audio=fixtures/song.wav');
    await ready(page);
    await frames(page); // the canvas has its size once a frame is drawn
    const size = await page.$eval('#view', (c) => [c.width, c.height]);
    const downloads = await downloadsTo(page);
    await c.take(page);
    const shot = await downloaded(downloads, /^corvelle-.*\.png$/);
    const png = shot && shot.bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]))
      && shot.bytes.toString('latin1', 12, 16) === 'IHDR';
    const shotSize = png ? [shot.bytes.readUInt32BE(16), shot.bytes.readUInt32BE(20)] : [];
    check(png && shotSize[0] === size[0] && shotSize[1] === size[1],
      `${c.how}: a screenshot ${shot ? shot.name : '(none)'} is a PNG of the canvas's ${size.join('x')} (${shotSize.join('x')})`);
    await page.close();
  }
}

// ---------------------------------------------------------------- main

// The cases in groups that run side by side, each on pages of its own;
// the frame comparison (files of its own in the work folder) alone first.
async function main() {
  const stop = await startAll({ site, work });
  const run = async (c) => {
    try {
      await c();
    } catch (e) {
      check(false, `${c.name}: ${e.stack}`);
    }
  };
  // CORVELLE_BROWSER_CASES=REGEX runs only the cases whose names match (while working on some)
  const only = new RegExp(process.env.CORVELLE_BROWSER_CASES || '.');
  const groups = [
    [pageLoads, songPlays, keysAct, panelPersists, recordRoundTrip],
    [failuresAreTold, videoSaved, liveSourcesHeard],
    [songsGiven, fullscreenToggles, screenshotsSaved],
    ...useCases,
  ].map((g) => g.filter((c) => only.test(c.name)));
  try {
    if (only.test(framesMatch.name)) await run(framesMatch);
    let next = 0;
    const worker = async () => {
      while (next < groups.length) for (const c of groups[next++]) await run(c);
    };
    await Promise.all(Array.from({ length: 4 }, worker));
  } finally {
    await stop();
  }
  console.log(t.failures === 0 ? 'browser tests: all passed' : `browser tests: ${t.failures} failed`);
  process.exit(t.failures === 0 ? 0 : 1);
}

main();
