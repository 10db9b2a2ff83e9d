// audio_test.cpp: the WAV reader and writer, raw PCM input and the demo tune.
#include "engine/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/analysis.h"
#include "tests/app/wav_image.h"

namespace {

// EXPECT_TRUE reports a failed parse without stopping, and an ASSERT_ could not stand in a
// function that returns a value. After a failure the caller's own checks still run, on whatever
// the parser left in audio.
Audio parseOk(const std::vector<unsigned char>& image) {
  Audio audio;
  std::string error;
  EXPECT_TRUE(parseWav(image.data(), image.size(), &audio, &error)) << error;
  return audio;
}

}  // namespace

TEST(Wav, ReadsEachSampleEncodingAsSixteenBits) {
  // 16-bit stereo: two frames.
  Audio a = parseOk(wavImage(1, 2, 22050, 16, {0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12, 0xFF, 0xFF}));
  EXPECT_EQ(a.rate, 22050);
  EXPECT_EQ(a.channels, 2);
  // The bytes are little-endian: 0x00, 0x80 is 0x8000, or -32768, and 0xFF, 0x7F is 32767, so both
  // ends of the range are covered.
  EXPECT_EQ(a.samples, (std::vector<int16_t>{-32768, 32767, 0x1234, -1}));
  // 8-bit unsigned mono.
  Audio b = parseOk(wavImage(1, 1, 8000, 8, {0, 128, 255}));
  EXPECT_EQ(b.channels, 1);
  // Unsigned bytes are centred on 128 and scaled by 256: 0 gives -128 * 256 = -32768, while 255
  // gives only 32512, short of full scale.
  EXPECT_EQ(b.samples, (std::vector<int16_t>{-32768, 0, 127 * 256}));
  // 24-bit: the top two bytes.
  Audio c = parseOk(wavImage(1, 1, 48000, 24, {0x11, 0x22, 0x33, 0xFF, 0xFF, 0xFF}));
  // The lowest byte comes first and is dropped: 0x11, 0x22, 0x33 keeps 0x3322.
  EXPECT_EQ(c.samples, (std::vector<int16_t>{0x3322, -1}));
  // 32-bit float, clamped.
  std::vector<unsigned char> floats;
  for (float f : {0.5f, -1.0f, 2.0f}) {
    unsigned char b4[4];
    std::memcpy(b4, &f, 4);
    floats.insert(floats.end(), b4, b4 + 4);
  }
  Audio d = parseOk(wavImage(3, 1, 44100, 32, floats));
  // The scale is 32767 on both sides: 0.5 gives 16383.5, rounded to 16384, and -1.0 gives -32767,
  // not -32768. 2.0 is held at 32767.
  EXPECT_EQ(d.samples, (std::vector<int16_t>{16384, -32767, 32767}));
  // Extensible 16-bit PCM with four channels keeps the first two.
  Audio e = parseOk(wavImage(0xFFFE, 4, 44100, 16, {1, 0, 2, 0, 3, 0, 4, 0}));
  EXPECT_EQ(e.channels, 2);
  EXPECT_EQ(e.samples, (std::vector<int16_t>{1, 2}));
}

TEST(Wav, SkipsOtherChunksWithTheirPadding) {
  std::vector<unsigned char> list;
  putTag(list, "LIST");
  put32(list, 3);  // odd size: one pad byte follows
  // The stated size leaves out the pad, so a reader that stepped three bytes instead of four would
  // take the 0 for the start of the next chunk's tag.
  list.insert(list.end(), {'a', 'b', 'c', 0});
  Audio a = parseOk(wavImage(1, 1, 44100, 16, {5, 0, 6, 0}, list));
  EXPECT_EQ(a.samples, (std::vector<int16_t>{5, 6}));
}

TEST(Wav, StreamedSizeUsesTheBytesThatAreThere) {
  // A stereo frame takes four bytes, so these six hold one frame and half of another.
  Audio a = parseOk(wavImage(1, 2, 44100, 16, {1, 0, 2, 0, 3, 0}, {}, 0xFFFFFFFFu));
  EXPECT_EQ(a.samples, (std::vector<int16_t>{1, 2}));  // the cut frame is dropped
}

TEST(Wav, RejectsWhatItCannotRead) {
  struct Case { std::vector<unsigned char> image; const char* words; };
  std::vector<unsigned char> noData = wavImage(1, 1, 44100, 16, {});
  // With no samples, the image ends in the data chunk's four-byte tag and four-byte size.
  noData.resize(noData.size() - 8);  // drop the data chunk header
  const Case cases[] = {
      {{'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0}, "not a WAV file"},
      {{}, "not a WAV file"},
      {wavImage(2, 2, 44100, 4, {0, 0}), "unsupported WAV encoding"},
      {wavImage(1, 2, 44100, 12, {0, 0}), "unsupported WAV encoding"},
      {wavImage(1, 0, 44100, 16, {0, 0}), "bad channel count"},
      {noData, "no data chunk"},
  };
  for (const Case& c : cases) {
    Audio audio;
    std::string error;
    EXPECT_FALSE(parseWav(c.image.data(), c.image.size(), &audio, &error));
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
  }
}

TEST(Wav, WriteThenReadGivesTheSameSound) {
  Audio demo;
  makeDemoSignal(&demo, 8000, 0.5);
  std::string path = testPath("host_audio_roundtrip.wav");
  ASSERT_TRUE(writeWavFile(path.c_str(), demo));
  Audio back;
  std::string error;
  ASSERT_TRUE(readWavFile(path.c_str(), &back, &error)) << error;
  EXPECT_EQ(back.rate, 8000);
  EXPECT_EQ(back.channels, 2);
  EXPECT_EQ(back.samples, demo.samples);
  std::remove(path.c_str());
  // The path was just removed, so it now serves as the missing file.
  EXPECT_FALSE(readWavFile(path.c_str(), &back, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST(RawPcm, ReadsWholeFramesUntilTheEnd) {
  std::string path = testPath("host_raw.pcm");
  FILE* file = std::fopen(path.c_str(), "wb");
  const unsigned char bytes[] = {1, 0, 2, 0, 3, 0, 4, 0, 5};  // two frames and a cut byte
  std::fwrite(bytes, 1, sizeof(bytes), file);
  std::fclose(file);
  file = std::fopen(path.c_str(), "rb");
  Audio audio;
  std::string error;
  ASSERT_TRUE(readRawPcm(file, 32000, 2, &audio, &error)) << error;
  std::fclose(file);
  EXPECT_EQ(audio.rate, 32000);
  EXPECT_EQ(audio.samples, (std::vector<int16_t>{1, 2, 3, 4}));
  EXPECT_FALSE(readRawPcm(file, 32000, 3, &audio, &error));
  std::remove(path.c_str());
}

TEST(DemoSignal, TwentySecondsThatMoveEveryPartOfThePicture) {
  Audio demo;
  makeDemoSignal(&demo);
  EXPECT_EQ(demo.rate, 44100);
  EXPECT_EQ(demo.channels, 2);
  EXPECT_NEAR(demo.seconds(), 20.0, 1e-9);
  // Loud enough to see, not clipped flat.
  size_t clipped = 0;
  double energy = 0;
  for (int16_t s : demo.samples) {
    clipped += (s == 32767 || s == -32768);
    energy += static_cast<double>(s) * s;
  }
  // Twenty seconds of stereo are 1,764,000 samples, so fewer than 1764 may sit at either limit.
  EXPECT_LT(clipped, demo.samples.size() / 1000);
  EXPECT_GT(std::sqrt(energy / demo.samples.size()), 2000.0);
  // Low, middle and high positions each light up somewhere, and the frames differ.
  int lowMax = 0, midMax = 0, highMax = 0, changed = 0;
  VisData previous;
  clearVisData(&previous);
  // Stopping before 19.5 leaves over half a second of sound, more than 22,050 frames, after each
  // start. The steps give 53 blocks.
  for (double t = 0.1; t < 19.5; t += 0.37) {
    VisData vis;
    size_t first = static_cast<size_t>(t * demo.rate);
    // Samples are interleaved, so frame first begins at index first * 2; the count passed is the
    // frames left from there.
    analyseBlock(&demo.samples[first * 2], demo.frames() - first, 2, &vis);
    for (int p = 0; p < 20; ++p) lowMax = std::max<int>(lowMax, vis.spectrum[0][p]);
    for (int p = 60; p < 200; ++p) midMax = std::max<int>(midMax, vis.spectrum[0][p]);
    for (int p = 300; p < 512; ++p) highMax = std::max<int>(highMax, vis.spectrum[1][p]);
    // The first block is compared with cleared data, so it counts as a change if its spectrum
    // holds anything but zeros.
    changed += std::memcmp(vis.spectrum, previous.spectrum, sizeof(vis.spectrum)) != 0;
    previous = vis;
  }
  EXPECT_GT(lowMax, 100);
  EXPECT_GT(midMax, 30);
  EXPECT_GT(highMax, 5);
  // At least 46 of the 53 blocks must differ from the one before.
  EXPECT_GT(changed, 45);
  // Left and right differ (pads and arpeggio are spread).
  size_t differ = 0;
  for (size_t i = 0; i < demo.frames(); i += 97) differ += demo.samples[2 * i] != demo.samples[2 * i + 1];
  // Every 97th of 882,000 frames is looked at, 9093 in all, and more than 4546 must differ.
  EXPECT_GT(differ, demo.frames() / 97 / 2);
}
