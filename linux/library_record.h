// library_record.h: the engine's side of the library's draws, the same for
// every platform part (linux/library_draw.cpp, web/library_web.cpp): the
// engine's GL calls recorded (library/recorder) and the state they leave kept
// condensed in the instance's shadow; each platform replays the result on
// its own GL. Also the keys (libraryPlatform::pressKey), which need no GL.
// Portable.
#pragma once

#include "library/library_instance.h"
#include "render/gl_stream.h"

namespace libraryRecord {

// The engine's part of a draw: the start-up on the first, the size message
// on a new size, then the frame, recorded. *frame gets the frame's calls
// and *before the state it starts from; false (the error set) when GL
// would refuse a call. The engine is bound.
bool recordFrame(corvelle_instance* instance, double seconds, int width, int height, glStream::Section* before,
                 glStream::Section* frame);

// The engine's part of an instance's end: Quit when it started.
void stop(corvelle_instance* instance);

}  // namespace libraryRecord
