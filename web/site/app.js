// app.js: the page: the engine loaded, the picture drawn at the time of
// the sound heard, the keys and the look's buttons, full screen,
// screenshots, the help, the settings panel and the video. Without WebGL 2
// the sound, the settings and the record still work; what needs the
// picture is disabled with the reason.
import { Look, Visualizer, attachCanvas, loadEngine, settingTable } from './engine.js';
import { Listener } from './audio.js';
import { Panel } from './panel.js';
import { VideoSaver } from './video.js';
import { Sources } from './sources.js';
import { say, clear } from './messages.js';
import { buildLookButtons, dragSteers, fillHelp, listenForKeys } from './keys.js';

const $ = (id) => document.getElementById(id);
const canvas = $('view');
const stage = $('stage');
const help = $('help');

// The largest side the picture is drawn at: beyond it the canvas is scaled up.
const kMaxDrawSide = 4096;
const kLookKey = 'corvelle.look';

// The page's state, for its parts (and the browser tests' hook).
export const page = {
  vis: null, // the visualizer
  listener: null,
  panel: null,
  sources: null,
  video: null,
  canDraw: false, // WebGL 2 is there
  get song() {
    return this.sources ? this.sources.song : null;
  },
};

// ---------------------------------------------------------------- drawing

// The canvas's drawing size: its size on screen in device pixels, each
// side at most kMaxDrawSide (the aspect kept).
export function drawingSize(cssWidth, cssHeight, scale) {
  let width = Math.max(1, Math.round(cssWidth * scale));
  let height = Math.max(1, Math.round(cssHeight * scale));
  const over = Math.max(width, height) / kMaxDrawSide;
  if (over > 1) {
    width = Math.max(1, Math.floor(width / over));
    height = Math.max(1, Math.floor(height / over));
  }
  return [width, height];
}

function fitCanvas() {
  const [width, height] = drawingSize(canvas.clientWidth, canvas.clientHeight, window.devicePixelRatio || 1);
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
}

// One frame at the time of the sound heard, then the next. A failed draw
// is told once and tried again: the drawing never stops for good.
let drawFailed = false;
function frame() {
  fitCanvas();
  try {
    page.vis.draw(page.listener.heardSeconds(), canvas.width, canvas.height);
    if (drawFailed) clear('draw');
    drawFailed = false;
  } catch (e) {
    if (!drawFailed) say(`A frame could not be drawn: ${e.message}`, 'error', 'draw');
    drawFailed = true;
  }
  requestAnimationFrame(frame);
}

// ---------------------------------------------------------------- the look

// Presses an engine key on the live picture; the look is kept for the next visit.
function press(code) {
  page.vis.pressKey(code);
  showSwitches();
  // (a key before the first frame waits for it: the look is kept once drawn)
  requestAnimationFrame(() => requestAnimationFrame(keepLook));
}

let showSwitchStates = () => {};
function showSwitches() {
  showSwitchStates(page.vis.switches());
}

// The colours and the oscilloscope are kept across visits (the tunnel and
// the clouds start as the settings say).
function keepLook() {
  const look = page.vis.readLook();
  if (!look) return;
  try {
    localStorage.setItem(kLookKey, btoa(String.fromCharCode(...look)));
  } catch (e) {
    // storage refused: the look is not kept
  }
}

function restoreLook() {
  const text = localStorage.getItem(kLookKey);
  if (!text) return;
  try {
    page.vis.writeLook(Uint8Array.from(atob(text), (c) => c.charCodeAt(0)), Look.COLOURS | Look.SCOPE);
  } catch (e) {
    localStorage.removeItem(kLookKey); // another build's look: the start's own
  }
}

// ---------------------------------------------------------------- picture

function toggleFullscreen() {
  if (!page.canDraw) return;
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch((e) => say(`No full screen: ${e.message}`, 'error', 'fullscreen'));
}

// Saves the picture on the canvas as a PNG.
function screenshot() {
  if (!page.canDraw) return;
  canvas.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `corvelle-${new Date().toISOString().replace(/[:.]/g, '-')}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }, 'image/png');
}

function toggleHelp(show = help.hidden) {
  help.hidden = !show;
}

function wirePicture() {
  fillHelp($('help-keys'));
  const actions = {
    playPause: () => page.sources.playPause(), play: () => page.sources.play(), pause: () => $('player').pause(),
    stop: () => page.sources.stop(), next: () => page.sources.next(), previous: () => page.sources.previous(),
    fullscreen: toggleFullscreen, screenshot, help: () => toggleHelp(),
    escape: () => {
      toggleHelp(false);
      if (document.fullscreenElement) document.exitFullscreen();
    },
  };
  listenForKeys((code) => page.canDraw && press(code), actions);
  canvas.addEventListener('dblclick', toggleFullscreen);
  for (const id of ['fullscreen', 'fullscreen-on-picture']) $(id).addEventListener('click', toggleFullscreen);
  $('screenshot').addEventListener('click', screenshot);
  for (const id of ['help-button', 'help-on-picture']) $(id).addEventListener('click', () => toggleHelp());
  $('help-close').addEventListener('click', () => toggleHelp(false));
  document.addEventListener('fullscreenchange', () => {
    const full = document.fullscreenElement !== null;
    $('fullscreen-on-picture').setAttribute('aria-label', full ? 'Leave full screen' : 'Full screen');
  });
  if (page.canDraw) {
    showSwitchStates = buildLookButtons($('look-buttons'), press);
    dragSteers(canvas, press);
  }
}

// Without WebGL 2: the controls that need the picture are disabled, each saying why.
function disablePicture(reason) {
  for (const id of ['fullscreen', 'screenshot', 'help-button', 'save-video', 'fullscreen-on-picture', 'help-on-picture']) {
    $(id).disabled = true;
    $(id).title = reason;
  }
  $('look').hidden = true;
  $('picture-hint').hidden = true;
  $('no-picture').textContent = reason;
  $('no-picture').hidden = false;
  $('video-why').textContent = 'No video without the picture (WebGL 2).';
}

// ---------------------------------------------------------------- start

const kNoWebGl = 'This browser gives no WebGL 2: Corvelle cannot draw here (turn on hardware acceleration, or try another browser). The sound, the settings and Corvelle.ini still work.';

async function start() {
  if (typeof WebAssembly !== 'object') {
    say('This browser runs no WebAssembly: Corvelle cannot run here.');
    return;
  }
  await loadEngine();
  try {
    attachCanvas('#view');
    page.canDraw = true;
  } catch (e) {
    page.canDraw = false;
  }
  page.panel = new Panel($('panel'), settingTable(), say, clear);
  page.vis = new Visualizer(page.panel.storedRecord());
  page.panel.bind(page.vis);
  restoreLook();
  page.listener = new Listener($('player'), (samples, channels, rate, seconds) => {
    try {
      page.vis.feedFloat(samples, channels, rate, seconds);
    } catch (e) {
      say(`The sound could not be analysed: ${e.message}`, 'error', 'analysis');
    }
  });
  try {
    await page.listener.prepare();
  } catch (e) {
    // (an AudioWorklet needs a secure context: https, or this machine's own address)
    say(`The picture cannot hear the sound here (${e.message}): songs still play; open the page over https or on localhost for the picture to follow them.`, 'error', 'audio');
  }
  page.sources = new Sources(page);
  wirePicture();
  page.sources.wire();
  page.video = new VideoSaver(page, say, clear);
  if (page.canDraw) {
    requestAnimationFrame(frame);
    setInterval(showSwitches, 500);
    window.addEventListener('pagehide', keepLook);
  } else {
    say(kNoWebGl);
    disablePicture('This browser gives no WebGL 2: no picture.');
  }
  document.body.dataset.ready = '1';
}

export const started = start().catch((e) => say(`Corvelle did not start: ${e.message}`));
