// messages.js: the page's messages, over the top of the picture (they never
// push it down). Each has a topic ('song', 'record', a setting's name...):
// a new message replaces the one of its topic, and the page clears a topic
// once its cause is gone (a song plays, a value is fixed). Notes go by
// themselves after a while; errors stay until cleared or closed.
const kShown = 3; // at most, the newest
const kNoteSeconds = 12;

const box = () => document.getElementById('messages');

// Removes the messages of `topic` (every message with no argument).
export function clear(topic = null) {
  for (const line of [...box().children]) if (topic === null || line.dataset.topic === topic) line.remove();
}

// Shows `text` (kind 'error' or 'note') under `topic`; gives its element.
export function say(text, kind = 'error', topic = 'page') {
  clear(topic);
  const line = document.createElement('p');
  line.className = `message ${kind}`;
  line.dataset.topic = topic;
  line.setAttribute('role', kind === 'error' ? 'alert' : 'status');
  const words = document.createElement('span');
  words.textContent = text;
  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'close';
  close.textContent = '×';
  close.setAttribute('aria-label', 'Close this message');
  close.addEventListener('click', () => line.remove());
  line.append(words, close);
  box().append(line);
  while (box().children.length > kShown) box().firstChild.remove();
  if (kind === 'note') setTimeout(() => line.remove(), kNoteSeconds * 1000);
  return line;
}

// The text of the messages shown, one a line.
export function shown() {
  return [...box().children].map((line) => line.firstChild.textContent).join('\n');
}
