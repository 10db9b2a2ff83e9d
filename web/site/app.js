// app.js: the page: the engine loaded, the picture drawn at the time of
// the sound heard, the sources, the keys, full screen, screenshots, the
// help, the settings panel and the video.
import { Visualizer, attachCanvas, loadEngine, settingTable } from './engine.js';
import { Listener } from './audio.js';
import { Panel } from './panel.js';
import { VideoSaver } from './video.js';
import { installTestHook } from './test_hook.js';

// ---------------------------------------------------------------- messages

const messages = document.getElementById('messages');

// Shows a message on the page (kind: 'error' or 'note'); the rest keeps working.
export function say(text, kind = 'error') {
  const line = document.createElement('p');
  line.className = `message ${kind}`;
  line.textContent = text;
  messages.append(line);
  while (messages.children.length > 4) messages.firstChild.remove();
  return line;
}

// ---------------------------------------------------------------- keys

// The engine's keys: the browser's key code, the key table's code, what it does.
const kEngineKeys = [
  ['Space', 0x20, 'camera back to the start'],
  ['ArrowLeft', 0x25, 'yaw left'], ['ArrowRight', 0x27, 'yaw right'],
  ['ArrowUp', 0x26, 'pitch up'], ['ArrowDown', 0x28, 'pitch down'],
  ['KeyA', 0x41, 'climb'], ['KeyQ', 0x51, 'descend'],
  ['KeyM', 0x4d, 'roll left'], ['KeyN', 0x4e, 'roll right'],
  ['Digit1', 0x31, 'colours: Earth'], ['Digit2', 0x32, 'colours: Hell'],
  ['Digit3', 0x33, 'colours: Asteroid'], ['Digit4', 0x34, 'colours: Plutonium'],
  ['Digit5', 0x35, 'random colours'], ['Digit6', 0x36, 'oscilloscope on/off'],
  ['Digit7', 0x37, 'tunnel on/off'], ['Digit8', 0x38, 'clouds on/off'],
  ['KeyP', 0x50, 'colour cycling on'], ['KeyO', 0x4f, 'colour cycling off'],
  ['KeyE', 0x45, 'spin about x on/off'], ['KeyW', 0x57, 'spin about y on/off'], ['KeyR', 0x52, 'spin about z on/off'],
  ['NumpadAdd', 0x6b, 'amplitude up'], ['NumpadSubtract', 0x6d, 'amplitude down'],
];
const kKeyNames = { Space: 'Space', NumpadAdd: 'Keypad +', NumpadSubtract: 'Keypad −' };
// The page's own keys.
const kPageKeys = [
  ['KeyX', 'play'], ['KeyC', 'pause'], ['KeyV', 'stop'],
  ['KeyF', 'full screen on/off'], ['KeyS', 'save a screenshot (PNG)'], ['KeyH', 'this help'],
  ['Escape', 'close the help, leave full screen'],
];

// A key code as a person reads it.
function keyName(code) {
  if (kKeyNames[code]) return kKeyNames[code];
  if (code.startsWith('Arrow')) return `${code.slice(5)} arrow`;
  return code.replace(/^Key|^Digit/, '');
}

// The help overlay's table, from the two key lists.
function fillHelp() {
  const table = document.getElementById('help-keys');
  for (const [code, , what] of kEngineKeys) table.insertRow().append(cell(keyName(code), true), cell(what));
  for (const [code, what] of kPageKeys) table.insertRow().append(cell(keyName(code), true), cell(what));
}

function cell(text, isKey = false) {
  const td = document.createElement('td');
  if (isKey) {
    const k = document.createElement('kbd');
    k.textContent = text;
    td.append(k);
  } else {
    td.textContent = text;
  }
  return td;
}

// ---------------------------------------------------------------- the page

const canvas = document.getElementById('view');
const stage = document.getElementById('stage');
const player = document.getElementById('player');
const help = document.getElementById('help');

const page = {
  vis: null, // the visualizer
  listener: null,
  panel: null,
  song: null, // the loaded song's bytes and name, for the video
  drawing: true,
};

// The canvas's drawing size: its size on screen in device pixels.
function fitCanvas() {
  const scale = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * scale));
  const height = Math.max(1, Math.round(canvas.clientHeight * scale));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
}

// One frame at the time of the sound heard, then the next.
function frame() {
  if (page.drawing) {
    fitCanvas();
    try {
      page.vis.draw(page.listener.heardSeconds(), canvas.width, canvas.height);
    } catch (e) {
      page.drawing = false;
      say(`Drawing stopped: ${e.message}`);
    }
  }
  requestAnimationFrame(frame);
}

// ---------------------------------------------------------------- sources

// Plays a song from a URL (a file's blob URL, or ?audio=); `bytes()` gives
// its data for the video.
async function playSong(url, name, bytes) {
  page.song = { name, bytes };
  document.getElementById('now-playing').textContent = name;
  document.getElementById('save-video').disabled = false;
  player.src = url;
  try {
    await page.listener.useElement();
    await player.play();
  } catch (e) {
    if (e.name === 'NotAllowedError') say('Press play to start the song (the browser waits for a click).', 'note');
    else if (e.name !== 'AbortError') say(`The song would not play: ${e.message}`);
  }
}

function playFile(file) {
  playSong(URL.createObjectURL(file), file.name, () => file.arrayBuffer());
}

// Says which live source the page listens to: what it is and the browser's name for it.
function listeningTo(what, label) {
  document.getElementById('now-playing').textContent = label ? `Listening to ${what}: ${label}` : `Listening to ${what}`;
}

function wireSources() {
  player.addEventListener('error', () => {
    const name = page.song ? page.song.name : 'the file';
    say(`The browser cannot decode ${name}: pick a song in a format it plays (MP3, Ogg, WAV, FLAC, AAC).`);
    document.getElementById('save-video').disabled = true;
  });
  document.getElementById('file').addEventListener('change', (e) => {
    if (e.target.files.length) playFile(e.target.files[0]);
  });
  const drop = document.getElementById('drop');
  window.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.hidden = false;
  });
  window.addEventListener('dragleave', (e) => {
    if (e.relatedTarget === null) drop.hidden = true;
  });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.hidden = true;
    if (e.dataTransfer.files.length) playFile(e.dataTransfer.files[0]);
  });
  document.getElementById('microphone').addEventListener('click', async () => {
    try {
      listeningTo('the microphone', await page.listener.useMicrophone());
    } catch (e) {
      if (e.name === 'NotAllowedError') say('The microphone was refused: allow it in the browser to listen.');
      else say(`No microphone: ${e.message}`);
    }
  });
  document.getElementById('display').addEventListener('click', async () => {
    try {
      listeningTo('a shared tab or screen', await page.listener.useDisplay());
    } catch (e) {
      if (e.name === 'NotAllowedError') say('Sharing was refused: no tab\'s audio to listen to.');
      else say(`No shared audio: ${e.message}`);
    }
  });
  const given = new URLSearchParams(location.search).get('audio');
  if (given) {
    const url = new URL(given, location.href);
    if (url.origin !== location.origin) player.crossOrigin = 'anonymous';
    const name = decodeURIComponent(url.pathname.split('/').pop() || url.href);
    playSong(url.href, name, async () => {
      const response = await fetch(url.href);
      if (!response.ok) throw new Error(`${url.href}: ${response.status} ${response.statusText}`);
      return response.arrayBuffer();
    });
  }
}

// ---------------------------------------------------------------- picture

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch((e) => say(`No full screen: ${e.message}`));
  canvas.focus();
}

// Saves the picture on the canvas as a PNG.
function screenshot() {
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

// The keys on the focused canvas: the engine's to the engine, the page's here.
function onKey(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return;
  const engine = kEngineKeys.find(([code]) => code === e.code);
  if (engine) {
    page.vis.pressKey(engine[1]);
  } else if (e.code === 'KeyX') {
    player.play().catch(() => {});
  } else if (e.code === 'KeyC') {
    player.pause();
  } else if (e.code === 'KeyV') {
    player.pause();
    player.currentTime = 0;
  } else if (e.code === 'KeyF') {
    toggleFullscreen();
  } else if (e.code === 'KeyS') {
    screenshot();
  } else if (e.code === 'KeyH') {
    toggleHelp();
  } else if (e.code === 'Escape') {
    page.vis.pressKey(0x1b); // asks to quit: the page closes what is open instead
    toggleHelp(false);
    if (document.fullscreenElement) document.exitFullscreen();
  } else {
    return;
  }
  e.preventDefault();
}

function wirePicture() {
  fillHelp();
  canvas.addEventListener('keydown', onKey);
  canvas.addEventListener('click', () => canvas.focus());
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  document.getElementById('screenshot').addEventListener('click', screenshot);
  document.getElementById('help-button').addEventListener('click', () => {
    toggleHelp();
    canvas.focus();
  });
}

// ---------------------------------------------------------------- start

// Why the page cannot draw, or null: no WebAssembly, no WebGL 2.
function missingFeature() {
  if (typeof WebAssembly !== 'object') return 'This browser runs no WebAssembly: Corvelle cannot run here.';
  const probe = document.createElement('canvas');
  if (!probe.getContext('webgl2')) return 'This browser gives no WebGL 2: Corvelle cannot draw here (turn on hardware acceleration, or try another browser).';
  return null;
}

async function start() {
  const missing = missingFeature();
  if (missing) {
    say(missing);
    return;
  }
  await loadEngine();
  attachCanvas('#view');
  page.panel = new Panel(document.getElementById('panel'), settingTable(), say);
  page.vis = new Visualizer(page.panel.storedRecord());
  page.panel.bind(page.vis);
  page.listener = new Listener(player, (samples, channels, rate, seconds) => {
    try {
      page.vis.feedFloat(samples, channels, rate, seconds);
    } catch (e) {
      say(`The sound could not be analysed: ${e.message}`);
    }
  });
  wireSources();
  wirePicture();
  new VideoSaver(page, say);
  installTestHook(page);
  canvas.focus();
  requestAnimationFrame(frame);
  document.body.dataset.ready = '1';
}

start().catch((e) => say(`Corvelle did not start: ${e.message}`));
