// osmesa_harness.h: a small real GL for the native pixel tests: an OSMesa
// context (RGBA, 24-bit depth) drawing into memory, made current on the
// calling thread, with a read-back of the frame and PNG output for a person
// to look at.
//
//   class MyPixelTest : public OsmesaTest {};   // 128 x 128 context per test
//   TEST_F(MyPixelTest, Something) {
//     setupGlState(); drawLandscape();
//     Frame f = readFrame();                   // top row first
//     EXPECT_EQ(f.at(10, 5).r, 179);
//     keepPng(f, "landscape_solid");           // always written
//   }
// On a failed test the fixture writes the last frame read as
// <Suite>_<Test>.png. Files go to PIXEL_OUTPUT_DIR (build/native/pixels).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct Pixel {
  uint8_t r, g, b, a;
};

// One frame read back, top row first, RGBA bytes.
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  // The pixel in column x, row y counted from the top.
  Pixel at(int x, int y) const;
};

// Makes a width x height context current with the viewport covering it; false when OSMesa fails.
bool osmesaStart(int width, int height);
// Releases the context and its buffer.
void osmesaStop();
// Finishes drawing and reads the whole frame.
Frame osmesaReadFrame();
// Writes the frame as an RGB PNG named `name`.png into PIXEL_OUTPUT_DIR; returns its path ("" on failure).
std::string osmesaWritePng(const Frame& frame, const std::string& name);

// Fixture: a fresh context per test, and the last frame read kept as a PNG when the test fails.
class OsmesaTest : public ::testing::Test {
 protected:
  static constexpr int kSize = 128;
  void SetUp() override;
  void TearDown() override;
  // Reads the frame and remembers it for the failure PNG.
  Frame readFrame();
  // Writes a PNG that is kept whatever the outcome.
  void keepPng(const Frame& frame, const std::string& name);

 private:
  Frame last_;
};
