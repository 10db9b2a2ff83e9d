// read_back.cpp: a read-back frame turned the right way up.
#include "library/read_back.h"

#include <bit>
#include <cstring>

namespace readBack {

namespace {
// The alpha byte (the fourth of R, G, B, A) of a pixel loaded as one word.
constexpr uint32_t kOpaque = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;
}  // namespace

void flipRows(const uint8_t* bottomUp, int width, int height, uint8_t* rgba, size_t stride) {
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = bottomUp + row * static_cast<size_t>(height - 1 - y);
    uint8_t* out = rgba + stride * static_cast<size_t>(y);
    // Whole pixels as words, so the loop runs on vector registers.
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      uint32_t pixel;
      std::memcpy(&pixel, in, 4);
      pixel |= kOpaque;
      std::memcpy(out, &pixel, 4);
    }
  }
}

}  // namespace readBack
