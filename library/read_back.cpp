// read_back.cpp: a read-back frame turned the right way up.
#include "library/read_back.h"

namespace readBack {

void flipRows(const uint8_t* bottomUp, int width, int height, uint8_t* rgba, size_t stride) {
  const size_t row = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = bottomUp + row * static_cast<size_t>(height - 1 - y);
    uint8_t* out = rgba + stride * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 255;
    }
  }
}

}  // namespace readBack
