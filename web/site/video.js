// video.js: the loaded song saved as a video in the browser, faster than
// real time: every frame drawn offscreen by an instance of its own (the
// panel's settings, and the look the live picture has when the save
// starts: colours, switches, camera), from WebCodecs' encoders: WebM (VP8
// and Opus, muxed by webm-muxer) or, where the browser encodes them, MP4
// (H.264 and AAC, muxed by mp4-muxer). Nothing leaves the page.
import { Look, Visualizer } from './engine.js';

const kAheadFrames = 4096; // sound fed ahead of each frame's time
const kMaxWidth = 1920;
const kMaxHeight = 1080;
const $ = (id) => document.getElementById(id);

// The formats: the encoders' settings and the muxer each needs.
const kFormats = {
  webm: { type: 'video/webm', extension: 'webm', rate: 48000,
    video: () => ({ codec: 'vp8' }), audio: { codec: 'opus', bitrate: 160000 } },
  mp4: { type: 'video/mp4', extension: 'mp4', rate: 48000,
    video: (width, height) => ({ codec: width * height > 1280 * 720 ? 'avc1.640028' : 'avc1.64001f', avc: { format: 'avc' } }),
    audio: { codec: 'mp4a.40.2', bitrate: 160000 } },
};

// The muxer of a format, for the size, rate and sound.
async function makeMuxer(format, width, height, fps, rate) {
  if (format === 'mp4') {
    const { Muxer, ArrayBufferTarget } = await import('./mp4-muxer.mjs');
    return new Muxer({ target: new ArrayBufferTarget(), video: { codec: 'avc', width, height, frameRate: fps },
      audio: { codec: 'aac', sampleRate: rate, numberOfChannels: 2 }, fastStart: 'in-memory', firstTimestampBehavior: 'offset' });
  }
  return new WebMMuxer.Muxer({ target: new WebMMuxer.ArrayBufferTarget(),
    video: { codec: 'V_VP8', width, height, frameRate: fps }, audio: { codec: 'A_OPUS', sampleRate: rate, numberOfChannels: 2 },
    firstTimestampBehavior: 'offset' });
}

// True when this browser encodes the format at width x height.
async function encodes(format, width = 1280, height = 720) {
  if (typeof VideoEncoder === 'undefined' || typeof AudioEncoder === 'undefined') return false;
  const f = kFormats[format];
  try {
    const v = await VideoEncoder.isConfigSupported({ ...f.video(width, height), width, height, bitrate: 4e6, framerate: 30 });
    const a = await AudioEncoder.isConfigSupported({ ...f.audio, sampleRate: f.rate, numberOfChannels: 2 });
    return v.supported === true && a.supported === true;
  } catch (e) {
    return false;
  }
}

// Seconds as m:ss.
const clock = (s) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, '0')}`;

export class VideoSaver {
  constructor(page, say, clear) {
    this.page = page;
    this.say = say;
    this.clear = clear;
    this.button = $('save-video');
    this.progress = $('video-progress');
    this.status = $('video-status');
    this.link = $('video-link');
    this.cancelled = false;
    this.button.addEventListener('click', () => this.save());
    $('cancel-video').addEventListener('click', () => (this.cancelled = true));
    this.offerMp4();
  }

  // MP4 in the list where the browser encodes H.264 and AAC.
  async offerMp4() {
    if (!(await encodes('mp4'))) return;
    $('video-format').add(new Option('MP4 (H.264, AAC)', 'mp4'));
  }

  // The size and rate asked for, or a message saying what to change.
  asked() {
    const width = Number($('video-width').value);
    const height = Number($('video-height').value);
    const fps = Number($('video-fps').value);
    const format = $('video-format').value;
    if (!Number.isInteger(width) || !Number.isInteger(height) || width < 16 || height < 16 || width > kMaxWidth || height > kMaxHeight)
      return { error: `A video is 16x16 to ${kMaxWidth}x${kMaxHeight} pixels: ${$('video-width').value}x${$('video-height').value} is not.` };
    if (format === 'mp4' && (width % 2 || height % 2)) return { error: `An MP4 video has an even width and height: ${width}x${height} is not.` };
    if (!Number.isInteger(fps) || fps < 1 || fps > 240) return { error: `A video has 1 to 240 frames a second: ${$('video-fps').value} is not.` };
    return { width, height, fps, format };
  }

  async save() {
    const song = this.page.song;
    if (!song) return;
    if (typeof VideoEncoder === 'undefined' || typeof AudioEncoder === 'undefined') {
      this.say('This browser has no WebCodecs encoders: it cannot save a video.', 'error', 'video');
      return;
    }
    const options = this.asked();
    if (options.error) {
      this.say(options.error, 'error', 'video');
      return;
    }
    this.clear('video');
    this.button.disabled = true;
    $('cancel-video').hidden = false;
    this.progress.hidden = false;
    this.link.hidden = true;
    this.cancelled = false;
    try {
      const made = await this.render(options);
      if (!made) {
        this.status.textContent = 'Cancelled.';
        return;
      }
      const { blob } = made;
      this.link.href = URL.createObjectURL(blob);
      this.link.download = `${song.name.replace(/\.[^.]*$/, '')}.${kFormats[options.format].extension}`;
      this.link.textContent = `Download ${this.link.download} (${(blob.size / 1e6).toFixed(1)} MB)`;
      this.link.hidden = false;
      this.status.textContent = '';
      this.link.click();
    } catch (e) {
      this.say(`The video could not be made: ${e.message}`, 'error', 'video');
      this.status.textContent = '';
    } finally {
      this.button.disabled = false;
      $('cancel-video').hidden = true;
      this.progress.hidden = true;
    }
  }

  // The song decoded at `rate`, stereo.
  async decode(rate) {
    const song = this.page.song;
    const bytes = await song.bytes();
    const context = new OfflineAudioContext(2, 1, rate);
    try {
      return await context.decodeAudioData(bytes);
    } catch (e) {
      throw new Error(`the browser cannot decode ${song.name}`);
    }
  }

  // Shows how far the video is: percent and the time left.
  showProgress(done, started) {
    this.progress.value = done;
    const spent = (performance.now() - started) / 1000;
    const left = done > 0.02 ? (spent / done) * (1 - done) : null;
    this.status.textContent = `${Math.floor(done * 100)} %${left === null ? '' : `, ${clock(left)} left`}`;
  }

  // The sound encoded: planar pieces of a second.
  static encodeSound(audio, left, right, total, rate) {
    for (let at = 0; at < total; at += rate) {
      const n = Math.min(rate, total - at);
      const planar = new Float32Array(n * 2);
      planar.set(left.subarray(at, at + n), 0);
      planar.set(right.subarray(at, at + n), n);
      audio.encode(new AudioData({ format: 'f32-planar', sampleRate: rate, numberOfFrames: n, numberOfChannels: 2,
        timestamp: Math.round((at / rate) * 1e6), data: planar }));
    }
  }

  // The instance the video draws with: the panel's record and the live look.
  instance() {
    const vis = new Visualizer(this.page.vis.readRecord());
    const look = this.page.vis.readLook();
    if (look) vis.writeLook(look, Look.ALL);
    return vis;
  }

  // The whole video; resolves to { blob, frames, audioFrames }, or null when cancelled.
  async render({ width, height, fps, format = 'webm' }) {
    const f = kFormats[format];
    const rate = f.rate;
    const sound = await this.decode(rate);
    const left = sound.getChannelData(0);
    const right = sound.numberOfChannels > 1 ? sound.getChannelData(1) : left;
    const total = sound.length;
    const frames = Math.max(1, Math.ceil((total / rate) * fps));
    const muxer = await makeMuxer(format, width, height, fps, rate);
    let failure = null;
    const video = new VideoEncoder({ output: (c, m) => muxer.addVideoChunk(c, m), error: (e) => (failure = e) });
    video.configure({ ...f.video(width, height), width, height, framerate: fps, bitrate: 4e6 });
    const audio = new AudioEncoder({ output: (c, m) => muxer.addAudioChunk(c, m), error: (e) => (failure = e) });
    audio.configure({ ...f.audio, sampleRate: rate, numberOfChannels: 2 });
    VideoSaver.encodeSound(audio, left, right, total, rate);

    // The frames: the sound fed ahead of each one, then drawn and encoded.
    const vis = this.instance();
    const started = performance.now();
    let fed = 0;
    try {
      for (let n = 0; n < frames; ++n) {
        if (failure) throw failure;
        if (this.cancelled) {
          video.close();
          audio.close();
          return null;
        }
        const seconds = n / fps;
        const need = Math.min(total, Math.floor(seconds * rate) + kAheadFrames);
        if (fed < need) {
          const piece = new Float32Array((need - fed) * 2);
          for (let i = fed; i < need; ++i) {
            piece[(i - fed) * 2] = left[i];
            piece[(i - fed) * 2 + 1] = right[i];
          }
          vis.feedFloat(piece, 2, rate, fed / rate);
          fed = need;
        }
        const rgba = vis.drawOffscreen(seconds, width, height);
        const frame = new VideoFrame(rgba, { format: 'RGBX', codedWidth: width, codedHeight: height,
          timestamp: Math.round(seconds * 1e6), duration: Math.round(1e6 / fps) });
        video.encode(frame, { keyFrame: n % (fps * 2) === 0 });
        frame.close();
        if (video.encodeQueueSize > 8) await new Promise((resolve) => setTimeout(resolve, 0));
        if (n % 10 === 0) {
          this.showProgress(n / frames, started);
          await new Promise((resolve) => setTimeout(resolve, 0)); // the page and its progress bar breathe
        }
      }
    } finally {
      vis.destroy();
    }
    await video.flush();
    await audio.flush();
    if (failure) throw failure;
    muxer.finalize();
    this.showProgress(1, started);
    return { blob: new Blob([muxer.target.buffer], { type: f.type }), frames, audioFrames: total };
  }
}
