// live_track.h: play's track: held whole in memory (a WAV file, raw PCM,
// the demo tune) or streamed from a media file, never decoded whole. The
// picture reads it on the window's thread (the vis data of a position, as
// analyseAt gives it over the whole track), the sound on the sound thread
// (frames from any place, through a decoder of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "engine/analysis.h"
#include "engine/audio.h"
#include "app/media_decode.h"
#include "app/media_sound.h"
#include "app/transport.h"

class LiveTrack {
 public:
  // The whole track in memory.
  void hold(Audio audio);

  // A media file, streamed; false with one line (missing, not media, no
  // audio stream, no sound at all).
  bool stream(const std::string& path, std::string* error);

  int rate() const;
  int channels() const;

  // The window's thread: the vis data of the track position `seconds`.
  void visAt(double seconds, PlayState state, VisData* out);

  // The window's thread: whether the track has ended by `seconds`.
  bool endedBy(double seconds);

  // The sound thread: up to `count` frames from track frame `first` on
  // (fewer only at the track's end).
  size_t readForSound(int64_t first, int16_t* out, size_t count);

 private:
  // Streamed: brings the sound decoder to `first` (from its recent frames,
  // by decoding on, or by a seek).
  void placeSoundAt(int64_t first);

  Audio whole_;                        // the held track (empty when streamed)
  std::unique_ptr<MediaSound> sound_;  // streamed: the picture's window of the track
  std::string path_;                   // streamed: the file
  MediaDecoder feed_;                  // streamed: the sound's decoder
  std::deque<int16_t> recent_;         // its last frames delivered, interleaved stereo
  int64_t recentFirst_ = 0;            // the track frame of recent_'s first
  int64_t feedNext_ = 0;               // the track frame feed_ reads next
};
