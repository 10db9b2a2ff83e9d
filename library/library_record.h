// library_record.h: the engine's side of the library's draws, the same for
// every platform part (library/egl/library_draw.cpp, web/library_web.cpp): the
// engine's GL calls recorded (engine/recorder) and the state they leave kept
// condensed in the instance's shadow; each platform replays the result on
// its own GL. Also the keys (libraryPlatform::pressKey), which need no GL.
// Portable.
#pragma once

#include <cstddef>

#include "library/library_instance.h"
#include "engine/gl_stream.h"

namespace libraryRecord {

// The engine's part of a draw: first the steps of instance->skipped (a
// paced draw's steps before its last: recorded, not drawn; the list
// emptied), then the start-up on the first, the size message on a new
// size, then the frame, recorded. *frame gets the frame's calls
// (pass the last draw's, instance->drawn, so its room is used again) and
// *before the state it starts from; false (the error set) when GL
// would refuse a call. The engine is bound.
bool recordFrame(corvelle_instance* instance, double seconds, int width, int height, glStream::Section* before,
                 glStream::Section* frame);

// Where a streamed frame goes while it is recorded (a replay on another
// thread): first the state it starts from, then its calls piece by piece,
// in order. The pieces are the instance's (instance->pieces) and stay
// unchanged until the instance's next draw: the stream is done with
// them before then.
class FrameStream {
 public:
  virtual ~FrameStream() = default;
  virtual void begin(glStream::Section before) = 0;
  virtual void piece(const glStream::Section& calls) = 0;
};

// Calls in a piece of a streamed frame, about (a frame of the landscape
// makes some 40,000).
constexpr size_t kPieceCalls = 4096;

// recordFrame's draw with the frame handed to `stream` while it is
// recorded, so a replay can draw it meanwhile. False (the error set) when
// GL would refuse a call: the stream has then been given the calls before
// the piece of the first refused one, and the frame is to be dropped.
bool streamFrame(corvelle_instance* instance, double seconds, int width, int height, FrameStream* stream);

// The engine's part of an instance's end: Quit when it started.
void stop(corvelle_instance* instance);

}  // namespace libraryRecord
