// audio.cpp: WAV reading and writing, raw PCM input, and the demo tune.
#include "engine/audio.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Little-endian loads from the WAV image.
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Clamps a double sample (-1..1 full scale) to 16 bits; NaN is silence.
int16_t toPcm16(double v) {
  if (std::isnan(v)) return 0;
  double s = std::round(v * 32767.0);
  if (s > 32767.0) s = 32767.0;
  if (s < -32768.0) s = -32768.0;
  return static_cast<int16_t>(s);
}

// One sample of the given encoding as 16 bits.
int16_t decodeSample(const unsigned char* p, int bits, bool isFloat) {
  if (isFloat) {
    if (bits == 32) {
      float f;
      std::memcpy(&f, p, 4);
      return toPcm16(f);
    }
    double d;
    std::memcpy(&d, p, 8);
    return toPcm16(d);
  }
  switch (bits) {
    case 8: return static_cast<int16_t>((p[0] - 128) * 256);
    case 16: return static_cast<int16_t>(le16(p));
    case 24: return static_cast<int16_t>(le16(p + 1));
    default: return static_cast<int16_t>(le16(p + 2));
  }
}

// Little-endian stores for the WAV header.
void putLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void putLe16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

// Rounded, not cut: a time made as frame / fps lands a hair below a whole
// frame as often as above it (11 / 30 s is 16169.999... frames at 44.1 kHz).
long long frameAt(double seconds, int rate) { return std::llround(seconds * rate); }

// Walks the chunks to the format and the data, and checks the format.
bool parseWavHeader(const WavBytes& read, uint64_t size, WavFormat* out, std::string* error) {
  const std::string unreadable = "cannot read the WAV file";
  const std::string notWav = "not a WAV file (no RIFF/WAVE header)";
  unsigned char head[12];
  if (size < 12) return (*error = notWav), false;
  if (!read(0, head, 12)) return (*error = unreadable), false;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return (*error = notWav), false;
  unsigned char fmt[26] = {};  // the format chunk's first bytes: all its fields read
  uint64_t fmtSize = 0;
  bool haveFmt = false, haveBody = false;
  uint64_t body = 0, bodySize = 0;
  uint64_t at = 12;
  while (at + 8 <= size) {
    unsigned char chunk[8];
    if (!read(at, chunk, 8)) return (*error = unreadable), false;
    const uint64_t chunkSize = le32(chunk + 4);
    const uint64_t available = size - at - 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      fmtSize = chunkSize < available ? chunkSize : available;
      std::memset(fmt, 0, sizeof(fmt));
      if (!read(at + 8, fmt, static_cast<size_t>(fmtSize < sizeof(fmt) ? fmtSize : sizeof(fmt))))
        return (*error = unreadable), false;
      haveFmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      body = at + 8;
      // A streamed WAV may give a size past the end: use what is there.
      bodySize = chunkSize < available ? chunkSize : available;
      haveBody = true;
      if (haveFmt) break;
    }
    if (chunkSize >= available) break;
    at += 8 + chunkSize + (chunkSize & 1);
  }
  if (!haveFmt || fmtSize < 16) {
    *error = "WAV file has no format chunk";
    return false;
  }
  if (!haveBody) {
    *error = "WAV file has no data chunk";
    return false;
  }
  unsigned tag = le16(fmt);
  unsigned channels = le16(fmt + 2);
  uint32_t rate = le32(fmt + 4);
  unsigned bits = le16(fmt + 14);
  if (tag == 0xFFFE && fmtSize >= 26) tag = le16(fmt + 24);  // extensible: the sub-format's tag
  bool isFloat = tag == 3;
  bool bitsOk = isFloat ? (bits == 32 || bits == 64) : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  if ((tag != 1 && tag != 3) || !bitsOk) {
    *error = "unsupported WAV encoding (format " + std::to_string(tag) + ", " + std::to_string(bits) +
             " bits): convert it to PCM, e.g. with ffmpeg";
    return false;
  }
  if (channels < 1 || rate < 1 || rate > 1000000) {
    *error = "WAV file has a bad channel count or sample rate";
    return false;
  }
  out->rate = static_cast<int>(rate);
  out->channels = channels >= 2 ? 2 : 1;
  out->fileChannels = static_cast<int>(channels);
  out->bits = static_cast<int>(bits);
  out->isFloat = isFloat;
  out->dataOffset = body;
  out->frames = bodySize / out->frameBytes();
  return true;
}

// Each kept channel's sample of each frame as 16 bits.
void convertWavFrames(const unsigned char* bytes, size_t frames, const WavFormat& format, int16_t* out) {
  const size_t bytesPerSample = static_cast<size_t>(format.bits / 8), frameBytes = format.frameBytes();
  const int kept = format.channels;
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < kept; ++c)
      out[f * kept + c] = decodeSample(bytes + f * frameBytes + c * bytesPerSample, format.bits, format.isFloat);
}

// Reads a WAV image into 16-bit PCM of at most two channels.
bool parseWav(const unsigned char* data, size_t size, Audio* out, std::string* error) {
  WavFormat format;
  const WavBytes inImage = [data](uint64_t offset, unsigned char* to, size_t count) {
    std::memcpy(to, data + offset, count);
    return true;
  };
  if (!parseWavHeader(inImage, size, &format, error)) return false;
  out->rate = format.rate;
  out->channels = format.channels;
  out->samples.resize(static_cast<size_t>(format.frames) * format.channels);
  convertWavFrames(data + format.dataOffset, static_cast<size_t>(format.frames), format, out->samples.data());
  return true;
}

// The first twelve bytes name RIFF and WAVE.
bool isWavFile(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  unsigned char head[12];
  const bool whole = std::fread(head, 1, sizeof(head), file) == sizeof(head);
  std::fclose(file);
  return whole && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// Reads a WAV file from disk.
bool readWavFile(const char* path, Audio* out, std::string* error) {
  FILE* file = std::fopen(path, "rb");
  if (!file) {
    *error = std::string("cannot open '") + path + "': " + std::strerror(errno);
    return false;
  }
  std::vector<unsigned char> bytes;
  unsigned char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *error = std::string("cannot read '") + path + "'";
    return false;
  }
  if (!parseWav(bytes.data(), bytes.size(), out, error)) {
    *error = std::string("'") + path + "': " + *error;
    return false;
  }
  return true;
}

// Reads raw 16-bit little-endian PCM until end of file.
bool readRawPcm(FILE* file, int rate, int channels, Audio* out, std::string* error) {
  if (rate < 1 || channels < 1 || channels > 2) {
    *error = "raw PCM needs a sample rate and 1 or 2 channels";
    return false;
  }
  out->rate = rate;
  out->channels = channels;
  out->samples.clear();
  unsigned char buffer[65536];
  std::vector<unsigned char> carry;
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    carry.insert(carry.end(), buffer, buffer + got);
    size_t whole = carry.size() / 2;
    for (size_t i = 0; i < whole; ++i) out->samples.push_back(static_cast<int16_t>(le16(&carry[2 * i])));
    carry.erase(carry.begin(), carry.begin() + whole * 2);
  }
  if (std::ferror(file)) {
    *error = "cannot read raw PCM from standard input";
    return false;
  }
  out->samples.resize(out->frames() * channels);  // drop a cut last frame
  return true;
}

// Writes a 16-bit PCM WAV file.
bool writeWavFile(const char* path, const Audio& audio) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  uint32_t dataBytes = static_cast<uint32_t>(audio.samples.size() * 2);
  unsigned char header[44];
  std::memcpy(header, "RIFF", 4);
  putLe32(header + 4, 36 + dataBytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  putLe32(header + 16, 16);
  putLe16(header + 20, 1);
  putLe16(header + 22, static_cast<uint16_t>(audio.channels));
  putLe32(header + 24, static_cast<uint32_t>(audio.rate));
  putLe32(header + 28, static_cast<uint32_t>(audio.rate * audio.channels * 2));
  putLe16(header + 32, static_cast<uint16_t>(audio.channels * 2));
  putLe16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  putLe32(header + 40, dataBytes);
  bool ok = std::fwrite(header, 1, sizeof(header), file) == sizeof(header);
  std::vector<unsigned char> body(dataBytes);
  for (size_t i = 0; i < audio.samples.size(); ++i) putLe16(&body[2 * i], static_cast<uint16_t>(audio.samples[i]));
  if (dataBytes) ok = ok && std::fwrite(body.data(), 1, body.size(), file) == body.size();
  ok = (std::fclose(file) == 0) && ok;
  return ok;
}

namespace {

// A note's frequency from its MIDI number (0..127), from a table made once.
double noteHz(int midi) {
  static const std::vector<double> table = [] {
    std::vector<double> t(128);
    for (int n = 0; n < 128; ++n) t[n] = 440.0 * std::pow(2.0, (n - 69) / 12.0);
    return t;
  }();
  return table[midi & 127];
}

// A deterministic noise source, -1..1.
struct Noise {
  uint32_t state = 12345;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

}  // namespace

// The demo tune: 120 beats a minute, Am F C G, with kick, snare, hats, a
// bass line, chord pads and an arpeggio that sweeps the spectrum.
void makeDemoSignal(Audio* out, int rate, double seconds) {
  out->rate = rate;
  out->channels = 2;
  size_t frames = static_cast<size_t>(seconds * rate);
  out->samples.assign(frames * 2, 0);
  const double beat = 0.5;  // seconds
  const int chordRoots[4] = {57, 53, 48, 55};                 // A3 F3 C3 G3
  const int chordThirds[4] = {3, 4, 4, 4};                    // minor, major, major, major
  const int arpeggio[8] = {0, 7, 12, 19, 24, 19, 12, 7};      // over the chord root
  Noise noise;
  double hatState = 0.0, snareLow = 0.0;
  for (size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    double beats = t / beat;
    int beatIndex = static_cast<int>(beats);
    double inBeat = (beats - beatIndex) * beat;  // seconds into the beat
    int bar = beatIndex / 4;
    int chord = bar % 4;
    int root = chordRoots[chord];
    double n = noise.next();
    // Kick on every beat: a falling sine with a quick decay.
    double kickHz = 50.0 + 110.0 * std::exp(-inBeat * 30.0);
    double kick = std::sin(2.0 * kPi * kickHz * inBeat) * std::exp(-inBeat * 7.0);
    // Snare on beats 2 and 4: band-limited noise and a body tone.
    double snare = 0.0;
    if (beatIndex % 2 == 1) {
      snareLow += 0.3 * (n - snareLow);
      snare = (0.7 * (n - snareLow) + 0.3 * std::sin(2.0 * kPi * 190.0 * inBeat)) * std::exp(-inBeat * 14.0);
    }
    // Hats on the eighths: high-passed noise, very short.
    double inEighth = std::fmod(t, beat / 2);
    double hatHigh = n - hatState;
    hatState = n;
    double hat = hatHigh * std::exp(-inEighth * 60.0) * (static_cast<int>(t / (beat / 2)) % 2 ? 0.6 : 0.35);
    // Bass: root and octave on the eighths, a soft square through a gentle curve.
    int bassNote = root - 24 + ((static_cast<int>(t / (beat / 2)) % 4 == 3) ? 12 : 0);
    double bassPhase = std::fmod(t * noteHz(bassNote), 1.0);
    double bass = std::tanh(3.0 * std::sin(2.0 * kPi * bassPhase)) * (0.6 + 0.4 * std::exp(-inEighth * 8.0));
    // Chord pad: root, third and fifth, slightly detuned per side, swelling per bar.
    double inBar = std::fmod(t, 4 * beat);
    double swell = (1.0 - std::exp(-inBar * 3.0)) * (0.6 + 0.4 * std::cos(2.0 * kPi * inBar / (4 * beat)));
    double padL = 0.0, padR = 0.0;
    const int intervals[3] = {0, chordThirds[chord], 7};
    for (int v = 0; v < 3; ++v) {
      double hz = noteHz(root + intervals[v]);
      padL += std::sin(2.0 * kPi * hz * 0.998 * t) + 0.3 * std::sin(2.0 * kPi * hz * 2.0 * t);
      padR += std::sin(2.0 * kPi * hz * 1.002 * t) + 0.3 * std::sin(2.0 * kPi * hz * 3.0 * t);
    }
    padL *= swell / 3.0;
    padR *= swell / 3.0;
    // Arpeggio on the sixteenths, climbing in the second half of each bar.
    int sixteenth = static_cast<int>(t / (beat / 4));
    double inSixteenth = std::fmod(t, beat / 4);
    int arpNote = root + 12 + arpeggio[sixteenth % 8] + ((sixteenth / 8) % 2 ? 12 : 0);
    double arpPhase = std::fmod(t * noteHz(arpNote), 1.0);
    double arp = (2.0 * arpPhase - 1.0) * std::exp(-inSixteenth * 12.0);
    double arpPan = 0.5 + 0.4 * std::sin(2.0 * kPi * t / 8.0);
    // Short fades at both ends.
    double fade = std::fmin(1.0, std::fmin(t / 0.05, (seconds - t) / 0.5));
    if (fade < 0.0) fade = 0.0;
    double centre = 0.45 * kick + 0.22 * snare + 0.22 * bass;
    double left = fade * (centre + 0.16 * padL + 0.10 * hat * 0.7 + 0.10 * arp * (1.0 - arpPan));
    double right = fade * (centre + 0.16 * padR + 0.10 * hat * 1.3 + 0.10 * arp * arpPan);
    out->samples[2 * i] = toPcm16(left);
    out->samples[2 * i + 1] = toPcm16(right);
  }
}
