// keys.js: the keys (wherever the focus is but in a text field), the help
// that lists them, the look's buttons that press the same engine keys for
// a mouse or a finger, and dragging on the picture to steer the camera.

// The engine's keys: the browser's key codes, the key table's code, what it does.
// Space plays and pauses the song here, as on media pages: the key table's
// Space (the camera back to the start) is Home.
export const kEngineKeys = [
  [['Home'], 0x20, 'camera back to the start'],
  [['ArrowLeft'], 0x25, 'yaw left'], [['ArrowRight'], 0x27, 'yaw right'],
  [['ArrowUp'], 0x26, 'pitch up'], [['ArrowDown'], 0x28, 'pitch down'],
  [['KeyA'], 0x41, 'climb'], [['KeyQ'], 0x51, 'descend'],
  [['KeyM'], 0x4d, 'roll left'], [['KeyN'], 0x4e, 'roll right'],
  [['Digit1', 'Numpad1'], 0x31, 'colours: Earth'], [['Digit2', 'Numpad2'], 0x32, 'colours: Hell'],
  [['Digit3', 'Numpad3'], 0x33, 'colours: Asteroid'], [['Digit4', 'Numpad4'], 0x34, 'colours: Plutonium'],
  [['Digit5', 'Numpad5'], 0x35, 'random colours'], [['Digit6', 'Numpad6'], 0x36, 'oscilloscope on/off'],
  [['Digit7', 'Numpad7'], 0x37, 'tunnel on/off'], [['Digit8', 'Numpad8'], 0x38, 'clouds on/off'],
  [['KeyP'], 0x50, 'colour cycling on'], [['KeyO'], 0x4f, 'colour cycling off'],
  [['KeyE'], 0x45, 'spin about x on/off'], [['KeyW'], 0x57, 'spin about y on/off'], [['KeyR'], 0x52, 'spin about z on/off'],
  [['NumpadAdd', 'Equal'], 0x6b, 'amplitude up'], [['NumpadSubtract', 'Minus'], 0x6d, 'amplitude down'],
];
const kKeyNames = { Home: 'Home', NumpadAdd: 'Keypad +', NumpadSubtract: 'Keypad −', Equal: '+', Minus: '−',
  Space: 'Space', Escape: 'Esc', Period: '.', Comma: ',' };

// The page's own keys: code, what, the page's action's name.
export const kPageKeys = [
  ['Space', 'play / pause the song', 'playPause'], ['KeyX', 'play', 'play'], ['KeyC', 'pause', 'pause'],
  ['KeyV', 'stop', 'stop'], ['Period', 'next song', 'next'], ['Comma', 'previous song', 'previous'],
  ['KeyF', 'full screen on/off (or double-click the picture)', 'fullscreen'],
  ['KeyS', 'save a screenshot (PNG)', 'screenshot'], ['KeyH', 'this help', 'help'],
  ['Escape', 'close the help, leave full screen', 'escape'],
];

// A key code as a person reads it.
function keyName(code) {
  if (kKeyNames[code]) return kKeyNames[code];
  if (code.startsWith('Arrow')) return `${code.slice(5)} arrow`;
  if (code.startsWith('Numpad')) return `Keypad ${code.slice(6)}`;
  return code.replace(/^Key|^Digit/, '');
}

function cell(text, isKey = false) {
  const td = document.createElement('td');
  if (isKey) {
    text.split(' or ').forEach((part, i) => {
      if (i) td.append(' or ');
      const k = document.createElement('kbd');
      k.textContent = part;
      td.append(k);
    });
  } else {
    td.textContent = text;
  }
  return td;
}

// The help overlay's table, from the two key lists.
export function fillHelp(table) {
  for (const [codes, , what] of kEngineKeys) {
    const names = codes.filter((c) => !/^Numpad\d/.test(c)).map(keyName);
    table.insertRow().append(cell(names.join(' or '), true), cell(what));
  }
  for (const [code, what] of kPageKeys) table.insertRow().append(cell(keyName(code), true), cell(what));
}

// True when a key belongs to the element that has it: typing in a text
// field, or Space and Enter on a button, box or list.
function keyForElement(e) {
  const t = e.target;
  if (!(t instanceof Element)) return false;
  if (t.isContentEditable || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT') return true;
  if (t.tagName === 'INPUT' && !['checkbox', 'radio', 'button', 'range', 'file'].includes(t.type)) return true;
  const activates = ['Space', 'Enter', 'NumpadEnter'].includes(e.code);
  return activates && (t.matches('button, input, a, summary, audio, video, label') || t.closest('audio'));
}

// The keys on the whole page: engine keys to `press(code)`, the page's to `actions[name]()`.
export function listenForKeys(press, actions) {
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.altKey || e.metaKey || keyForElement(e)) return;
    const engine = kEngineKeys.find(([codes]) => codes.includes(e.code));
    const own = kPageKeys.find(([code]) => code === e.code);
    if (engine) press(engine[1]);
    else if (own && actions[own[2]]) actions[own[2]]();
    else return;
    e.preventDefault();
  });
}

// The look's buttons: [engine key, label, what it says to a screen reader, switch name].
const kLookButtons = [
  ['Colours', [[0x31, 'Earth'], [0x32, 'Hell'], [0x33, 'Asteroid'], [0x34, 'Plutonium'], [0x35, 'Random']]],
  ['Scene', [[0x50, 'Cycling on', null, 'cycling', true], [0x4f, 'Cycling off', null, 'cycling', false],
    [0x36, 'Oscilloscope', null, 'scope'], [0x37, 'Tunnel', null, 'tunnel'], [0x38, 'Clouds', null, 'clouds']]],
  ['Camera', [[0x25, '◀', 'yaw left'], [0x27, '▶', 'yaw right'], [0x26, '▲', 'pitch up'], [0x28, '▼', 'pitch down'],
    [0x41, 'Climb'], [0x51, 'Descend'], [0x4d, '⟲', 'roll left'], [0x4e, '⟳', 'roll right'], [0x20, 'Reset', 'camera back to the start']]],
  ['Height', [[0x6d, '−', 'amplitude down'], [0x6b, '+', 'amplitude up']]],
];

// The look's buttons into `root`; gives a function that shows the switches' states.
export function buildLookButtons(root, press) {
  const switches = [];
  for (const [group, buttons] of kLookButtons) {
    const row = document.createElement('div');
    row.className = 'look-row';
    row.setAttribute('role', 'group');
    row.setAttribute('aria-label', group);
    const name = document.createElement('span');
    name.className = 'look-name';
    name.textContent = group;
    row.append(name);
    for (const [code, label, spoken, switchName, onValue] of buttons) {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.dataset.key = String(code);
      if (spoken) b.setAttribute('aria-label', spoken);
      b.addEventListener('click', () => press(code));
      if (switchName) switches.push([b, switchName, onValue]);
      row.append(b);
    }
    root.append(row);
  }
  return (state) => {
    for (const [b, name, onValue] of switches) {
      const on = state ? state[name] === (onValue === undefined ? true : onValue) : false;
      b.setAttribute('aria-pressed', on ? 'true' : 'false');
    }
  };
}

// Dragging on the picture: each `step` pixels across or down is one press of
// the arrow key that way, as the keys steer the camera.
export function dragSteers(canvas, press, step = 40) {
  let last = null;
  canvas.addEventListener('pointerdown', (e) => {
    last = { x: e.clientX, y: e.clientY, id: e.pointerId };
    canvas.setPointerCapture(e.pointerId);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!last || e.pointerId !== last.id) return;
    for (; e.clientX - last.x >= step; last.x += step) press(0x27);
    for (; last.x - e.clientX >= step; last.x -= step) press(0x25);
    for (; e.clientY - last.y >= step; last.y += step) press(0x28);
    for (; last.y - e.clientY >= step; last.y -= step) press(0x26);
  });
  const end = () => (last = null);
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);
}
