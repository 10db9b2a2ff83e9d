// sources.js: what the page listens to: a playlist of songs (files picked
// or dropped, a URL given by ?audio=) played by the <audio> element, with
// next, previous and loop; the microphone and a tab's audio, and their stop;
// the share link; the last source remembered. Every start of the sound
// goes through a gesture (a click, a key, a drop then a click), on which
// the audio context starts too.
import { say, clear } from './messages.js';

const kSourceKey = 'corvelle.source';
const $ = (id) => document.getElementById(id);

// What a failed song's error means, in one message.
async function whyNotPlayed(song, mediaError) {
  if (song.url && !song.url.startsWith('blob:')) {
    try {
      const response = await fetch(song.url, { method: 'HEAD', cache: 'no-store' });
      if (response.status === 404) return `${song.name} was not found (404 at ${song.url}).`;
      if (!response.ok) return `${song.name} could not be fetched: ${response.status} ${response.statusText} at ${song.url}.`;
    } catch (e) {
      return `${song.name} could not be reached: no answer from ${new URL(song.url).host} (the network, or the host refuses other sites).`;
    }
  }
  const network = mediaError && mediaError.code === MediaError.MEDIA_ERR_NETWORK;
  if (network) return `${song.name} stopped loading: the network failed.`;
  return `The browser cannot decode ${song.name}: pick a song in a format it plays (MP3, Ogg, WAV, FLAC, AAC).`;
}

export class Sources {
  constructor(page) {
    this.page = page;
    this.player = $('player');
    this.list = []; // { name, url, bytes(), shared (a URL others can open) }
    this.at = -1;
    this.waitingForGesture = false;
  }

  get song() {
    return this.at >= 0 ? this.list[this.at] : null;
  }

  // ------------------------------------------------------------ the playlist

  // Adds songs to the list; the first of them plays when `play`.
  add(songs, play = true) {
    if (songs.length === 0) return;
    const first = this.list.length;
    this.list.push(...songs);
    this.showList();
    if (play) this.playAt(first);
  }

  addFiles(files) {
    const songs = [...files].map((file) => ({ name: file.name, url: URL.createObjectURL(file), bytes: () => file.arrayBuffer(), shared: null }));
    this.add(songs);
    if (songs.length > 1) say(`${songs.length} songs queued: they play one after another.`, 'note', 'queue');
  }

  addUrl(given, play = true) {
    const url = new URL(given, location.href);
    if (url.origin !== location.origin) this.player.crossOrigin = 'anonymous';
    const name = decodeURIComponent(url.pathname.split('/').pop() || url.href);
    this.add([{ name, url: url.href, shared: url.href, bytes: async () => {
      const response = await fetch(url.href);
      if (!response.ok) throw new Error(`${url.href}: ${response.status} ${response.statusText}`);
      return response.arrayBuffer();
    } }], play);
  }

  // Plays song `n` of the list.
  playAt(n) {
    if (n < 0 || n >= this.list.length) return;
    this.at = n;
    const song = this.list[n];
    this.page.listener.useElement(); // (a live source ends)
    $('stop-live').hidden = true;
    this.player.src = song.url;
    this.showList();
    $('now-playing').textContent = song.name;
    $('save-video').disabled = !this.page.canDraw;
    $('share').disabled = !song.shared;
    this.remember(song.shared ? { kind: 'url', url: song.shared } : null);
    this.play();
  }

  next() {
    if (this.at + 1 < this.list.length) this.playAt(this.at + 1);
    else if ($('loop').checked && this.list.length) this.playAt(0);
  }

  previous() {
    if (this.player.currentTime > 3 || this.at === 0) this.player.currentTime = 0;
    else this.playAt(this.at - 1);
  }

  // Starts the element; a browser that waits for a gesture is told so, and
  // the next click or key anywhere starts it.
  play() {
    this.page.listener.resume();
    const song = this.song;
    this.player.play().then(() => {
      this.waitingForGesture = false;
    }).catch((e) => {
      if (e.name === 'NotAllowedError') {
        this.waitingForGesture = true;
        say(`Press ▶ (or tap anywhere) to start ${song ? song.name : 'the song'}: the browser waits for a click.`, 'note', 'gesture');
      }
      // anything else is told by the element's error event, once
    });
  }

  playPause() {
    if (this.page.listener.live) return;
    if (this.player.paused) this.play();
    else this.player.pause();
  }

  stop() {
    this.player.pause();
    if (this.player.src) this.player.currentTime = 0;
  }

  // The list shown, the song playing marked.
  showList() {
    const ol = $('playlist');
    ol.replaceChildren();
    this.list.forEach((song, i) => {
      const li = document.createElement('li');
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = song.name;
      if (i === this.at) b.setAttribute('aria-current', 'true');
      b.addEventListener('click', () => this.playAt(i));
      li.append(b);
      ol.append(li);
    });
    $('playlist-box').hidden = this.list.length < 2;
    $('previous').disabled = this.list.length === 0;
    $('next').disabled = this.list.length < 2;
  }

  // ------------------------------------------------------------ remembered

  remember(source) {
    try {
      if (source) localStorage.setItem(kSourceKey, JSON.stringify(source));
    } catch (e) {
      // storage refused (a private window): nothing is remembered
    }
  }

  remembered() {
    try {
      return JSON.parse(localStorage.getItem(kSourceKey) || 'null');
    } catch (e) {
      return null;
    }
  }

  // ------------------------------------------------------------ wiring

  wire() {
    const player = this.player;
    player.addEventListener('play', () => {
      this.page.listener.resume();
      this.waitingForGesture = false;
      clear('gesture');
    });
    player.addEventListener('playing', () => {
      clear('song');
      clear('gesture');
    });
    player.addEventListener('ended', () => this.next());
    player.addEventListener('error', async () => {
      const song = this.song;
      if (!song || !player.error) return;
      $('save-video').disabled = true;
      $('now-playing').textContent = `${song.name} (did not play)`;
      say(await whyNotPlayed(song, player.error), 'error', 'song');
    });
    // The first gesture after a song waited for one starts it; the player's own ▶ starts itself.
    const gesture = (e) => {
      this.page.listener.resume();
      if (this.waitingForGesture && !(e.target instanceof Element && e.target.closest('#player'))) this.play();
    };
    for (const kind of ['pointerdown', 'click', 'keydown', 'touchend']) document.addEventListener(kind, gesture, true);
    this.wireGiven();
    this.wireLive();
    $('previous').addEventListener('click', () => this.previous());
    $('next').addEventListener('click', () => this.next());
    $('share').addEventListener('click', () => this.share());
    const given = new URLSearchParams(location.search).get('audio');
    if (given) {
      this.addUrl(given);
    } else {
      const last = this.remembered();
      if (last && last.kind === 'url') {
        this.addUrl(last.url, false);
        this.at = 0;
        player.src = this.list[0].url;
        this.showList();
        $('now-playing').textContent = `${this.list[0].name} (last time's song: press ▶)`;
        $('share').disabled = false;
        $('save-video').disabled = !this.page.canDraw;
      }
    }
  }

  // Files picked or dropped.
  wireGiven() {
    $('file').addEventListener('change', (e) => {
      if (e.target.files.length) this.addFiles(e.target.files);
      e.target.value = '';
    });
    $('open').addEventListener('click', () => $('file').click());
    const drop = $('drop');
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
      const files = [...e.dataTransfer.files];
      const songs = files.filter((f) => /^(audio|video)\//.test(f.type) || /\.(mp3|ogg|oga|opus|wav|flac|aac|m4a|webm|mp4)$/i.test(f.name));
      const others = files.filter((f) => !songs.includes(f));
      if (others.length) {
        say(`Not a song: ${others.map((f) => f.name).join(', ')} (drop sound files: MP3, Ogg, WAV, FLAC, AAC).`, 'error', 'drop');
      } else {
        clear('drop');
      }
      if (songs.length) this.addFiles(songs);
    });
  }

  // The microphone, a tab's audio, and their stop.
  wireLive() {
    const listener = this.page.listener;
    const listening = (what, label) => {
      $('now-playing').textContent = label ? `Listening to ${what}: ${label}` : `Listening to ${what}`;
      $('stop-live').hidden = false;
      clear('live');
    };
    listener.onLiveEnded = () => this.stopLive();
    $('microphone').addEventListener('click', async () => {
      try {
        const last = this.remembered();
        const { label, deviceId } = await listener.useMicrophone(last && last.kind === 'microphone' ? last.deviceId : null);
        listening('the microphone', label);
        this.remember({ kind: 'microphone', deviceId });
      } catch (e) {
        if (e.name === 'NotAllowedError') say('The microphone was refused: allow it in the browser to listen.', 'error', 'live');
        else say(`No microphone: ${e.message}`, 'error', 'live');
      }
    });
    $('display').addEventListener('click', async () => {
      try {
        listening('a shared tab or screen', await listener.useDisplay());
      } catch (e) {
        if (e.name === 'NotAllowedError') say('Sharing was refused: no tab\'s audio to listen to.', 'error', 'live');
        else say(`No shared audio: ${e.message}`, 'error', 'live');
      }
    });
    $('stop-live').addEventListener('click', () => this.stopLive());
  }

  stopLive() {
    this.page.listener.stopLive();
    $('stop-live').hidden = true;
    $('now-playing').textContent = this.song ? this.song.name : 'Nothing playing';
  }

  // The page's address with ?audio= for the song, copied for sharing.
  async share() {
    const song = this.song;
    if (!song || !song.shared) return;
    const link = new URL(location.pathname, location.href);
    link.searchParams.set('audio', song.shared);
    const text = link.href;
    $('share-link').value = text;
    $('share-link').hidden = false;
    try {
      await navigator.clipboard.writeText(text);
      say('The link is copied: whoever opens it hears this song with the picture.', 'note', 'share');
    } catch (e) {
      $('share-link').select();
      say('Copy the link shown under the player (the browser would not copy it).', 'note', 'share');
    }
  }
}
