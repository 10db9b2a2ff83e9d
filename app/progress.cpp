// progress.cpp: the progress bar.
#include "app/progress.h"

#include <cstdio>

// Redraws one line in place by starting with a carriage return; a static time kept across calls
// limits the redraws, and a quiet call leaves it untouched.
void showProgress(long long done, long long total, double elapsed, bool last, bool quiet) {
  static double lastShown = -1.0;
  if (quiet || (!last && done > 1 && elapsed - lastShown < 0.2)) return;
  lastShown = elapsed;
  double rate = elapsed > 0 ? done / elapsed : 0.0;
  double left = rate > 0 ? (total - done) / rate : 0.0;
  const int barWidth = 30;
  // Multiplying before the integer division keeps the fraction: 15 of 60 frames gives 450 / 60 = 7
  // marks.
  int filled = total > 0 ? static_cast<int>(barWidth * done / total) : barWidth;
  char bar[barWidth + 1];
  for (int i = 0; i < barWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[barWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %lld/%lld frames  %.1f s elapsed  %.1f s left  %.1f fps ", bar, done, total, elapsed,
               left, rate);
  if (last) std::fputc('\n', stderr);
  std::fflush(stderr);
}
