// frame_match: how close each frame of a recording's area is to a set of
// reference pictures, for the OBS test. Reads raw RGB24 frames of WxH from
// standard input (ffmpeg's crop of the recording) and the reference PNGs
// named on the command line; prints one line per frame:
//   INDEX BEST_PSNR BEST_REFERENCE PSNR_TO_PREVIOUS
// (PSNR in dB of the means of 4 x 4 blocks from row FROM down, 99 for
// equal). With --all, each line is INDEX and the PSNR to
// every reference in order instead.
//   frame_match WxH FROM [--all] REF.png...
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "stb/stb_image.h"

namespace {

// The sums of each channel over the blocks of 4 x 4 pixels of an RGB24
// picture of w x h from row `from` down (a line a pixel wide still counts,
// but not its exact edge, which the recording's encoding blurs). Each
// picture is summed once; the PSNR of two pictures is over these sums.
std::vector<int> blockSums(const unsigned char* rgb, int w, int h, int from) {
  std::vector<int> sums;
  for (int y = from; y + 4 <= h; y += 4) {
    for (int x = 0; x + 4 <= w; x += 4) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx) sum += rgb[(static_cast<long>(y + dy) * w + x + dx) * 3 + c];
        sums.push_back(sum);
      }
    }
  }
  return sums;
}

// PSNR in dB of two pictures' block means (their blockSums), 99 for equal.
double psnr(const std::vector<int>& a, const std::vector<int>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = (a[i] - b[i]) / 16.0;
    sum += d * d;
  }
  const double mse = a.empty() ? 0 : sum / static_cast<double>(a.size());
  return mse <= 0 ? 99.0 : std::fmin(99.0, 10.0 * std::log10(255.0 * 255.0 / mse));
}

}  // namespace

int main(int argc, char** argv) {
  int w = 0, h = 0;
  const int from = argc > 2 ? std::atoi(argv[2]) : -1;
  if (argc < 4 || std::sscanf(argv[1], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || from < 0 || from >= h) {
    std::fprintf(stderr, "usage: frame_match WxH FROM [--all] REF.png...\n");
    return 2;
  }
  const bool all = argc > 3 && std::string(argv[3]) == "--all";
  std::vector<std::vector<int>> refs;
  for (int i = all ? 4 : 3; i < argc; ++i) {
    int rw = 0, rh = 0, n = 0;
    unsigned char* pixels = stbi_load(argv[i], &rw, &rh, &n, 3);
    if (pixels == nullptr || rw != w || rh != h) {
      std::fprintf(stderr, "frame_match: %s is not a %dx%d PNG\n", argv[i], w, h);
      return 2;
    }
    refs.push_back(blockSums(pixels, w, h, from));
    stbi_image_free(pixels);
  }
  const size_t size = static_cast<size_t>(w) * h * 3;
  std::vector<unsigned char> frame(size);
  std::vector<int> previous;
  for (long index = 0; std::fread(frame.data(), 1, size, stdin) == size; ++index) {
    const std::vector<int> sums = blockSums(frame.data(), w, h, from);
    double best = -1;
    size_t bestRef = 0;
    if (all) std::printf("%ld", index);
    for (size_t r = 0; r < refs.size(); ++r) {
      const double p = psnr(sums, refs[r]);
      if (all) std::printf(" %.2f", p);
      if (p > best) best = p, bestRef = r;
    }
    if (all) {
      std::printf("\n");
      continue;
    }
    const double toPrevious = previous.empty() ? 99.0 : psnr(sums, previous);
    std::printf("%ld %.2f %zu %.2f\n", index, best, bestRef, toPrevious);
    previous = sums;
  }
  return 0;
}
