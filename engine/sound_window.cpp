// sound_window.cpp: a time's block of PCM and its analysis (see sound_window.h).
#include "engine/sound_window.h"

void SoundWindow::visAt(double seconds, bool stopped, VisData* out) {
  const long long first = frameAt(seconds, rate_);
  // A negative frame must stop here, because framesAt casts its argument to size_t unchecked.
  const Frames frames = stopped || first < 0 ? Frames() : framesAt(first);
  if (frames.count == 0) {
    clearVisData(out);
    return;
  }
  analyseBlock(frames.data, frames.count, channels_, out);
}

SoundWindow::Frames AudioWindow::framesAt(long long first) {
  if (static_cast<size_t>(first) >= audio_.frames()) return Frames();
  // The count runs to the track's end, not just one block: from frame 300 of 1000 it is 700.
  return {&audio_.samples[static_cast<size_t>(first) * audio_.channels], audio_.frames() - static_cast<size_t>(first)};
}
