// osmesa_harness.cpp: the OSMesa context, frame read-back and PNG output of
// the pixel tests.
#include "support/osmesa_harness.h"

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// Renders into ordinary memory through one file-wide OSMesa context, so pixel tests need no
// window. Starting allocates the colour buffer and binds the context to it; reading copies the
// pixels into an independent Frame, which can be written as a PNG even after stopping. The fixture
// starts and stops the context around each test.
OSMesaContext context = nullptr;
std::vector<uint8_t> buffer;  // the colour buffer OSMesa draws into
int contextWidth = 0, contextHeight = 0;

}  // namespace

Pixel Frame::at(int x, int y) const {
  const uint8_t* p = &rgba.at((static_cast<size_t>(y) * width + x) * 4);
  return Pixel{p[0], p[1], p[2], p[3]};
}

bool osmesaStart(int width, int height) {
  // Drops an earlier context first, so a repeated start cannot leak it.
  osmesaStop();
  context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  if (context == nullptr) return false;
  buffer.assign(static_cast<size_t>(width) * height * 4, 0);
  // OSMesa keeps this raw pointer, so the buffer must already have its full size and must not be
  // reallocated while the context lives.
  if (!OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, width, height)) {
    osmesaStop();
    return false;
  }
  contextWidth = width;
  contextHeight = height;
  glViewport(0, 0, width, height);
  return true;
}

void osmesaStop() {
  if (context != nullptr) OSMesaDestroyContext(context);
  context = nullptr;
  buffer.clear();
}

Frame osmesaReadFrame() {
  Frame frame;
  // Without a context the frame stays 0 x 0, which osmesaWritePng turns away.
  if (context == nullptr) return frame;
  glFinish();
  frame.width = contextWidth;
  frame.height = contextHeight;
  std::vector<uint8_t> bottomUp(static_cast<size_t>(contextWidth) * contextHeight * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, contextWidth, contextHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  frame.rgba.resize(bottomUp.size());
  const size_t rowBytes = static_cast<size_t>(contextWidth) * 4;
  // OpenGL returns the bottom row first: at height 128, output row 0 comes from row 127.
  for (int y = 0; y < contextHeight; ++y)
    std::copy_n(&bottomUp[(contextHeight - 1 - y) * rowBytes], rowBytes, &frame.rgba[y * rowBytes]);
  return frame;
}

std::string osmesaWritePng(const Frame& frame, const std::string& name) {
  if (frame.width == 0 || frame.height == 0) return "";
  // A folder that could not be made shows up as a failed write below.
  std::error_code ignored;
  std::filesystem::create_directories(PIXEL_OUTPUT_DIR, ignored);
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(frame.width) * frame.height * 3);
  // Drops alpha: 65536 RGBA bytes of a 128 x 128 frame become 49152.
  for (size_t k = 0; k < frame.rgba.size(); k += 4) rgb.insert(rgb.end(), &frame.rgba[k], &frame.rgba[k] + 3);
  const std::string path = std::string(PIXEL_OUTPUT_DIR) + "/" + name + ".png";
  if (!stbi_write_png(path.c_str(), frame.width, frame.height, 3, rgb.data(), frame.width * 3)) return "";
  return path;
}

void OsmesaTest::SetUp() { ASSERT_TRUE(osmesaStart(kSize, kSize)) << "no OSMesa context"; }

void OsmesaTest::TearDown() {
  // Width 0 means the test never read a frame, so there is nothing to write.
  if (HasFailure() && last_.width != 0) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Parameterised test names contain slashes, which would act as folders in the path.
    for (char& c : name)
      if (c == '/') c = '_';
    std::string path = osmesaWritePng(last_, name);
    if (!path.empty()) std::printf("frame written to %s\n", path.c_str());
  }
  osmesaStop();
}

Frame OsmesaTest::readFrame() {
  last_ = osmesaReadFrame();
  return last_;
}

void OsmesaTest::keepPng(const Frame& frame, const std::string& name) {
  EXPECT_FALSE(osmesaWritePng(frame, name).empty()) << "could not write " << name << ".png";
}
