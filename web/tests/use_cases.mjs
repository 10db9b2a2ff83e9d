// use_cases.mjs: the page as people use it: a shared link, a drop and the
// picker with chromium's normal autoplay policy and real clicks; byte
// ranges and gzip from the page's server; failures told once and cleared;
// odd records; the look kept and given to the video; a huge window; no
// WebGL 2; the keyboard's reach; the playlist; a phone with touch; the
// share link, the live sources' stop, full screen on double-click, the
// camera dragged, and the video's formats, progress and cancel.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import { canvasMean, check, clickPlayerPlay, downloaded, downloadsTo, frames, heard, messages, messagesMatch,
  openPage, pictureMoves, quiet, quietUntil, ready, record, saveVideo, sleep, soundPeak, t, until, whileHidden } from './harness.mjs';

const fixture = (name) => path.join(t.fixtures, name);

// Drops files (fixtures, by name) on the page: a drop event with them as
// Files (no gesture: a drop gives the page none).
const drop = (page, names) => quiet(page, async (list) => {
  const transfer = new DataTransfer();
  for (const [name, type] of list) {
    const blob = await (await fetch(`fixtures/${name}`)).blob();
    transfer.items.add(new File([blob], name, { type }));
  }
  window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, cancelable: true }));
}, names.map((n) => [n, n.endsWith('.wav') ? 'audio/wav' : 'text/plain']));

const nowPlaying = (page) => page.$eval('#now-playing', (n) => n.textContent);

// ---------------------------------------------------------------- a gesture starts the sound

// Each way a song comes, with the normal autoplay policy: what the page
// shows first, and the real click that starts it.
const kGestures = [
  { how: 'a shared link, then the player\'s ▶', query: '?audio=fixtures/long.wav', waits: true,
    start: (page) => clickPlayerPlay(page) },
  { how: 'a shared link, then a click on the picture', query: '?audio=fixtures/long.wav', waits: true,
    start: (page) => page.click('#view') },
  { how: 'a song dropped, then the player\'s ▶', query: '', waits: true,
    give: (page) => drop(page, ['long.wav']), start: (page) => clickPlayerPlay(page) },
  { how: 'a song picked with Open songs…', query: '', waits: false,
    give: async (page) => {
      const [chooser] = await Promise.all([page.waitForFileChooser(), page.click('#open')]);
      await chooser.accept([fixture('long.wav')]);
    } },
];

async function gestureStartsSound() {
  for (const c of kGestures) {
    const page = await openPage(c.query, { strict: true });
    await ready(page);
    await quiet(page, () => window.corvelleTest.soundPeak());
    if (c.give) await c.give(page);
    if (c.waits) {
      const note = await quietUntil(page, () => /Press ▶/.test(window.corvelleTest.messages()));
      const state = await quiet(page, () => [document.getElementById('player').paused, window.corvelleTest.contextState()]);
      check(note && state[0] && state[1] === 'suspended',
        `${c.how}: before a click the page says to press ▶ (paused ${state[0]}, sound ${state[1]})`);
      await c.start(page);
    }
    await until(page, () => window.corvelleTest.contextState() === 'running');
    await soundPeak(page);
    const from = await heard(page);
    await until(page, (f) => window.corvelleTest.heardSeconds() > f + 0.5, 30000, from);
    const peak = await soundPeak(page);
    const to = await heard(page);
    const state = await page.evaluate(() => window.corvelleTest.contextState());
    check(state === 'running' && peak > 0.05 && to > from + 0.5,
      `${c.how}: the analysis hears the song (sound ${state}, peak ${peak.toFixed(2)}, heard ${from.toFixed(2)} to ${to.toFixed(2)} s)`);
    check(!/Press ▶/.test(await messages(page)) && page.errors.length === 0,
      `${c.how}: the note is gone once it plays, no console error ${page.errors.join(' | ')}`);
    await page.close();
  }
}

// ---------------------------------------------------------------- the server

function get(file, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get(`${t.base}/${file}`, { headers }, (response) => {
      const parts = [];
      response.on('data', (d) => parts.push(d));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
}

// Range requests against web/serve.py: [Range, status, the bytes expected (start, end) or null].
const kRanges = [
  ['bytes=100-199', 206, [100, 199]],
  ['bytes=1000-', 206, [1000, null]],
  ['bytes=-10', 206, [-10, null]],
  ['bytes=50-10', 416, null],
  ['bytes=99999999-', 416, null],
];

async function serverRanges() {
  const song = fs.readFileSync(fixture('song.wav'));
  for (const [range, status, span] of kRanges) {
    const r = await get('fixtures/song.wav', { Range: range });
    let ok = r.status === status;
    if (span) {
      const start = span[0] < 0 ? song.length + span[0] : span[0];
      const end = span[1] === null ? song.length - 1 : span[1];
      ok = ok && r.body.equals(song.subarray(start, end + 1)) && r.headers['content-range'] === `bytes ${start}-${end}/${song.length}`;
    } else {
      ok = ok && r.headers['content-range'] === `bytes */${song.length}`;
    }
    check(ok, `the server answers Range: ${range} with ${r.status} (${r.headers['content-range']}, ${r.body.length} bytes)`);
  }
  const js = await get('app.js', { 'Accept-Encoding': 'gzip, deflate' });
  check(js.headers['content-encoding'] === 'gzip' && zlib.gunzipSync(js.body).equals(fs.readFileSync(path.join(t.site, 'app.js'))),
    `the server gzips the scripts (${js.headers['content-encoding']}, ${js.body.length} bytes)`);
  check((await get('nothere.mp3')).status === 404, 'the server answers 404 for a missing file');
  // the page seeks a song given by ?audio=
  const page = await openPage('?audio=fixtures/long.wav');
  await ready(page);
  await until(page, () => document.getElementById('player').readyState >= 1);
  const seeked = await page.evaluate(() => new Promise((resolve) => {
    const p = document.getElementById('player');
    p.addEventListener('seeked', () => resolve({ time: p.currentTime, seekable: p.seekable.length ? p.seekable.end(0) : 0 }), { once: true });
    p.currentTime = 6;
    setTimeout(() => resolve({ time: p.currentTime, seekable: -1 }), 30000);
  }));
  check(seeked.time >= 5.9 && seeked.seekable > 7.9,
    `a song given by ?audio= seeks to 6 s (at ${seeked.time.toFixed(2)} s, seekable to ${seeked.seekable})`);
  await page.close();
}

// ---------------------------------------------------------------- failures told once, then cleared

const kSongFailures = [
  ['a missing song', '?audio=fixtures/nothere.mp3', /^nothere\.mp3 was not found \(404/],
  ['an unreachable host', '?audio=http://127.0.0.1:9/song.mp3', /^song\.mp3 could not be reached/],
  ['a file that is no song', '?audio=fixtures/broken.mp3', /^The browser cannot decode broken\.mp3/],
];

async function failuresToldOnce() {
  for (const [what, query, expected] of kSongFailures) {
    const page = await openPage(query);
    await ready(page);
    await until(page, () => window.corvelleTest.messages() !== '');
    await sleep(800); // told once: no second message comes in this while
    const shown = await messages(page);
    check(expected.test(shown) && shown.split('\n').length === 1, `${what}: one message says what happened ("${shown}")`);
    await page.close();
  }
}

async function messagesClear() {
  const page = await openPage('?audio=fixtures/broken.mp3');
  await ready(page);
  const top = await page.$eval('#stage', (s) => s.getBoundingClientRect().top);
  await until(page, () => window.corvelleTest.messages() !== '');
  const shownTop = await page.$eval('#stage', (s) => s.getBoundingClientRect().top);
  await (await page.$('#file')).uploadFile(fixture('song.wav'));
  const cleared = await until(page, () => window.corvelleTest.messages() === '');
  check(cleared && shownTop === top, `a message over the picture (it stays at ${shownTop} px) goes once a good song plays`);
  const amplitude = (value) => page.$eval('#setting-amplitude', (input, v) => {
    input.value = v;
    input.dispatchEvent(new Event('change'));
  }, value);
  await amplitude('99');
  const refused = await messages(page);
  await amplitude('9');
  check(/amplitude/i.test(refused) && (await messages(page)) === '', 'a refused value\'s message goes once the value is fixed');
  await page.close();
}

// ---------------------------------------------------------------- records the dialog cannot show

async function oddRecord() {
  const page = await openPage();
  await ready(page);
  const file = path.join(t.work, 'ff.ini');
  fs.writeFileSync(file, Buffer.alloc(56, 0xff));
  await (await page.$('#import')).uploadFile(file);
  await until(page, () => document.getElementById('setting-display-mode').value === '-1' && /dialog cannot show/.test(window.corvelleTest.messages()));
  const shown = () => page.evaluate(() => ({
    mode: document.getElementById('setting-display-mode').value,
    modeText: document.getElementById('setting-display-mode').selectedOptions[0].textContent,
    amplitude: document.getElementById('setting-amplitude').value,
    spin: document.getElementById('setting-spin-x').checked,
  }));
  const after = await shown();
  const said = await messages(page);
  check(after.mode === '-1' && /none/.test(after.modeText) && after.amplitude === '-1' && after.spin,
    `a record of 0xFF bytes is shown as the plug-in reads it (mode "${after.modeText}", amplitude ${after.amplitude}, boxes ticked)`);
  check(/dialog cannot show/.test(said) && /-1/.test(said), `the page names the values its dialog cannot show ("${said.slice(0, 90)}…")`);
  await page.reload();
  await ready(page);
  const toldAgain = await messagesMatch(page, /stored settings hold values the plug-in's dialog cannot show/);
  const again = await shown();
  check(again.mode === '-1' && /stored settings hold values the plug-in's dialog cannot show/.test(toldAgain),
    'after a reload the record is the same and the page says so again');
  check((await pictureMoves(page)) && !/could not be drawn/.test(await messages(page)), 'the picture draws with that record');
  await page.close();
}

// ---------------------------------------------------------------- the look

// The mean colour of the canvas once it is red with the oscilloscope on (the
// keys take effect at a frame; a loaded machine draws few), or after 30 s.
async function redPicture(page) {
  let mean = await canvasMean(page);
  for (let waited = 0; waited < 30000; waited += 100) {
    if (mean[0] > 2 * mean[2] && (await quiet(page, () => window.corvelleTest.switches().scope))) break;
    await sleep(100);
    mean = await canvasMean(page);
  }
  return mean;
}

async function lookKeptAndSaved() {
  const page = await openPage('?audio=fixtures/song.wav');
  await ready(page);
  await page.$eval('#player', (p) => p.pause());
  await page.keyboard.press('Digit2');
  await page.keyboard.press('Digit6');
  const live = await redPicture(page);
  const carried = await page.evaluate(() => window.corvelleTest.lookCarried());
  const colours = (look) => look.slice(4, 52).join(','); // the scope's colour drifts a step each frame
  check(carried.queued.scope && carried.drawn.scope && carried.drawn.tunnel === carried.live.tunnel
    && colours(carried.look) === colours(carried.liveLook),
  `a new instance given the live look draws with its colours and switches (${JSON.stringify([carried.queued, carried.drawn, carried.live])}, ${colours(carried.look).slice(0, 40)} / ${colours(carried.liveLook).slice(0, 40)})`);
  // (the video's frames are drawn offscreen: the live picture is not looked at)
  const file = path.join(t.work, 'look.webm');
  await whileHidden(page, () => saveVideo(page, { width: 160, height: 120, fps: 10 }, file));
  const rgb = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
  const mean = [0, 0, 0];
  for (let i = 0; i < rgb.length; i += 3) for (let k = 0; k < 3; ++k) mean[k] += rgb[i + k] / (rgb.length / 3);
  check(live[0] > 2 * live[2] && mean[0] > 2 * mean[2],
    `keys 2 (Hell) and 6: the picture and the video's first frame are red (picture ${live.map(Math.round)}, video ${mean.map(Math.round)})`);
  await page.reload();
  await ready(page);
  const reloaded = await redPicture(page);
  const back = await page.evaluate(() => window.corvelleTest.switches());
  check(back.scope && reloaded[0] > 2 * reloaded[2], `the colours and the oscilloscope are kept across a reload (${reloaded.map(Math.round)})`);
  await page.close();
}

// ---------------------------------------------------------------- sizes and missing features

async function hugeWindow() {
  // (loaded small: the huge window's frames cost seconds each on SwiftShader)
  const page = await openPage();
  await ready(page);
  await page.setViewport({ width: 6000, height: 4000, deviceScaleFactor: 3 });
  await page.click('#fullscreen');
  await until(page, () => document.fullscreenElement !== null);
  await frames(page, 1); // the canvas takes its new size at the next frame
  const big = await page.$eval('#view', (c) => [c.width, c.height, c.clientWidth, c.clientHeight, document.fullscreenElement !== null]);
  check(big[4] && Math.max(big[0], big[1]) <= 4096 && Math.abs(big[0] / big[1] - big[2] / big[3]) < 0.01 && !/could not be drawn/.test(await messages(page)),
    `a window of 18000x12000 device pixels: the picture is drawn at ${big[0]}x${big[1]}, scaled up, no message`);
  await page.keyboard.press('Escape');
  await page.setViewport({ width: 1000, height: 700 });
  await until(page, () => document.fullscreenElement === null);
  await frames(page);
  const small = await page.$eval('#view', (c) => [c.width, c.height, c.clientWidth, c.clientHeight]);
  check(small[0] === small[2] && small[1] === small[3] && (await pictureMoves(page)),
    `back in a small window it draws at ${small[0]}x${small[1]}`);
  await page.close();
}

async function withoutWebGl() {
  const page = await openPage('?audio=fixtures/song.wav', { before: () => {
    const real = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === 'webgl2' ? null : real.call(this, kind, ...rest);
    };
  } });
  await ready(page);
  await until(page, () => document.getElementById('player').currentTime > 0.5);
  const state = await page.evaluate(() => ({
    time: document.getElementById('player').currentTime,
    inputs: document.querySelectorAll('#panel input, #panel select').length,
    disabled: ['fullscreen', 'screenshot', 'help-button', 'save-video'].map((id) => document.getElementById(id).disabled),
    why: document.getElementById('fullscreen').title,
    look: document.getElementById('look').hidden,
  }));
  check(/no WebGL 2/.test(await messages(page)) && state.time > 0.5 && state.inputs >= 10,
    `without WebGL 2 the song plays (at ${state.time.toFixed(2)} s) and the settings are there (${state.inputs} inputs)`);
  check(state.disabled.every(Boolean) && /WebGL 2/.test(state.why) && state.look,
    `the controls that need the picture are disabled with the reason ("${state.why}")`);
  const downloads = await downloadsTo(page);
  await page.click('#export');
  const exported = await downloaded(downloads, /^Corvelle\.ini$/);
  check(exported && exported.bytes.length === 56, 'without WebGL 2 Corvelle.ini still exports');
  await page.close();
}

// An AudioWorklet needs a secure context (https, localhost): without one the
// page says why the picture cannot hear, and the song still plays.
async function withoutAudioWorklet() {
  const page = await openPage('?audio=fixtures/long.wav', { before: () => {
    Object.defineProperty(BaseAudioContext.prototype, 'audioWorklet', { get: () => undefined });
  } });
  await ready(page);
  await until(page, () => document.getElementById('player').currentTime > 0.5);
  const time = await page.$eval('#player', (p) => p.currentTime);
  const said = await messages(page);
  check(/cannot hear the sound here .*AudioWorklet.*songs still play/.test(said) && time > 0.5 && page.errors.length === 0,
    `without an AudioWorklet the page says why and the song plays (at ${time.toFixed(2)} s; "${said.slice(0, 60)}…")`);
  await page.close();
}

// ---------------------------------------------------------------- the keyboard and the layout

async function keyboardReach() {
  const page = await openPage('?audio=fixtures/song.wav');
  await ready(page);
  const reached = [];
  await page.evaluate(() => document.activeElement.blur());
  for (let i = 0; i < 90; ++i) {
    await page.keyboard.press('Tab');
    reached.push(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent.slice(0, 12)));
  }
  check(reached.includes('open') && reached.includes('import-button') && reached.includes('Hell'),
    'Tab reaches Open songs…, Import Corvelle.ini… and the look\'s buttons');
  await page.evaluate(() => document.activeElement.blur());
  const before = await record(page);
  await page.keyboard.press('Equal');
  await page.keyboard.press('Equal');
  await page.keyboard.press('Minus');
  const after = await record(page);
  check(after[24] === before[24] + 1, `+ and − (no keypad) change the amplitude, the focus on no control (${before[24]} to ${after[24]})`);
  await page.focus('#video-fps');
  await page.keyboard.press('Digit6');
  const typed = await page.evaluate(() => [window.corvelleTest.switches().scope, document.getElementById('video-fps').value]);
  check(!typed[0] && typed[1].includes('6'), `a digit typed in a text field stays there (${typed[1]}, the oscilloscope ${typed[0] ? 'on' : 'off'})`);
  await page.evaluate(() => document.activeElement.blur());
  await page.$eval('#player', (p) => p.play());
  await until(page, () => !document.getElementById('player').paused);
  const playing = await page.$eval('#player', (p) => !p.paused);
  await page.keyboard.press('Space');
  const paused = await page.$eval('#player', (p) => p.paused);
  check(playing && paused, 'Space pauses the song, as on media pages');
  await page.setViewport({ width: 1280, height: 800 }); // (the help's and the boxes' sizes are looked at there)
  await frames(page);
  await page.keyboard.press('KeyH');
  const help = await page.$eval('#help', (h) => ({ fits: h.scrollHeight <= h.clientHeight + 1, last: h.querySelector('tr:last-child').getBoundingClientRect().bottom, bottom: h.getBoundingClientRect().bottom }));
  const boxes = await page.$$eval('#panel input[type=checkbox]', (list) => list.map((b) => b.getBoundingClientRect()).filter((r) => r.width > 0).map((r) => Math.max(r.width, r.height)));
  check(help.fits && help.last <= help.bottom, `at 1280x800 the help shows every key (the last row at ${Math.round(help.last)}, the overlay ends at ${Math.round(help.bottom)})`);
  check(boxes.length > 0 && Math.max(...boxes) <= 30, `the settings' boxes are small (at most ${Math.max(...boxes)} px)`);
  const tunnel = await page.$eval('label[for="setting-tunnel"]', (l) => l.textContent);
  check(/next start/.test(tunnel), `"Tunnel on at the start" says when it applies ("${tunnel}")`);
  const folded = await page.$$eval('#panel details .grid [data-setting]', (list) => list.map((e) => e.dataset.setting).join(' '));
  check(folded === 'show-key-help always-on-top full-screen-640 full-screen-desktop window-x window-y window-width window-height',
    `the plug-in's window's settings are folded apart (${folded})`);
  const hints = await page.evaluate(() => [document.getElementById('picture-hint').innerText, document.querySelector('header').innerText]);
  check(/H.*lists them/.test(hints[0]) && /\?audio=/.test(hints[1]),
    `the picture says keys exist ("${hints[0]}") and the page that links with ?audio= play a song`);
  const site = fs.readdirSync(t.site);
  check(!site.includes('test_hook.js') && !fs.readFileSync(path.join(t.site, 'index.html'), 'utf8').includes('test_hook'),
    'the site ships no test code');
  await page.close();
}

// ---------------------------------------------------------------- the playlist

async function playlistPlays() {
  const page = await openPage();
  await ready(page);
  await page.evaluate(() => {
    window.songsShown = [];
    const shown = document.getElementById('now-playing');
    new MutationObserver(() => window.songsShown.push(shown.textContent)).observe(shown, { childList: true, characterData: true, subtree: true });
  });
  await drop(page, ['short.wav', 'song.wav']);
  await until(page, () => document.querySelectorAll('#playlist li').length >= 2 && window.songsShown.length > 0);
  const items = await page.$$eval('#playlist li', (l) => l.map((i) => i.textContent));
  const first = await page.evaluate(() => window.songsShown[0]);
  const next = await until(page, () => document.getElementById('now-playing').textContent === 'song.wav' && !document.getElementById('player').paused);
  check(items.join(',') === 'short.wav,song.wav' && first === 'short.wav' && next,
    `two songs dropped queue up and the second starts when the first ends (${items.join(', ')}; first "${first}", then "${await nowPlaying(page)}")`);
  await page.click('#previous');
  check(await until(page, () => document.getElementById('now-playing').textContent === 'short.wav' || document.getElementById('player').currentTime < 1),
    'Previous goes back');
  await page.click('#loop');
  await page.click('#next');
  const looped = await until(page, () => document.getElementById('now-playing').textContent === 'short.wav');
  check(looped, 'with Loop the list starts again after its last song');
  await page.close();
  const other = await openPage();
  await ready(other);
  await drop(other, ['notes.txt']);
  check(/Not a song: notes\.txt/.test(await messagesMatch(other, /Not a song: notes\.txt/)) && (await nowPlaying(other)) !== 'notes.txt',
    'a dropped notes.txt is refused by name and never shown as the song');
  await other.close();
}

// ---------------------------------------------------------------- a phone

async function phone() {
  const page = await openPage('?audio=fixtures/long.wav', { strict: true,
    viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true } });
  await ready(page);
  const layout = await page.evaluate(() => {
    const small = [];
    for (const e of document.querySelectorAll('button, select, input, summary')) {
      const r = e.getBoundingClientRect();
      if (r.width === 0 || e.closest('#help') || e.closest('#messages')) continue;
      const target = e.type === 'checkbox' ? e.closest('label') || e : e;
      const box = target.getBoundingClientRect();
      if (Math.min(box.width, box.height) < 44 && !(e.type === 'checkbox' && box.height >= 28)) small.push(e.id || e.textContent);
    }
    const hint = [...document.querySelectorAll('.for-touch')].some((h) => getComputedStyle(h).display !== 'none' && /tap/.test(h.textContent));
    return { small, wide: document.documentElement.scrollWidth, hint };
  });
  check(layout.small.length === 0, `on a phone every control is at least 44 px (too small: ${layout.small.join(', ')})`);
  check(layout.wide <= 390 && layout.hint, `the page fits the phone's width (${layout.wide} px) and its hint speaks of tapping`);
  const tap = async (selector) => {
    await page.$eval(selector, (e) => e.scrollIntoView({ block: 'center' }));
    const box = await (await page.$(selector)).boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  };
  await tap('#view');
  await quietUntil(page, () => window.corvelleTest.contextState() === 'running');
  await tap('#look-buttons [data-key="50"]'); // Hell
  await tap('#look-buttons [data-key="54"]'); // the oscilloscope
  const mean = await redPicture(page);
  const look = await page.evaluate(() => window.corvelleTest.switches());
  const state = await page.evaluate(() => [window.corvelleTest.contextState(), !document.getElementById('player').paused]);
  check(look.scope && mean[0] > 2 * mean[2] && state[0] === 'running' && state[1],
    `taps: the picture starts the song, Hell and the oscilloscope (red ${mean.map(Math.round)}, scope ${look.scope}, sound ${state[0]})`);
  await tap('#fullscreen-on-picture');
  const full = await until(page, () => document.fullscreenElement && document.fullscreenElement.id);
  await tap('#fullscreen-on-picture');
  check(full === 'stage' && (await until(page, () => document.fullscreenElement === null)),
    'the picture\'s own button enters full screen and leaves it');
  await page.close();
}

// ---------------------------------------------------------------- share, stop, full screen, drag

async function shareAndRemember() {
  const page = await openPage('?audio=fixtures/song.wav');
  await page.browserContext().overridePermissions(t.base, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  await ready(page);
  await page.click('#share');
  const link = await until(page, () => document.getElementById('share-link').value);
  const copied = await page.evaluate(() => navigator.clipboard.readText().catch(() => ''));
  const audio = new URL(link).searchParams.get('audio');
  check(audio === `${t.base}/fixtures/song.wav` && (copied === link || copied === ''), `Share copies the page's link with ?audio= (${link})`);
  await page.goto(`${t.base}/`);
  await ready(page);
  check(/song\.wav/.test(await nowPlaying(page)), `the last song is remembered ("${await nowPlaying(page)}")`);
  await page.close();
}

// Each live source ends with Stop listening: no more sound reaches the analysis.
async function liveStops() {
  for (const source of ['#microphone', '#display']) {
    const page = await openPage();
    await ready(page);
    await soundPeak(page);
    await page.click(source);
    await until(page, () => !document.getElementById('stop-live').hidden);
    const on = await until(page, () => {
      const peak = window.corvelleTest.soundPeak();
      return peak > 0.05 && peak;
    });
    await page.click('#stop-live');
    // Nothing reaches the analysis after the stop: what was on its way when
    // it came (up to 0.3 s of sound) is let through, then 0.7 s of the
    // sound's own clock must bring silence (a loaded machine's late pieces
    // count in sound, not in the test's time).
    const fed = () => page.evaluate(() => window.corvelleTest.page.listener.fedUntil);
    const stopped = await page.evaluate(() => window.corvelleTest.page.listener.context.currentTime);
    await until(page, (s) => window.corvelleTest.page.listener.fedUntil > s + 0.3, 30000, stopped);
    await soundPeak(page);
    const quietFrom = await fed();
    await until(page, (s) => window.corvelleTest.page.listener.fedUntil > s + 0.7, 30000, quietFrom);
    const off = await soundPeak(page);
    const ended = await page.evaluate(() => window.corvelleTest.page.listener.live === null
      && document.getElementById('stop-live').hidden);
    check(on > 0.05 && off === 0 && ended, `${source}: Stop listening ends it (peak ${on.toFixed(2)}, then ${off})`);
    if (source === '#microphone') {
      const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('corvelle.source') || 'null'));
      check(kept && kept.kind === 'microphone' && typeof kept.deviceId === 'string', `the microphone used is remembered (${JSON.stringify(kept)})`);
    }
    await page.close();
  }
}

// The camera's yaw angle in a look's bytes (the tag, the colour scheme of
// 10 colours and 3 counters, the random state, then the camera: pitch, yaw).
const yawAngle = (look) => Buffer.from(look).readFloatLE(4 + 132 + 4 + 4);

// Wide enough for a drag of 200 px from 100 px into the picture.
const kDragViewport = { width: 560, height: 420 };

async function pictureGestures() {
  const page = await openPage('', { viewport: kDragViewport });
  await ready(page);
  const box = await (await page.$('#view')).boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.click(x, y, { clickCount: 2 });
  const full = await until(page, () => document.fullscreenElement && document.fullscreenElement.id);
  await page.keyboard.press('Escape');
  await until(page, () => document.fullscreenElement === null);
  check(full === 'stage', 'a double-click on the picture is full screen');
  await page.setViewport(kDragViewport);
  const before = yawAngle(await until(page, () => window.corvelleTest.look())); // (a look once a frame is drawn)
  const now = await (await page.$('#view')).boundingBox();
  await page.mouse.move(now.x + 100, now.y + 100);
  await page.mouse.down();
  await page.mouse.move(now.x + 300, now.y + 100, { steps: 10 });
  await page.mouse.up();
  // (the turns take effect at the next frames)
  const after = yawAngle(await until(page, (b) => {
    const look = window.corvelleTest.look();
    return look && new Float32Array(new Uint8Array(look.slice(144, 148)).buffer)[0] > b + 1 && look;
  }, 30000, before) || (await page.evaluate(() => window.corvelleTest.look())));
  check(after > before + 1, `dragging right on the picture turns the camera as the right arrow does (yaw ${before} to ${after.toFixed(1)} degrees)`);
  await page.close();
}

// ---------------------------------------------------------------- the video

async function videoFormats() {
  const page = await openPage('?audio=fixtures/song.wav');
  await ready(page);
  await page.$eval('#player', (p) => p.pause());
  const offered = await until(page, () => [...document.getElementById('video-format').options].map((o) => o.value).join(','));
  const encodes = await page.evaluate(async () => {
    const v = await VideoEncoder.isConfigSupported({ codec: 'avc1.64001f', avc: { format: 'avc' }, width: 1280, height: 720 });
    const a = await AudioEncoder.isConfigSupported({ codec: 'mp4a.40.2', sampleRate: 48000, numberOfChannels: 2, bitrate: 160000 });
    return v.supported && a.supported;
  });
  check(offered === (encodes ? 'webm,mp4' : 'webm'), `MP4 is offered where WebCodecs encodes H.264 and AAC (${offered}; encodes: ${encodes})`);
  if (encodes) {
    const file = path.join(t.work, 'video.mp4');
    await saveVideo(page, { width: 160, height: 120, fps: 12, format: 'mp4' }, file);
    const streams = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_name', '-of', 'csv=p=0', file], { encoding: 'utf8' });
    check(/h264/.test(streams) && /aac/.test(streams), `the MP4 holds H.264 and AAC (${streams.trim().replace(/\n/g, ', ')})`);
  }
  // progress and cancel, from the buttons; an odd size and a rate the native renderer takes
  await page.$eval('#video-width', (i) => (i.value = '202'));
  await page.$eval('#video-height', (i) => (i.value = '150'));
  await page.$eval('#video-fps', (i) => (i.value = '240'));
  await page.click('#save-video');
  const progress = await until(page, () => /^\d+ %, \d+:\d\d left$/.test(document.getElementById('video-status').textContent)
    && document.getElementById('video-status').textContent, 60000);
  await page.click('#cancel-video');
  const cancelled = await until(page, () => document.getElementById('video-status').textContent === 'Cancelled.');
  const linkShown = await page.$eval('#video-link', (a) => !a.hidden);
  check(Boolean(progress) && cancelled && !linkShown, `a video shows its percent and time left ("${progress}") and Cancel stops it`);
  await page.$eval('#video-width', (i) => (i.value = '2000'));
  await page.click('#save-video');
  check(/16x16 to 1920x1080/.test(await messagesMatch(page, /16x16 to 1920x1080/)), 'a size over 1920x1080 is refused with a message');
  await page.close();
}

export const useCases = [
  [gestureStartsSound], [serverRanges, failuresToldOnce, messagesClear], [oddRecord, lookKeptAndSaved],
  [hugeWindow, withoutWebGl, withoutAudioWorklet], [keyboardReach, playlistPlays], [phone, shareAndRemember], [liveStops, pictureGestures],
  [videoFormats],
];
