// library_instance.h: what one instance of the C API holds, and the calls
// its platform part makes (library/egl/library_*.cpp: the recorder, the GL
// entry points, the offscreen context). Portable.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "corvelle/corvelle.h"
#include "library/engine_slot.h"
#include "library/pacing.h"
#include "library/sound_feed.h"
#include "engine/vis_module.h"
#include "engine/gl_shadow.h"
#include "engine/gl_stream.h"

namespace libraryPlatform {
class Offscreen;  // the instance's drawing thread, its EGL context and framebuffer
class CallerGl;   // the entry points and the framebuffer of its draws into the caller's context
}

// Keys kept before the first draw, at most.
constexpr size_t kQueuedKeys = 1024;

struct corvelle_instance {
  EngineSlot engine;                 // the plug-in's state
  SoundFeed sound;                   // what the draws analyse
  winampVisModule module{};          // the module record Render reads
  bool started = false;              // the first draw (Init) is done
  int width = 0, height = 0;         // the size of the last draw
  std::vector<uint32_t> queuedKeys;  // keys pressed before the first draw
  glStream::Section pending;         // GL calls made since the last draw (keys)
  glStream::Section drawn;           // the last draw's calls, its room kept for the next
  std::vector<std::unique_ptr<glStream::Section>> pieces;  // a streamed draw's calls, their room kept
  glStream::StateShadow shadow;      // the GL state the draws so far left behind
  libraryPlatform::Offscreen* offscreen = nullptr;  // made at the first offscreen draw
  libraryPlatform::CallerGl* callerGl = nullptr;    // made at the first draw into the caller's context
  corvelle_gl_loader glLoader = nullptr;  // the host's, or null: the system's GL library
  void* glLoaderContext = nullptr;
  uint32_t glLoaderSerial = 0;            // counts corvelle_set_gl_loader calls
  pacing::Clock clock;                    // how draws step the engine
  std::vector<double> skipped;            // a paced draw's steps before its last: recorded, not drawn
  uint64_t steps = 0;                     // engine steps (Render calls) so far
  int32_t colours = CORVELLE_COLOURS_EARTH;  // the colour key last pressed, as corvelle_colours
  bool toldOffscreen = false, toldCaller = false;  // the log's line on each way of drawing given
};

// Where a draw goes.
struct DrawTarget {
  uint8_t* rgba = nullptr;  // offscreen: the caller's buffer; null: the caller's GL context
  size_t stride = 0;        // bytes from row to row
  bool rectangle = false;   // the caller's context: into the rectangle at (x, y), never straight
  int x = 0, y = 0;         // the rectangle's lower left corner in the caller's framebuffer
  bool keep = false;        // the caller's context: the library's framebuffer kept after the draw
};

namespace libraryPlatform {

// One key of the key table on a started instance, its GL calls recorded
// into instance->pending. The engine is bound. Sets *quit for Escape.
corvelle_status pressKey(corvelle_instance* instance, uint32_t key, bool* quit);

// One frame (and first the start-up) for `seconds` at width x height, into
// the target; the engine is bound and the arguments are checked.
corvelle_status draw(corvelle_instance* instance, double seconds, int width, int height, const DrawTarget& target);

// Shows the last frame again into the target, when the platform still has
// it at that size for that kind of draw (the engine bound, the arguments
// checked): true with the draw's status in *status; false when it has not
// (nothing done).
bool showAgain(corvelle_instance* instance, int width, int height, const DrawTarget& target, corvelle_status* status);

// corvelle_release_gl: the GL objects kept in the caller's context deleted
// (with a context current) or forgotten.
corvelle_status releaseGl(corvelle_instance* instance);

// Frees the instance's platform resources (its offscreen context; the
// objects in the caller's context are only forgotten).
void release(corvelle_instance* instance);

}  // namespace libraryPlatform
