// worklet.js: the audio tap. Passes its input through unchanged and posts
// the PCM it hears to the page in pieces, interleaved (at most two
// channels), with the audio context's frame at which each piece starts.
const kPiece = 1024; // frames a message

class CorvelleTap extends AudioWorkletProcessor {
  constructor() {
    super();
    this.channels = 0;
    this.piece = null;
    this.filled = 0;
    this.start = 0;
  }

  // Posts the piece gathered so far.
  send() {
    if (this.filled === 0) return;
    const samples = this.piece.subarray(0, this.filled * this.channels);
    this.port.postMessage({ frame: this.start, channels: this.channels, samples }, [this.piece.buffer]);
    this.piece = null;
    this.filled = 0;
  }

  process(inputs, outputs) {
    const input = inputs[0];
    const output = outputs[0];
    for (let c = 0; c < output.length; ++c) {
      if (input.length > 0) output[c].set(input[Math.min(c, input.length - 1)]);
    }
    if (input.length === 0) {
      this.send(); // no source: what was heard goes out, silence is not fed
      return true;
    }
    const channels = Math.min(input.length, 2);
    const frames = input[0].length;
    if (channels !== this.channels) {
      this.send();
      this.channels = channels;
    }
    if (this.piece === null) this.piece = new Float32Array(kPiece * channels + frames * channels);
    if (this.filled === 0) this.start = currentFrame;
    for (let i = 0; i < frames; ++i)
      for (let c = 0; c < channels; ++c) this.piece[(this.filled + i) * channels + c] = input[c][i];
    this.filled += frames;
    if (this.filled >= kPiece) this.send();
    return true;
  }
}

registerProcessor('corvelle-tap', CorvelleTap);
