// progress.h: the offline run's progress bar on standard error, shared by
// the Wine host and the native renderer. Portable.
#pragma once

// Draws "[####....] done/total frames  E s elapsed  L s left  R fps" over
// the line, at most five times a second unless `last`; `elapsedSeconds` is
// the time since the run began. Nothing when `quiet`.
void showProgress(long long done, long long total, double elapsedSeconds, bool last, bool quiet);
