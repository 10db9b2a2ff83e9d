// progress.cpp: the progress bar.
#include "app/progress.h"

#include <cstdio>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

// How often the line is written: redrawn over itself on a terminal, a line
// of its own every few seconds into a log, and at each tenth of the frames
// there (so a short run's log still shows how far it got).
constexpr double kTerminalInterval = 0.2;
constexpr double kLogInterval = 5.0;

// The rate is measured from the first frame on: the time before it (the
// set-up, the first draw) says nothing about the frames after it.
struct Pace {
  long long firstDone = -1;   // the frames done at the first call of this run
  double firstElapsed = 0.0;  // its time
  long long lastDone = 0;     // the frames done at the last call (a new run starts lower)
  double lastShown = -1.0;    // when the line was last written
  long long lastTenth = 0;    // the tenth of the frames it was written at
};

}  // namespace

void showProgress(long long done, long long total, double elapsed, bool last, bool quiet) {
  static Pace pace;
  static const bool terminal = isatty(fileno(stderr)) != 0;
  if (done < pace.lastDone || pace.firstDone < 0) pace = Pace{done, elapsed, done, -1.0};
  pace.lastDone = done;
  const double interval = terminal ? kTerminalInterval : kLogInterval;
  const long long tenth = total > 0 ? done * 10 / total : 0;
  const bool newTenth = !terminal && tenth > pace.lastTenth;
  if (quiet || (!last && !newTenth && pace.lastShown >= 0 && elapsed - pace.lastShown < interval)) return;
  pace.lastShown = elapsed;
  pace.lastTenth = tenth;
  const double measured = elapsed - pace.firstElapsed;
  const long long counted = done - pace.firstDone;
  const double rate = measured > 0 && counted > 0 ? counted / measured : 0.0;
  const int barWidth = 30;
  int filled = total > 0 ? static_cast<int>(barWidth * done / total) : barWidth;
  char bar[barWidth + 1];
  for (int i = 0; i < barWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[barWidth] = '\0';
  char left[32] = "? s left";  // until two frames give a rate
  if (last)
    std::snprintf(left, sizeof(left), "0.0 s left");
  else if (rate > 0)
    std::snprintf(left, sizeof(left), "%.1f s left", (total - done) / rate);
  const double shownRate = last && elapsed > 0 ? done / elapsed : rate;  // the whole run's, at the end
  std::fprintf(stderr, "%s[%s] %lld/%lld frames  %.1f s elapsed  %s  %.1f fps%s", terminal ? "\r" : "", bar, done,
               total, elapsed, left, shownRate, terminal && !last ? " " : "\n");
  std::fflush(stderr);
}
