// picture_match: the Audacious test's measure of a screenshot of the plug-in's picture.
//
//   picture_match silent FRAMES [NAME=VALUE ...] SHOT.png ...
//     The library's silent frames 0 .. FRAMES-1 at the shots' size (no sound
//     fed; the settings NAME=VALUE set first), each against every shot:
//     prints for each shot "FRAME DIFF CHANGED": the frame nearest the shot
//     (the least mean difference), its mean difference per channel value
//     (0..255) and the percentage of pixels with a channel more than 16 apart.
//   picture_match diff A.png B.png
//     prints "DIFF CHANGED" of two pictures of one size.
//
// Status 0 after printing; 2 with a line on standard error for an unreadable
// picture, a size mismatch, a refused setting or a failed draw.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <corvelle/corvelle.h>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // top row first
};

bool load(const char* path, Picture* out) {
  int channels = 0;
  unsigned char* data = stbi_load(path, &out->width, &out->height, &channels, 3);
  if (!data) {
    std::fprintf(stderr, "picture_match: cannot read %s: %s\n", path, stbi_failure_reason());
    return false;
  }
  out->rgb.assign(data, data + static_cast<size_t>(out->width) * out->height * 3);
  stbi_image_free(data);
  return true;
}

constexpr int kChangedBy = 16;  // a channel this far apart makes a pixel changed

// Mean |a - b| over the RGB values (a 3 bytes a pixel, b `stride`), and
// into *changed the percentage of pixels changed.
double meanDifference(const unsigned char* a, const unsigned char* b, size_t pixels, int stride,
                      double* changed = nullptr) {
  unsigned long long sum = 0;
  size_t changedPixels = 0;
  for (size_t p = 0; p < pixels; ++p) {
    int most = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(a[p * 3 + c] - b[p * stride + c]);
      sum += static_cast<unsigned>(d);
      if (d > most) most = d;
    }
    if (most > kChangedBy) ++changedPixels;
  }
  if (changed) *changed = 100.0 * static_cast<double>(changedPixels) / static_cast<double>(pixels);
  return static_cast<double>(sum) / (3.0 * static_cast<double>(pixels));
}

// The best match of one shot so far.
struct Match {
  Picture shot;
  int frame = -1;
  double diff = 1e9, changed = 100.0;
};

// Sets the NAME=VALUE settings; false with a line when one is refused.
bool applySettings(corvelle_instance* vis, const std::vector<std::string>& settings) {
  for (const std::string& text : settings) {
    const size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    const int value = eq == std::string::npos ? 0 : std::atoi(text.c_str() + eq + 1);
    if (eq == std::string::npos || corvelle_set_by_name(vis, name.c_str(), value) != CORVELLE_OK) {
      std::fprintf(stderr, "picture_match: setting '%s' refused: %s\n", text.c_str(), corvelle_last_error());
      return false;
    }
  }
  return true;
}

int silent(int frames, int argc, char** argv) {
  std::vector<std::string> settings;
  std::vector<Match> matches;
  for (int i = 0; i < argc; ++i) {
    if (std::strchr(argv[i], '=')) {
      settings.push_back(argv[i]);
      continue;
    }
    matches.emplace_back();
    if (!load(argv[i], &matches.back().shot)) return 2;
    if (matches.back().shot.width != matches.front().shot.width ||
        matches.back().shot.height != matches.front().shot.height) {
      std::fprintf(stderr, "picture_match: %s is not the size of the first shot\n", argv[i]);
      return 2;
    }
  }
  if (matches.empty()) {
    std::fprintf(stderr, "picture_match: no shot\n");
    return 2;
  }
  corvelle_instance* vis = nullptr;
  if (corvelle_create(&vis) != CORVELLE_OK || !applySettings(vis, settings)) {
    if (!vis) std::fprintf(stderr, "picture_match: %s\n", corvelle_last_error());
    corvelle_destroy(vis);
    return 2;
  }
  const int width = matches.front().shot.width, height = matches.front().shot.height;
  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<unsigned char> frame(pixels * 4);
  for (int f = 0; f < frames; ++f) {
    if (corvelle_draw_offscreen(vis, 0.0, width, height, frame.data(), 0) != CORVELLE_OK) {
      std::fprintf(stderr, "picture_match: frame %d: %s\n", f, corvelle_last_error());
      corvelle_destroy(vis);
      return 2;
    }
    for (Match& m : matches) {
      double changed = 0.0;
      const double diff = meanDifference(m.shot.rgb.data(), frame.data(), pixels, 4, &changed);
      if (diff < m.diff) {
        m.diff = diff;
        m.changed = changed;
        m.frame = f;
      }
    }
  }
  corvelle_destroy(vis);
  for (const Match& m : matches) std::printf("%d %.3f %.2f\n", m.frame, m.diff, m.changed);
  return 0;
}

int diff(const char* aPath, const char* bPath) {
  Picture a, b;
  if (!load(aPath, &a) || !load(bPath, &b)) return 2;
  if (a.width != b.width || a.height != b.height) {
    std::fprintf(stderr, "picture_match: %s is %dx%d, %s %dx%d\n", aPath, a.width, a.height, bPath, b.width, b.height);
    return 2;
  }
  double changed = 0.0;
  const double mean = meanDifference(a.rgb.data(), b.rgb.data(), static_cast<size_t>(a.width) * a.height, 3, &changed);
  std::printf("%.3f %.2f\n", mean, changed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "silent") == 0) return silent(std::atoi(argv[2]), argc - 3, argv + 3);
  if (argc == 4 && std::strcmp(argv[1], "diff") == 0) return diff(argv[2], argv[3]);
  std::fprintf(stderr, "usage: picture_match silent FRAMES [NAME=VALUE ...] SHOT.png ... | diff A.png B.png\n");
  return 2;
}
