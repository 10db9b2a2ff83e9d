// frame_match: how close each frame of a recording's area is to a set of
// reference pictures, for the OBS test. Reads raw RGB24 frames of WxH from
// standard input (ffmpeg's crop of the recording) and the reference PNGs
// named on the command line; prints one line per frame:
//   INDEX BEST_PSNR BEST_REFERENCE PSNR_TO_PREVIOUS
// (PSNR in dB over every second pixel of every second row, 99 for equal).
//   frame_match WxH REF.png...
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb/stb_image.h"

namespace {

// PSNR of two RGB24 pictures of w x h, sampled on a 2 x 2 grid.
double psnr(const unsigned char* a, const unsigned char* b, int w, int h) {
  double sum = 0;
  long count = 0;
  for (int y = 0; y < h; y += 2) {
    for (int x = 0; x < w; x += 2) {
      const long at = (static_cast<long>(y) * w + x) * 3;
      for (int c = 0; c < 3; ++c) {
        const double d = static_cast<double>(a[at + c]) - b[at + c];
        sum += d * d;
      }
      count += 3;
    }
  }
  const double mse = sum / count;
  return mse <= 0 ? 99.0 : std::fmin(99.0, 10.0 * std::log10(255.0 * 255.0 / mse));
}

}  // namespace

int main(int argc, char** argv) {
  int w = 0, h = 0;
  if (argc < 3 || std::sscanf(argv[1], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
    std::fprintf(stderr, "usage: frame_match WxH REF.png...\n");
    return 2;
  }
  std::vector<std::vector<unsigned char>> refs;
  for (int i = 2; i < argc; ++i) {
    int rw = 0, rh = 0, n = 0;
    unsigned char* pixels = stbi_load(argv[i], &rw, &rh, &n, 3);
    if (pixels == nullptr || rw != w || rh != h) {
      std::fprintf(stderr, "frame_match: %s is not a %dx%d PNG\n", argv[i], w, h);
      return 2;
    }
    refs.emplace_back(pixels, pixels + static_cast<size_t>(w) * h * 3);
    stbi_image_free(pixels);
  }
  const size_t size = static_cast<size_t>(w) * h * 3;
  std::vector<unsigned char> frame(size), previous;
  for (long index = 0; std::fread(frame.data(), 1, size, stdin) == size; ++index) {
    double best = -1;
    size_t bestRef = 0;
    for (size_t r = 0; r < refs.size(); ++r) {
      const double p = psnr(frame.data(), refs[r].data(), w, h);
      if (p > best) best = p, bestRef = r;
    }
    const double toPrevious = previous.empty() ? 99.0 : psnr(frame.data(), previous.data(), w, h);
    std::printf("%ld %.2f %zu %.2f\n", index, best, bestRef, toPrevious);
    previous = frame;
  }
  return 0;
}
