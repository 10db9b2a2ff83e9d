// audio.h: the host's sound in memory, the WAV reader and writer, and the
// built-in demo tune. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Interleaved 16-bit PCM, one or two channels.
struct Audio {
  int rate = 44100;              // frames per second
  int channels = 2;              // 1 or 2
  std::vector<int16_t> samples;  // frames() * channels values

  size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
  double seconds() const { return rate > 0 ? static_cast<double>(frames()) / rate : 0.0; }
};

// The frame that plays at `seconds` in sound of `rate` frames a second:
// the nearest one, and the later of two at half-way. Every map from a time
// to the sound goes through it (the vis data, the start of playback), so
// that what is shown and what is heard start at the same frame.
long long frameAt(double seconds, int rate);

// Reads a WAV image (PCM 8/16/24/32-bit or float, any channel count; more
// than two channels keep the first two). False with a one-line reason.
// The header through parseWavHeader, the samples through convertWavFrames.
bool parseWav(const unsigned char* data, size_t size, Audio* out, std::string* error);

// Where a WAV file's sound lies and how it is encoded, from its header.
struct WavFormat {
  int rate = 0;             // frames per second
  int channels = 0;         // the channels kept: 1 or 2
  int fileChannels = 0;     // the channels the file holds
  int bits = 0;             // bits per sample: 8, 16, 24, 32 or (float) 64
  bool isFloat = false;     // IEEE float samples
  uint64_t dataOffset = 0;  // the byte of the first frame
  uint64_t frames = 0;      // whole frames of the data chunk that the file holds

  size_t frameBytes() const { return static_cast<size_t>(bits / 8) * static_cast<size_t>(fileChannels); }
  // The sound's length, as Audio::seconds() gives it for the same sound.
  double seconds() const { return rate > 0 ? static_cast<double>(frames) / rate : 0.0; }
};

// Copies bytes [offset, offset + count) of a WAV image (all inside it) into
// `out`; false when they cannot be read.
using WavBytes = std::function<bool(uint64_t offset, unsigned char* out, size_t count)>;

// Reads the header of a WAV image of `size` bytes through `read`: the chunk
// walk, the format's checks and their one-line refusals of parseWav.
bool parseWavHeader(const WavBytes& read, uint64_t size, WavFormat* out, std::string* error);

// Converts `frames` whole frames of `format`'s encoding at `bytes` into
// 16-bit samples of the kept channels, interleaved, at `out`.
void convertWavFrames(const unsigned char* bytes, size_t frames, const WavFormat& format, int16_t* out);

// True when the file at `path` starts as a WAV file does (RIFF, WAVE).
// Such a file is read whole, at its own rate and channels, as
// corvelle-host.exe reads it; other media files are decoded.
bool isWavFile(const char* path);

// Reads a WAV file; false with a one-line reason (missing, unreadable, not WAV).
bool readWavFile(const char* path, Audio* out, std::string* error);

// Reads raw interleaved 16-bit little-endian PCM until end of file.
bool readRawPcm(FILE* file, int rate, int channels, Audio* out, std::string* error);

// Writes a 16-bit PCM WAV file; false when it cannot be written.
bool writeWavFile(const char* path, const Audio& audio);

// The built-in demo signal: a synthesised tune of `seconds` with a bass line,
// chords, an arpeggio and percussion, stereo at `rate`.
void makeDemoSignal(Audio* out, int rate = 44100, double seconds = 20.0);
