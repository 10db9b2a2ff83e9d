// media_encode_test.cpp: the video writer's two ways in: RGB frames it
// converts itself, and frames converted before (YuvConverter, as the drawing
// workers do) must make the very same file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/media_encode.h"

namespace {

constexpr int kWidth = 96, kHeight = 64, kFrames = 12;

// Frame n: a gradient that moves, with hard edges, so chroma subsampling and
// every plane show in the file.
std::vector<unsigned char> testFrame(int n) {
  std::vector<unsigned char> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
      p[0] = static_cast<unsigned char>((x * 5 + n * 9) & 255);
      p[1] = static_cast<unsigned char>(((x / 7 + y / 5 + n) % 2) * 200);
      p[2] = static_cast<unsigned char>((y * 3 + x) & 255);
    }
  return rgb;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes kFrames test frames, without sound, converted by the writer or beforehand.
std::string writeVideo(const std::string& path, bool preconverted) {
  media::VideoFormat format;
  format.width = kWidth;
  format.height = kHeight;
  format.channels = 0;
  media::VideoWriter writer;
  std::string error;
  EXPECT_TRUE(writer.open(path, format, nullptr, &error)) << error;
  media::YuvConverter converter;
  EXPECT_TRUE(converter.open(kWidth, kHeight));
  std::vector<unsigned char> yuv(converter.yuvBytes());
  for (int n = 0; n < kFrames; ++n) {
    const std::vector<unsigned char> rgb = testFrame(n);
    if (preconverted) converter.convert(rgb.data(), yuv.data());
    EXPECT_TRUE(preconverted ? writer.addYuvFrame(yuv.data()) : writer.addFrame(rgb.data())) << writer.error();
  }
  EXPECT_TRUE(writer.finish()) << writer.error();
  const std::string bytes = slurp(path);
  std::remove(path.c_str());
  return bytes;
}

}  // namespace

TEST(YuvConverter, MakesTheFileTheWriterMakesFromRgb) {
  const std::string stem = "/tmp/corvelle-encode-" + std::to_string(getpid());
  const std::string byWriter = writeVideo(stem + "-rgb.mp4", false);
  const std::string byConverter = writeVideo(stem + "-yuv.mp4", true);
  ASSERT_GT(byWriter.size(), 1000u);
  EXPECT_TRUE(byWriter == byConverter) << "the files differ: " << byWriter.size() << " and " << byConverter.size()
                                       << " bytes";
}

// The planes where the layout says, in limited range: Y, then U, then V.
TEST(YuvConverter, PlanesInOrderLimitedRange) {
  struct Case {
    unsigned char r, g, b, y, u, v;
  };
  const Case cases[] = {{0, 0, 0, 16, 128, 128}, {255, 255, 255, 235, 128, 128}, {255, 0, 0, 81, 90, 240},
                        {0, 0, 255, 41, 240, 110}};
  media::YuvConverter converter;
  ASSERT_TRUE(converter.open(kWidth, kHeight));
  const size_t luma = static_cast<size_t>(kWidth) * kHeight, chroma = luma / 4;
  ASSERT_EQ(converter.yuvBytes(), luma + 2 * chroma);
  for (const Case& c : cases) {
    std::vector<unsigned char> rgb(luma * 3), yuv(converter.yuvBytes(), 0x55);
    for (size_t i = 0; i < luma; ++i) {
      rgb[3 * i] = c.r;
      rgb[3 * i + 1] = c.g;
      rgb[3 * i + 2] = c.b;
    }
    converter.convert(rgb.data(), yuv.data());
    SCOPED_TRACE(testing::Message() << "rgb " << int(c.r) << "," << int(c.g) << "," << int(c.b));
    for (size_t i : {size_t{0}, luma - 1}) EXPECT_NEAR(yuv[i], c.y, 1);
    for (size_t i : {luma, luma + chroma - 1}) EXPECT_NEAR(yuv[i], c.u, 1);
    for (size_t i : {luma + chroma, luma + 2 * chroma - 1}) EXPECT_NEAR(yuv[i], c.v, 1);
  }
}

// A format with sound but nothing to give it is refused before a file is made:
// a video without its sound is no success.
TEST(VideoWriter, SoundWithoutASourceIsRefused) {
  char folder[] = "/tmp/corvelle-encode-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/song.mp4";
  media::VideoFormat format;
  format.width = kWidth;
  format.height = kHeight;
  media::VideoWriter writer;
  std::string error;
  EXPECT_FALSE(writer.open(path, format, nullptr, &error));
  EXPECT_EQ(error, "cannot read the sound again for " + path + ": nothing written");
  EXPECT_EQ(rmdir(folder), 0) << "the refused open left a file in " << folder;
}
