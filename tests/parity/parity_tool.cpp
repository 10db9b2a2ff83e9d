// parity_tool.cpp: corvelle_parity, which checks that the native renderer
// draws what the DLL draws.
//
//   corvelle_parity calls DLL.cvgt NATIVE.cvgt
//     Reads both call streams section by section (either may be a pipe) and
//     compares them call for call, bit for bit. The operations must be the
//     same everywhere. Arguments must be the same bits, except the ones that
//     come from sin, cos and log, whose last bits differ between the Windows
//     C runtime (mingw's x87 code) and glibc: glVertex3f's x and y (tunnel
//     ring and sway; landscape and cloud heights from the log-scaled
//     spectrum) and glTranslatef's x (the sway offset). Those may differ by
//     a few units in the last place; each such call is counted and listed.
//     Prints a summary; exit 0 when the streams agree so, 1 otherwise.
//
//   corvelle_parity frames A.rgb B.rgb WIDTH HEIGHT [SHARE]
//     Compares two raw RGB frame streams: the same number of frames, and
//     every channel of every pixel within 1, but for at most SHARE (a
//     fraction, default 0) of the channel values. Prints where frames differ
//     by more, the share and the mean difference; exit 0 or 1.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "engine/gl_stream.h"


namespace {

constexpr int32_t kUlpsAllowed = 4;  // last-place units a transcendental argument may differ by
constexpr int kListed = 10;          // differing calls printed in full

// Whether argument word `word` of `op` comes from sin, cos or log.
bool transcendental(glStream::Op op, int word) {
  return (op == glStream::Op::glVertex3f && word < 2) || (op == glStream::Op::glTranslatef && word == 0);
}

// Distance of two floats in units in the last place (same sign assumed near).
int64_t ulps(uint32_t a, uint32_t b) {
  auto ordered = [](uint32_t w) {
    return (w & 0x80000000u) ? -static_cast<int64_t>(w & 0x7FFFFFFFu) : static_cast<int64_t>(w);
  };
  return std::llabs(ordered(a) - ordered(b));
}

std::string describe(glStream::Op op, const uint32_t* w) {
  std::string out = glStream::nameOf(op);
  out += "(";
  for (int k = 0; k < glStream::wordsOf(op); ++k) {
    char item[48];
    std::snprintf(item, sizeof(item), "%s%.9g [%08x]", k ? ", " : "", glStream::asFloat(w[k]), w[k]);
    out += item;
  }
  return out + ")";
}

int compareCalls(const char* pathA, const char* pathB) {
  FILE* fa = std::fopen(pathA, "rb");
  FILE* fb = std::fopen(pathB, "rb");
  if (!fa || !fb) {
    std::fprintf(stderr, "corvelle_parity: cannot open %s\n", !fa ? pathA : pathB);
    return 2;
  }
  glStream::Reader a(fa), b(fb);
  if (!a.headerOk() || !b.headerOk()) {
    std::fprintf(stderr, "corvelle_parity: %s is not a call stream\n", !a.headerOk() ? pathA : pathB);
    return 2;
  }
  glStream::Section sa, sb;
  glStream::SectionKind ka, kb;
  long long section = -1, calls = 0, differing = 0, listed = 0;
  int64_t worst = 0;
  bool ok = true;
  for (;;) {
    const bool moreA = a.next(&ka, &sa), moreB = b.next(&kb, &sb);
    if (!moreA || !moreB) {
      if (a.damaged() || b.damaged()) {
        std::printf("damaged stream: %s\n", a.damaged() ? pathA : pathB);
        ok = false;
      } else if (moreA != moreB) {
        std::printf("section %lld: only %s goes on\n", section + 1, moreA ? pathA : pathB);
        ok = false;
      }
      break;
    }
    ++section;
    if (ka != kb || sa.ops != sb.ops) {
      size_t k = 0;
      while (k < sa.ops.size() && k < sb.ops.size() && sa.ops[k] == sb.ops[k]) ++k;
      std::printf("section %lld (%s): the calls differ from call %zu on (%zu against %zu calls): %s against %s\n",
                  section, ka == glStream::SetupSection ? "set-up" : "frame", k, sa.ops.size(), sb.ops.size(),
                  k < sa.ops.size() ? glStream::nameOf(static_cast<glStream::Op>(sa.ops[k])) : "the end",
                  k < sb.ops.size() ? glStream::nameOf(static_cast<glStream::Op>(sb.ops[k])) : "the end");
      ok = false;
      break;
    }
    const uint32_t* wa = sa.words.data();
    const uint32_t* wb = sb.words.data();
    for (size_t k = 0; k < sa.ops.size(); ++k) {
      const glStream::Op op = static_cast<glStream::Op>(sa.ops[k]);
      const int n = glStream::wordsOf(op);
      bool same = true, allowed = true;
      for (int j = 0; j < n; ++j) {
        if (wa[j] == wb[j]) continue;
        same = false;
        const int64_t d = ulps(wa[j], wb[j]);
        if (!transcendental(op, j) || d > kUlpsAllowed) allowed = false;
        else if (d > worst) worst = d;
      }
      ++calls;
      if (!same) {
        ++differing;
        if (listed < kListed || !allowed) {
          std::printf("section %lld call %zu%s:\n  %s\n  %s\n", section, k, allowed ? "" : " (NOT ALLOWED)",
                      describe(op, wa).c_str(), describe(op, wb).c_str());
          ++listed;
        }
        if (!allowed) ok = false;
      }
      wa += n;
      wb += n;
    }
    if (!ok) break;
  }
  std::printf("%lld sections, %lld calls compared, %lld differ (%.4f%%), all in sin/cos/log arguments by at most %" PRId64
              " ulp%s\n",
              section + 1, calls, differing, calls ? 100.0 * differing / calls : 0.0, worst, ok ? "" : ": FAILED");
  return ok && section >= 1 ? 0 : 1;
}

int compareFrames(const char* pathA, const char* pathB, int width, int height, double allowedOver) {
  FILE* fa = std::fopen(pathA, "rb");
  FILE* fb = std::fopen(pathB, "rb");
  if (!fa || !fb || width < 1 || height < 1) {
    std::fprintf(stderr, "corvelle_parity: cannot open %s\n", !fa ? pathA : pathB);
    return 2;
  }
  const size_t bytes = static_cast<size_t>(width) * height * 3;
  std::vector<unsigned char> a(bytes), b(bytes);
  int worst = 0, frames = 0, listed = 0;
  long long over = 0, differing = 0, sum = 0;
  bool sameCount = true;
  for (;; ++frames) {
    const bool gotA = std::fread(a.data(), 1, bytes, fa) == bytes, gotB = std::fread(b.data(), 1, bytes, fb) == bytes;
    if (!gotA || !gotB) {
      sameCount = gotA == gotB;
      break;
    }
    int frameWorst = 0, minX = width, maxX = -1, minY = height, maxY = -1;
    long long frameOver = 0;
    for (size_t k = 0; k < bytes; ++k) {
      const int d = std::abs(int(a[k]) - int(b[k]));
      if (d == 0) continue;
      ++differing;
      sum += d;
      if (d > frameWorst) frameWorst = d;
      if (d <= 1) continue;
      ++frameOver;
      const int x = static_cast<int>((k / 3) % width), y = static_cast<int>((k / 3) / width);
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    if (frameWorst > 1 && listed++ < kListed)
      std::printf("frame %d: %lld channel values differ by more than 1 (at most %d), within x %d-%d, y %d-%d\n",
                  frames, frameOver, frameWorst, minX, maxX, minY, maxY);
    over += frameOver;
    worst = std::max(worst, frameWorst);
  }
  std::fclose(fa);
  std::fclose(fb);
  if (!sameCount) std::printf("the two files hold different numbers of frames\n");
  const double values = static_cast<double>(frames) * static_cast<double>(bytes);
  const double overShare = values > 0 ? over / values : 0.0;
  std::printf("%d frames of %dx%d compared: %lld channel values differ, %lld (%.5f%%) by more than 1, mean difference "
              "%.4f; largest %d\n",
              frames, width, height, differing, over, 100.0 * overShare, values > 0 ? sum / values : 0.0, worst);
  return sameCount && frames > 0 && overShare <= allowedOver ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "calls") == 0) return compareCalls(argv[2], argv[3]);
  if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "frames") == 0)
    return compareFrames(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), argc == 7 ? std::atof(argv[6]) : 0.0);
  std::fprintf(stderr, "usage: corvelle_parity calls A.cvgt B.cvgt | frames A.rgb B.rgb WIDTH HEIGHT [SHARE]\n");
  return 2;
}
