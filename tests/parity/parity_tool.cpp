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
//   corvelle_parity frames DIR_A DIR_B COUNT
//     Compares frame_000000.png ... in two folders: every channel of every
//     pixel within 1. Prints the largest difference; exit 0 or 1.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/gl_stream.h"

#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image.h"
#pragma GCC diagnostic pop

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

int compareFrames(const char* dirA, const char* dirB, int count) {
  int worst = 0;
  long long over = 0;
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof(name), "/frame_%06d.png", i);
    int wa, ha, ca, wb, hb, cb;
    unsigned char* a = stbi_load((std::string(dirA) + name).c_str(), &wa, &ha, &ca, 3);
    unsigned char* b = stbi_load((std::string(dirB) + name).c_str(), &wb, &hb, &cb, 3);
    if (!a || !b || wa != wb || ha != hb) {
      std::printf("frame %d: missing or of another size\n", i);
      stbi_image_free(a);
      stbi_image_free(b);
      return 1;
    }
    int frameWorst = 0;
    for (size_t k = 0; k < static_cast<size_t>(wa) * ha * 3; ++k) {
      const int d = std::abs(int(a[k]) - int(b[k]));
      if (d > 1) ++over;
      if (d > frameWorst) frameWorst = d;
    }
    if (frameWorst > 1) std::printf("frame %d: a channel differs by %d\n", i, frameWorst);
    if (frameWorst > worst) worst = frameWorst;
    stbi_image_free(a);
    stbi_image_free(b);
  }
  std::printf("%d frames compared: largest channel difference %d, %lld channel values differ by more than 1\n", count,
              worst, over);
  return worst <= 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "calls") == 0) return compareCalls(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "frames") == 0) return compareFrames(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "usage: corvelle_parity calls A.cvgt B.cvgt | frames DIR_A DIR_B COUNT\n");
  return 2;
}
