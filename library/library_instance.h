// library_instance.h: what one instance of the C API holds, and the calls
// its platform part makes (library/egl/library_*.cpp: the recorder, the GL
// entry points, the offscreen context). Portable.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "corvelle/corvelle.h"
#include "library/engine_slot.h"
#include "library/sound_feed.h"
#include "engine/vis_module.h"
#include "engine/gl_shadow.h"
#include "engine/gl_stream.h"

namespace libraryPlatform {
class Offscreen;  // the instance's drawing thread, its EGL context and framebuffer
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
  void (*afterStart)(corvelle_instance*) = nullptr;  // run right after the first draw's start-up
};

// Where a draw goes.
struct DrawTarget {
  uint8_t* rgba = nullptr;  // offscreen: the caller's buffer; null: the caller's GL context
  size_t stride = 0;        // bytes from row to row
};

namespace libraryPlatform {

// One key of the key table on a started instance, its GL calls recorded
// into instance->pending. The engine is bound. Sets *quit for Escape.
corvelle_status pressKey(corvelle_instance* instance, uint32_t key, bool* quit);

// One frame (and first the start-up) for `seconds` at width x height, into
// the target; the engine is bound and the arguments are checked.
corvelle_status draw(corvelle_instance* instance, double seconds, int width, int height, const DrawTarget& target);

// Frees the instance's platform resources (its offscreen context).
void release(corvelle_instance* instance);

}  // namespace libraryPlatform
