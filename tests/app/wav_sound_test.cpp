// wav_sound_test.cpp: a WAV file read block by block gives readWavFile's
// samples, vis data, frame counts and refusals, and bounded memory.
#include "app/wav_sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/analysis.h"
#include "app/offline.h"
#include "tests/app/resident_memory.h"
#include "tests/app/wav_image.h"

namespace {

// Writes `bytes` as a file in the test folder; returns its path.
std::string writeFile(const std::string& name, const std::vector<unsigned char>& bytes) {
  const std::string path = testPath(name);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return path;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return path;
}

// `frames` frames of varied samples in the encoding (floats inside +-1.5,
// so that clamping shows).
std::vector<unsigned char> samplesOf(int tag, int channels, int bits, size_t frames) {
  std::vector<unsigned char> out;
  uint32_t state = 2463534242u;
  for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    if (tag == 3) {
      const double v = (static_cast<double>(state % 30001) / 10000.0) - 1.5;
      unsigned char b[8];
      if (bits == 32) {
        const float f = static_cast<float>(v);
        std::memcpy(b, &f, 4);
      } else {
        std::memcpy(b, &v, 8);
      }
      out.insert(out.end(), b, b + bits / 8);
    } else {
      for (int k = 0; k < bits / 8; ++k) out.push_back(static_cast<unsigned char>(state >> (8 * k)));
    }
  }
  return out;
}

// An odd-sized chunk (with its pad byte) to stand before the data.
std::vector<unsigned char> oddChunk() {
  std::vector<unsigned char> list;
  putTag(list, "LIST");
  put32(list, 5);
  list.insert(list.end(), {'i', 'n', 'f', 'o', '!', 0});
  return list;
}

struct Format {
  uint16_t tag, channels;
  uint32_t rate;
  uint16_t bits;
};

const Format kFormats[] = {
    {1, 2, 44100, 16}, {1, 1, 22050, 16}, {1, 2, 48000, 24}, {1, 1, 8000, 8},       {1, 2, 44100, 32},
    {3, 2, 44100, 32}, {3, 1, 32000, 64}, {1, 6, 44100, 16}, {0xFFFE, 4, 48000, 24},
};

}  // namespace

// For each encoding: the blocks read at several places (the start, inside,
// across the end, at and past it) are parseWav's samples, and the vis data
// is analyseAt's over the whole file in memory.
TEST(WavSound, BlocksAndVisDataEqualTheWholeRead) {
  const size_t frames = 2000;
  int index = 0;
  for (const Format& f : kFormats) {
    SCOPED_TRACE("format " + std::to_string(f.tag) + ", " + std::to_string(f.channels) + " channels, " +
                 std::to_string(f.bits) + " bits");
    const auto image = wavImage(f.tag, f.channels, f.rate, f.bits, samplesOf(f.tag, f.channels, f.bits, frames),
                                index % 2 ? oddChunk() : std::vector<unsigned char>{});
    const std::string path = writeFile("wav_sound_" + std::to_string(index++) + ".wav", image);
    Audio whole;
    std::string error;
    ASSERT_TRUE(parseWav(image.data(), image.size(), &whole, &error)) << error;
    WavFile file;
    ASSERT_TRUE(file.open(path, &error)) << error;
    EXPECT_EQ(file.format().rate, whole.rate);
    EXPECT_EQ(file.format().channels, whole.channels);
    EXPECT_EQ(file.format().frames, whole.frames());
    const int ch = whole.channels;
    for (size_t at : {size_t{0}, size_t{1}, size_t{577}, frames - 576, frames - 100, frames - 1, frames, frames + 9}) {
      std::vector<int16_t> block(576 * 2, 12345);
      const size_t got = file.read(at, block.data(), 576);
      const size_t expected = at < frames ? std::min<size_t>(576, frames - at) : 0;
      ASSERT_EQ(got, expected) << "at " << at;
      EXPECT_TRUE(std::equal(block.begin(), block.begin() + got * ch, whole.samples.begin() + at * ch)) << "at " << at;
    }
    EXPECT_EQ(file.failure(), "");

    RunDescription options;
    WavSound sound;
    ASSERT_TRUE(sound.open(path, options, &error)) << error;
    for (double seconds : {0.0, 0.0101, static_cast<double>(frames - 100) / f.rate,
                           static_cast<double>(frames) / f.rate, 1e6, -0.5}) {
      for (PlayState state : {PlayState::Playing, PlayState::Paused, PlayState::Stopped}) {
        VisData streamed, held;
        std::memset(&streamed, 0x5A, sizeof(streamed));
        sound.visAt(seconds, state, &streamed);
        analyseAt(whole, seconds, state == PlayState::Stopped, &held);
        EXPECT_EQ(std::memcmp(&streamed, &held, sizeof(held)), 0) << "at " << seconds << " s";
      }
    }
    std::remove(path.c_str());
  }
}

// The encoder's sound from a reader of its own: the run's frames from
// --start on, in whatever pieces the encoder asks for, cut at the file's end.
TEST(WavSound, VideoSoundIsTheRunsFramesInOrder) {
  const Format f = {1, 2, 22050, 16};
  const size_t frames = 3000;
  const auto image = wavImage(f.tag, f.channels, f.rate, f.bits, samplesOf(f.tag, f.channels, f.bits, frames));
  const std::string path = writeFile("wav_source.wav", image);
  Audio whole;
  std::string error;
  ASSERT_TRUE(parseWav(image.data(), image.size(), &whole, &error)) << error;
  struct Case { long long first, count, given; };
  for (const Case& c : {Case{0, 3000, 3000}, Case{700, 1000, 1000}, Case{2500, 1000, 500}, Case{3000, 10, 0},
                        Case{3500, 10, 0}, Case{100, 0, 0}}) {
    auto source = wavFramesFrom(path, c.first, c.count);
    ASSERT_TRUE(source);
    std::vector<int16_t> got, piece(1024 * 2);
    for (size_t ask = 1;; ask = ask * 3 % 1000 + 1) {
      const size_t n = source(piece.data(), ask);
      if (n == 0) break;
      got.insert(got.end(), piece.begin(), piece.begin() + n * 2);
    }
    ASSERT_EQ(got.size(), static_cast<size_t>(c.given) * 2) << "from " << c.first;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.samples.begin() + std::min(c.first, 3000LL) * 2));
  }
  EXPECT_FALSE(wavFramesFrom(testing::TempDir() + "no_such.wav", 0, 10));
  std::remove(path.c_str());
}

// loadWavRun takes and refuses what loadRunInput takes and refuses of the
// same file read whole, in the same words, with the same frame count.
TEST(WavSound, RunInputAsTheWholeRead) {
  const auto good = wavImage(1, 2, 44100, 16, samplesOf(1, 2, 16, 44100));  // one second
  std::vector<unsigned char> truncated = good;
  truncated.resize(truncated.size() - 1001);  // the data chunk's size past the end, a cut last frame
  std::vector<unsigned char> noFmt = good;
  std::memcpy(noFmt.data() + 12, "junk", 4);
  struct Case {
    const char* name;
    std::vector<unsigned char> image;  // empty: no file
    double start, seconds;
    bool offline;
  };
  const double lastFrame = 44099.0 / 44100;
  const Case cases[] = {
      {"good", good, 0, -1, true},
      {"good, --start and --seconds", good, 0.25, 0.5, true},
      {"good, --seconds past the end", good, 0.25, 3, true},
      {"good, --start at the last frame", good, lastFrame, -1, false},
      {"good, --start at the last frame, offline", good, lastFrame, -1, true},
      {"good, --start at the end", good, 1.0, -1, true},
      {"empty data chunk", wavImage(1, 2, 44100, 16, {}), 0, -1, true},
      {"empty data chunk, not offline", wavImage(1, 2, 44100, 16, {}), 0, -1, false},
      {"truncated", truncated, 0.5, -1, true},
      {"odd chunk before the data", wavImage(1, 1, 8000, 8, samplesOf(1, 1, 8, 4000), oddChunk()), 0.1, -1, true},
      {"not WAV", {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 0, -1, true},
      {"no format chunk", noFmt, 0, -1, true},
      {"unsupported", wavImage(2, 2, 44100, 4, {0, 0}), 0, -1, true},
      {"missing", {}, 0, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = testPath("wav_run.wav");
    std::remove(path.c_str());
    if (!c.image.empty()) writeFile("wav_run.wav", c.image);
    RunDescription options;
    options.input = path;
    options.start = c.start;
    options.seconds = c.seconds;
    options.offline = c.offline;
    Audio audio;
    std::string wholeName, wholeError, name, error;
    const bool wholeOk = loadRunInput(options, nullptr, &audio, &wholeName, &wholeError);
    WavSound sound;
    const bool ok = loadWavRun(options, &sound, &name, &error);
    ASSERT_EQ(ok, wholeOk) << error << " / " << wholeError;
    EXPECT_EQ(error, wholeError);
    if (!ok) continue;
    EXPECT_EQ(name, wholeName);
    EXPECT_EQ(sound.rate(), audio.rate);
    EXPECT_EQ(sound.channels(), audio.channels);
    EXPECT_EQ(sound.seconds(), audio.seconds());
    MemorySound held(audio, options);
    EXPECT_EQ(sound.framesExpected(), held.framesExpected());
    EXPECT_EQ(sound.hasFrame(held.framesExpected() - 1), held.hasFrame(held.framesExpected() - 1));
    EXPECT_FALSE(sound.hasFrame(held.framesExpected()));
  }
}

// A file cut short while the run reads it: the block ends there and the
// reader says why, for the run to report it.
TEST(WavSound, FileCutDuringTheRunIsReported) {
  const auto image = wavImage(1, 2, 44100, 16, samplesOf(1, 2, 16, 44100));
  const std::string path = writeFile("wav_cut.wav", image);
  WavSound sound;
  std::string error;
  ASSERT_TRUE(sound.open(path, RunDescription(), &error)) << error;
  VisData vis;
  sound.visAt(0.5, PlayState::Playing, &vis);
  EXPECT_EQ(sound.failure(), "");
  ASSERT_EQ(truncate(path.c_str(), 44 + 4 * 1000), 0);
  sound.visAt(0.5, PlayState::Playing, &vis);
  EXPECT_NE(sound.failure().find("cannot read"), std::string::npos) << sound.failure();
  std::remove(path.c_str());
}

// A half-hour WAV (317 MB, written sparse: silence with a tone at 25 min)
// run whole, with its video's sound read alongside: resident memory stays
// flat, and the tone is where it is in the file.
TEST(WavSound, LongWavStaysInBoundedMemory) {
  const uint32_t rate = 44100, seconds = 1800;
  const uint64_t dataBytes = uint64_t{rate} * seconds * 4;
  auto header = wavImage(1, 2, rate, 16, {}, {}, static_cast<uint32_t>(dataBytes));
  const std::string path = writeFile("wav_long.wav", header);
  std::vector<int16_t> tone(rate * 2);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
  {
    FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fseeko(file, static_cast<off_t>(header.size() + uint64_t{1500} * rate * 4), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(tone.data(), sizeof(int16_t), tone.size(), file), tone.size());  // little-endian host
    std::fclose(file);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(header.size() + dataBytes)), 0);
  }
  RunDescription options;
  options.input = path;
  options.offline = true;
  std::vector<int16_t> piece(4096 * 2);
  VisData vis, first, expected;
  const long before = residentKib();  // before the file is opened: a whole read shows
  WavSound sound;
  std::string name, error;
  ASSERT_TRUE(loadWavRun(options, &sound, &name, &error)) << error;
  auto videoSound = wavFramesFrom(path, 0, static_cast<long long>(rate) * seconds);
  const double fps = options.fps;
  sound.visAt(0.0, PlayState::Playing, &first);
  long most = 0;
  long long frame = 0, soundFrames = 0;
  for (; sound.hasFrame(frame); ++frame) {
    sound.visAt(frame / fps, PlayState::Playing, &vis);
    while (soundFrames < (frame + 1) * rate / fps) soundFrames += static_cast<long long>(videoSound(piece.data(), 4096));
    if (frame == 1500 * 30 + 15) {  // half a second into the tone
      analyseBlock(tone.data() + rate, rate / 2, 2, &expected);
      EXPECT_EQ(std::memcmp(&vis, &expected, sizeof(vis)), 0);
    }
    if (frame % 1000 == 0) most = std::max(most, residentKib());
  }
  EXPECT_EQ(frame, 54000);
  EXPECT_EQ(soundFrames, static_cast<long long>(rate) * seconds);
  EXPECT_EQ(sound.failure(), "");
  // AddressSanitizer holds freed blocks back (its quarantine), so resident
  // memory grows there whatever the code does.
#ifndef __SANITIZE_ADDRESS__
  EXPECT_LT(most - before, 4 * 1024) << "resident memory grew from " << before << " KiB to " << most << " KiB";
#endif
  // Z: back to the start.
  sound.visAt(0.0, PlayState::Playing, &vis);
  EXPECT_EQ(std::memcmp(&vis, &first, sizeof(vis)), 0);
  std::remove(path.c_str());
}
