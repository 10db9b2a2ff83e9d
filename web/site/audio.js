// audio.js: the sound the page hears, whatever its source (a file or URL
// in the <audio> element, the microphone, a tab's or the screen's audio),
// through one AudioWorklet tap that hands its PCM to the visualizer with
// the time at which each piece is heard; and the time a frame shows.

// Frames the analysis reads from a frame's time on.
const kAnalysisFrames = 576;

export class Listener {
  // `element` is the page's <audio>; `feed(samples, channels, rate, seconds)`
  // takes each piece heard.
  constructor(element, feed) {
    this.element = element;
    this.feed = feed;
    this.context = null;
    this.tap = null;
    this.output = null; // the tap's way out: heard for files, muted for live sources
    this.elementSource = null;
    this.live = null; // the live source's node and stream
    this.fedUntil = 0; // the end of what was fed, in the context's seconds
  }

  // The audio context, the tap and the <audio> element's way into it,
  // made when the page starts. A browser that waits for a gesture before
  // it plays makes the context suspended: resume() on the gesture.
  async prepare() {
    if (this.context) return;
    const context = new AudioContext({ latencyHint: 'interactive' });
    try {
      if (!context.audioWorklet) throw new Error('this browser gives the page no AudioWorklet');
      await context.audioWorklet.addModule('worklet.js');
    } catch (e) {
      context.close();
      throw e;
    }
    this.tap = new AudioWorkletNode(context, 'corvelle-tap', { outputChannelCount: [2] });
    this.tap.port.onmessage = (event) => {
      const { frame, channels, samples } = event.data;
      const rate = context.sampleRate;
      this.feed(samples, channels, rate, frame / rate);
      this.fedUntil = (frame + samples.length / channels) / rate;
    };
    this.output = context.createGain();
    this.tap.connect(this.output).connect(context.destination);
    this.elementSource = context.createMediaElementSource(this.element);
    this.elementSource.connect(this.tap);
    this.context = context;
  }

  // True once the context runs (the browser lets the page play).
  get running() {
    return this.context !== null && this.context.state === 'running';
  }

  // Starts the context (call it in a gesture's handler: a click, a key,
  // the <audio> element's play); never waits for the browser's leave.
  resume() {
    if (this.context && this.context.state === 'suspended') this.context.resume().catch(() => {});
  }

  // The time of the sound heard now: the context's clock less the time
  // its output takes to reach the speakers, and never so late that the
  // analysis would read past what was fed.
  heardSeconds() {
    if (!this.context) return 0;
    const c = this.context;
    const latency = (c.outputLatency || 0) + (c.baseLatency || 0);
    const rate = c.sampleRate;
    return Math.max(0, Math.min(c.currentTime - latency, this.fedUntil - kAnalysisFrames / rate));
  }

  // Ends the live source, if any; true when there was one.
  stopLive() {
    if (!this.live) return false;
    this.live.node.disconnect();
    for (const track of this.live.stream.getTracks()) track.stop();
    this.live = null;
    this.elementSource.connect(this.tap);
    this.output.gain.value = 1;
    return true;
  }

  // Plays the <audio> element's source through the tap (ends a live source).
  useElement() {
    if (!this.context) return; // no graph: the element plays unheard by the analysis
    this.resume();
    this.stopLive();
    this.elementSource.disconnect();
    this.elementSource.connect(this.tap);
    this.output.gain.value = 1;
  }

  // Listens to a stream (the microphone, a tab), not played back; gives
  // the name of what it hears (its audio track's label, or '').
  async useStream(stream) {
    if (!this.context) {
      for (const track of stream.getTracks()) track.stop();
      throw new Error('this page cannot analyse sound here (no AudioWorklet: it needs https or localhost)');
    }
    this.resume();
    this.stopLive();
    this.element.pause();
    if (this.elementSource) this.elementSource.disconnect();
    const node = this.context.createMediaStreamSource(stream);
    node.connect(this.tap);
    this.output.gain.value = 0;
    this.live = { node, stream };
    const track = stream.getAudioTracks()[0];
    // the source ends by itself (the tab's sharing stopped): the page hears nothing of it
    track.addEventListener('ended', () => this.live && this.live.stream === stream && this.onLiveEnded && this.onLiveEnded());
    return track.label;
  }

  // The microphone, and its name; throws the browser's error when it is refused.
  // `deviceId` asks for that microphone first (the one used last time).
  async useMicrophone(deviceId = null) {
    const audio = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };
    if (deviceId) audio.deviceId = { ideal: deviceId };
    const stream = await navigator.mediaDevices.getUserMedia({ audio });
    const label = await this.useStream(stream);
    const settings = stream.getAudioTracks()[0].getSettings();
    return { label, deviceId: settings.deviceId || null };
  }

  // A tab's or the screen's audio, where the browser offers it, and its name.
  async useDisplay() {
    if (!navigator.mediaDevices || !navigator.mediaDevices.getDisplayMedia)
      throw new Error('this browser cannot share a tab\'s or the screen\'s audio');
    const stream = await navigator.mediaDevices.getDisplayMedia({ audio: true, video: true });
    for (const track of stream.getVideoTracks()) track.stop();
    if (stream.getAudioTracks().length === 0) {
      for (const track of stream.getTracks()) track.stop();
      throw new Error('the shared tab or screen has no audio: share a tab with "Share tab audio" ticked');
    }
    return this.useStream(stream);
  }
}
