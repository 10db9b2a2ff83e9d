// progress.h: the offline run's progress bar on standard error, shared by
// the Wine host and the native renderer. Portable.
#pragma once

// Draws "[####....] done/total frames  E s elapsed  L s left  R fps": on a
// terminal over the line, at most five times a second; into a log (standard
// error no terminal) a line of its own every five seconds and at each
// tenth of the frames; always when
// `last`. The rate and the time left are measured from the first frame
// shown (before a second, "? s left"). `elapsedSeconds` is the time since the
// run began. Nothing when `quiet`.
void showProgress(long long done, long long total, double elapsedSeconds, bool last, bool quiet);
