// harness.mjs: what the browser tests share: the outcome of each check,
// the fixtures, the site served by the page's own server (web/serve.py, as
// ./corvelle web runs it) with the test hook and the fixtures beside it, the
// two browsers (one lets pages play at once, one keeps chromium's normal
// autoplay policy, a new one for each page where a gesture matters) and the pages.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import url from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(url.fileURLToPath(import.meta.url));
export const t = { site: '', work: '', fixtures: '', base: '', browser: null, failures: 0 };

// Reports one case's outcome.
export function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) t.failures += 1;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// ---------------------------------------------------------------- the fixtures

// A 16-bit stereo WAV: a rising sweep with bursts of noise (a fixed sequence).
export function writeSong(file, seconds, rate = 44100) {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * 4);
  let seed = 12345;
  for (let i = 0; i < frames; ++i) {
    const s = i / rate;
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    const noise = (s % 0.7) < 0.1 ? 0.3 * (seed / 0x7fffffff - 0.5) : 0;
    const left = 0.5 * Math.sin(2 * Math.PI * (80 + 400 * s) * s) + noise;
    const right = 0.4 * Math.sin(2 * Math.PI * 220 * s) + noise;
    data.writeInt16LE(Math.round(left * 32767), i * 4);
    data.writeInt16LE(Math.round(right * 32767), i * 4 + 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 4, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(file, Buffer.concat([header, data]));
}

export function writeFixtures() {
  fs.mkdirSync(t.fixtures, { recursive: true });
  writeSong(path.join(t.fixtures, 'song.wav'), 3);
  writeSong(path.join(t.fixtures, 'short.wav'), 1.2);
  writeSong(path.join(t.fixtures, 'long.wav'), 8, 8000);
  fs.writeFileSync(path.join(t.fixtures, 'broken.mp3'), Buffer.from('this is not a song, only words in a file'.repeat(40)));
  fs.writeFileSync(path.join(t.fixtures, 'notes.txt'), 'a shopping list\n');
}

// ---------------------------------------------------------------- the server

// The served folder: the site's files, the test hook and the fixtures, as links.
function servedFolder() {
  const root = path.join(t.work, 'root');
  fs.mkdirSync(root, { recursive: true });
  for (const name of fs.readdirSync(t.site)) fs.symlinkSync(path.join(t.site, name), path.join(root, name));
  fs.symlinkSync(path.join(here, 'test_hook.js'), path.join(root, 'test_hook.js'));
  fs.symlinkSync(t.fixtures, path.join(root, 'fixtures'));
  return root;
}

// Runs web/serve.py on `folder` on a free port; resolves to { base, stop }.
export function startServer(folder) {
  const server = spawn('python3', [path.join(here, '..', 'serve.py'), folder, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const address = text.match(/^(http:\/\/\S+?)\/?\n/);
      if (address) resolve({ base: address[1], stop: () => server.kill() });
    });
    server.on('exit', (code) => reject(new Error(`serve.py ended (${code}) before it served`)));
  });
}

// ---------------------------------------------------------------- the browsers

const kArgs = ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--mute-audio',
  // the microphone and the shared screen: chromium's fake devices, granted
  // without asking; the microphone plays the song
  '--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
  '--auto-select-desktop-capture-source=Entire screen',
  // pages side by side: none is held back as a tab in the background
  '--disable-background-timer-throttling', '--disable-renderer-backgrounding', '--disable-backgrounding-occluded-windows'];

// A browser: `strict` keeps chromium's normal autoplay policy.
function launch(strict) {
  return puppeteer.launch({
    executablePath: process.env.CORVELLE_CHROMIUM || '/usr/bin/chromium', headless: true, protocolTimeout: 240000,
    args: [...kArgs, `--use-file-for-fake-audio-capture=${path.join(t.fixtures, 'song.wav')}`,
      ...(strict ? [] : ['--autoplay-policy=no-user-gesture-required'])],
  });
}

export async function startBrowsers() {
  t.browser = await launch(false);
}

export async function startAll({ site, work }) {
  Object.assign(t, { site: path.resolve(site), work: path.resolve(work), fixtures: path.resolve(work, 'fixtures') });
  fs.mkdirSync(work, { recursive: true });
  writeFixtures();
  const server = await startServer(servedFolder());
  t.base = server.base;
  await startBrowsers();
  return async () => {
    await t.browser.close();
    server.stop();
  };
}

// ---------------------------------------------------------------- pages

// Animation frames at most every 100 ms, as a slow machine gives them: on
// SwiftShader each of the picture's frames costs its vertices' and pixels'
// work on the CPU, and no check counts frames. Each callback runs at the
// first frame 100 ms after it was asked for.
function fewerFrames() {
  const [ask, cancel] = [window.requestAnimationFrame.bind(window), window.cancelAnimationFrame.bind(window)];
  const waiting = new Map(); // each callback's id: the frame it waits for now
  let last = 0;
  window.requestAnimationFrame = (callback) => {
    const [id, asked] = [++last, performance.now()];
    const wait = (time) => {
      if (time - asked < 100) return waiting.set(id, ask(wait));
      waiting.delete(id);
      return callback(time);
    };
    waiting.set(id, ask(wait));
    return id;
  };
  window.cancelAnimationFrame = (id) => {
    if (waiting.has(id)) cancel(waiting.get(id));
    waiting.delete(id);
  };
}

// Loads the test hook into the page once its DOM is there (it imports the
// page's own modules).
function injectHook() {
  document.addEventListener('DOMContentLoaded', () => {
    const hook = document.createElement('script');
    hook.type = 'module';
    hook.src = 'test_hook.js';
    document.head.append(hook);
  });
}

// The pages' size where a case looks at no size: small, for SwiftShader
// draws each of the picture's pixels on the CPU at 60 frames a second
// (below about this size a frame costs its vertices alone).
export const kSmallViewport = { width: 200, height: 150 };

// A new page at `query`, its console errors gathered in page.errors.
// Options: strict (the normal autoplay policy), before (run in the page
// before its scripts), viewport (puppeteer's; kSmallViewport when none), hook (false: none).
export async function openPage(query = '', { strict = false, before = null, viewport = null, hook = true } = {}) {
  // a context of its own: the page's storage is its own, whatever runs beside it;
  // with the normal autoplay policy a browser of its own (chromium lets an
  // origin play at once once it has played in another context)
  const browser = strict ? await launch(true) : t.browser;
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const close = page.close.bind(page);
  page.close = async () => {
    await close();
    await context.close();
    if (strict) await browser.close();
  };
  page.strict = strict;
  page.errors = [];
  page.on('console', (m) => m.type() === 'error' && page.errors.push(m.text()));
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.setViewport(viewport || kSmallViewport);
  await page.evaluateOnNewDocument(fewerFrames);
  if (hook) await page.evaluateOnNewDocument(injectHook);
  if (before) await page.evaluateOnNewDocument(before);
  await page.goto(`${t.base}/${query}`);
  return page;
}

export async function ready(page) {
  if (page.strict) {
    if (!(await quietUntil(page, () => document.body.dataset.ready === '1' && document.body.dataset.hook === '1', 60000)))
      throw new Error('the page was not ready within 60 s');
    return;
  }
  await page.waitForSelector('body[data-ready="1"][data-hook="1"]', { timeout: 60000 });
}

// fn(arg) run in the page as no gesture: puppeteer's own evaluations count as
// the user's (they would let the page play), so pages with the normal
// autoplay policy are looked at through this until a real click.
export async function quiet(page, fn, arg = null) {
  page.quietSession ||= await page.createCDPSession();
  const answer = await page.quietSession.send('Runtime.evaluate', {
    expression: `(${fn})(${JSON.stringify(arg)})`, awaitPromise: true, returnByValue: true, userGesture: false });
  if (answer.exceptionDetails) throw new Error(`in the page: ${answer.exceptionDetails.exception?.description || answer.exceptionDetails.text}`);
  return answer.result.value;
}

// A generous deadline by default: a slow, loaded machine passes, a real failure still fails.
export async function quietUntil(page, fn, ms = 30000, arg = null) {
  let value;
  for (let waited = 0; waited <= ms; waited += 100) {
    value = await quiet(page, fn, arg);
    if (value) return value;
    await sleep(100);
  }
  return value;
}

export const messages = (page) => page.$$eval('#messages .message span', (m) => m.map((s) => s.textContent).join('\n'));
export const record = (page) => page.evaluate(() => window.corvelleTest.record());
export const canvasPicture = (page) => page.$eval('#view', (c) => c.toDataURL('image/png'));
export const soundPeak = (page) => page.evaluate(() => window.corvelleTest.soundPeak());
export const heard = (page) => page.evaluate(() => window.corvelleTest.heardSeconds());

// The mean red, green and blue of the canvas (0 to 255).
export const canvasMean = (page) => quiet(page, () => {
  const c = document.getElementById('view');
  const small = document.createElement('canvas');
  small.width = 32;
  small.height = 24;
  const g = small.getContext('2d');
  g.drawImage(c, 0, 0, 32, 24);
  const d = g.getImageData(0, 0, 32, 24).data;
  const sum = [0, 0, 0];
  for (let i = 0; i < d.length; i += 4) for (let k = 0; k < 3; ++k) sum[k] += d[i + k];
  return sum.map((v) => v / (d.length / 4));
});

// An empty folder of its own that the page's downloads go to.
export async function downloadsTo(page) {
  const folder = fs.mkdtempSync(path.join(t.work, 'downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder,
    browserContextId: page.browserContext().id });
  return folder;
}

// The bytes of the first finished file in `folder` whose name matches
// `name`, or null when none comes within 30 seconds (a loaded machine).
export async function downloaded(folder, name) {
  for (let i = 0; i < 300; ++i) {
    await sleep(100);
    const file = fs.readdirSync(folder).find((f) => name.test(f));
    if (file) return { name: file, bytes: fs.readFileSync(path.join(folder, file)) };
  }
  return null;
}

// A real click (through the DevTools protocol) on the <audio> element's ▶,
// scrolled into view first (as no gesture).
export async function clickPlayerPlay(page) {
  await quiet(page, () => document.getElementById('player').scrollIntoView({ block: 'center' }));
  const box = await (await page.$('#player')).boundingBox();
  await page.mouse.click(box.x + 20, box.y + box.height / 2);
}

// Waits until `fn` in the page gives a true value, or `ms` have passed; gives its last value.
export async function until(page, fn, ms = 30000, arg = undefined) {
  let value;
  for (let waited = 0; waited <= ms; waited += 100) {
    value = await page.evaluate(fn, arg);
    if (value) return value;
    await sleep(100);
  }
  return value;
}

// Resolves once the page has drawn `n` animation frames more (false when
// they do not come within `ms`: a hidden page draws none). As no gesture.
export const frames = (page, n = 2, ms = 30000) => quiet(page, ([count, deadline]) => new Promise((resolve) => {
  const end = performance.now() + deadline;
  const next = () => (--count <= 0 ? resolve(true) : requestAnimationFrame(next));
  requestAnimationFrame(next);
  setTimeout(() => resolve(false), end - performance.now());
}), [n + 1, ms]);

// Whether the picture on the canvas changes within `ms` (a loaded machine
// draws few frames a second). As no gesture.
export const pictureMoves = (page, ms = 30000) => quiet(page, (deadline) => new Promise((resolve) => {
  const canvas = document.getElementById('view');
  const first = canvas.toDataURL();
  const end = performance.now() + deadline;
  const look = () => {
    if (canvas.toDataURL() !== first) resolve(true);
    else if (performance.now() > end) resolve(false);
    else setTimeout(look, 100);
  };
  setTimeout(look, 100);
}), ms);

// The page's messages once they match `pattern` (a RegExp), or as they are
// after `ms`. As no gesture.
export async function messagesMatch(page, pattern, ms = 30000) {
  const shown = ([source, flags]) => {
    const text = [...document.querySelectorAll('#messages .message span')].map((s) => s.textContent).join('\n');
    return source === null || new RegExp(source, flags).test(text) ? text : '';
  };
  return (await quietUntil(page, shown, ms, [pattern.source, pattern.flags])) || quiet(page, shown, [null, '']);
}

// Runs `fn` with the page's window minimized: a hidden page draws no frames
// (its scripts, its sound and the offscreen draws go on), for the steps that
// do not look at the live picture; the window is restored after.
// The page's video of `options` (corvelleTest.video's) written to `file`;
// gives the frames the page says it made.
export async function saveVideo(page, options, file) {
  const made = await page.evaluate(async (o) => {
    const { blob, frames } = await window.corvelleTest.video(o);
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { frames, data: btoa(text) };
  }, options);
  fs.writeFileSync(file, Buffer.from(made.data, 'base64'));
  return made.frames;
}

export async function whileHidden(page, fn) {
  page.windowSession ||= await page.createCDPSession();
  const { windowId } = await page.windowSession.send('Browser.getWindowForTarget');
  const state = (windowState) => page.windowSession.send('Browser.setWindowBounds', { windowId, bounds: { windowState } });
  await state('minimized');
  try {
    return await fn();
  } finally {
    await state('normal');
  }
}
