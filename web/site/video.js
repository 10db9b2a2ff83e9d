// video.js: the loaded song saved as a WebM video in the browser, faster
// than real time: every frame drawn offscreen by an instance of its own
// (the panel's settings), VP8 from WebCodecs' VideoEncoder, the song's
// sound as Opus from its AudioEncoder, both muxed by webm-muxer. Nothing
// leaves the page.
import { Visualizer } from './engine.js';

const kRate = 48000; // Opus's rate: the song is decoded at it
const kAheadFrames = 4096; // sound fed ahead of each frame's time

export class VideoSaver {
  constructor(page, say) {
    this.page = page;
    this.say = say;
    this.button = document.getElementById('save-video');
    this.progress = document.getElementById('video-progress');
    this.link = document.getElementById('video-link');
    this.button.addEventListener('click', () => this.save());
    window.corvelleVideo = (options) => this.render(options); // for the browser tests
  }

  async save() {
    if (!this.page.song) return;
    if (typeof VideoEncoder === 'undefined' || typeof AudioEncoder === 'undefined') {
      this.say('This browser has no WebCodecs encoders: it cannot save a video.');
      return;
    }
    const [width, height] = document.getElementById('video-size').value.split('x').map(Number);
    const fps = Number(document.getElementById('video-fps').value);
    this.button.disabled = true;
    this.progress.hidden = false;
    this.link.hidden = true;
    try {
      const { blob } = await this.render({ width, height, fps });
      this.link.href = URL.createObjectURL(blob);
      this.link.download = `${this.page.song.name.replace(/\.[^.]*$/, '')}.webm`;
      this.link.textContent = `Download ${this.link.download} (${(blob.size / 1e6).toFixed(1)} MB)`;
      this.link.hidden = false;
      this.link.click();
    } catch (e) {
      this.say(`The video could not be made: ${e.message}`);
    } finally {
      this.button.disabled = false;
      this.progress.hidden = true;
    }
  }

  // The song decoded at 48 kHz, stereo.
  async decode() {
    const bytes = await this.page.song.bytes();
    const context = new OfflineAudioContext(2, 1, kRate);
    try {
      return await context.decodeAudioData(bytes);
    } catch (e) {
      throw new Error(`the browser cannot decode ${this.page.song.name}`);
    }
  }

  // The whole video; resolves to { blob, frames, audioFrames }.
  async render({ width, height, fps }) {
    const sound = await this.decode();
    const left = sound.getChannelData(0);
    const right = sound.numberOfChannels > 1 ? sound.getChannelData(1) : left;
    const total = sound.length;
    const frames = Math.max(1, Math.ceil((total / kRate) * fps));
    const muxer = new WebMMuxer.Muxer({
      target: new WebMMuxer.ArrayBufferTarget(),
      video: { codec: 'V_VP8', width, height, frameRate: fps },
      audio: { codec: 'A_OPUS', sampleRate: kRate, numberOfChannels: 2 },
      firstTimestampBehavior: 'offset',
    });
    let failure = null;
    const video = new VideoEncoder({ output: (c, m) => muxer.addVideoChunk(c, m), error: (e) => (failure = e) });
    video.configure({ codec: 'vp8', width, height, framerate: fps, bitrate: 4e6 });
    const audio = new AudioEncoder({ output: (c, m) => muxer.addAudioChunk(c, m), error: (e) => (failure = e) });
    audio.configure({ codec: 'opus', sampleRate: kRate, numberOfChannels: 2, bitrate: 160000 });

    // The sound: planar pieces of a second.
    for (let at = 0; at < total; at += kRate) {
      const n = Math.min(kRate, total - at);
      const planar = new Float32Array(n * 2);
      planar.set(left.subarray(at, at + n), 0);
      planar.set(right.subarray(at, at + n), n);
      audio.encode(new AudioData({ format: 'f32-planar', sampleRate: kRate, numberOfFrames: n, numberOfChannels: 2,
        timestamp: Math.round((at / kRate) * 1e6), data: planar }));
    }

    // The frames: the sound fed ahead of each one, then drawn and encoded.
    const vis = new Visualizer(this.page.vis.readRecord());
    let fed = 0;
    try {
      for (let n = 0; n < frames; ++n) {
        if (failure) throw failure;
        const seconds = n / fps;
        const need = Math.min(total, Math.floor(seconds * kRate) + kAheadFrames);
        if (fed < need) {
          const piece = new Float32Array((need - fed) * 2);
          for (let i = fed; i < need; ++i) {
            piece[(i - fed) * 2] = left[i];
            piece[(i - fed) * 2 + 1] = right[i];
          }
          vis.feedFloat(piece, 2, kRate, fed / kRate);
          fed = need;
        }
        const rgba = vis.drawOffscreen(seconds, width, height);
        const frame = new VideoFrame(rgba, { format: 'RGBX', codedWidth: width, codedHeight: height,
          timestamp: Math.round(seconds * 1e6), duration: Math.round(1e6 / fps) });
        video.encode(frame, { keyFrame: n % (fps * 2) === 0 });
        frame.close();
        if (video.encodeQueueSize > 8) await new Promise((resolve) => setTimeout(resolve, 0));
        if (n % 10 === 0) {
          this.progress.value = n / frames;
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
    this.progress.value = 1;
    return { blob: new Blob([muxer.target.buffer], { type: 'video/webm' }), frames, audioFrames: total };
  }
}
