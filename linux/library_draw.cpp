// library_draw.cpp: the library's keys and draws on Linux: the engine's GL
// calls recorded (linux/recorder), the state they leave kept condensed,
// and each frame replayed on real GL after that state: in the library's own
// offscreen context, or in the caller's with its state kept around it.
#include <cstring>
#include <string>

#include "library/errors.h"
#include "library/library_instance.h"
#include "linux/library_gl.h"
#include "linux/library_offscreen.h"
#include "linux/offline_plugin.h"
#include "linux/recorder.h"

using libraryErrors::fail;

namespace libraryPlatform {

namespace {

// Frames are presented by the caller (or read back): nothing to swap.
void presentNothing() {}

// The recorder pointed at one section for the length of a scope, from a
// clean start (the recorder is the calling thread's own).
class Recording {
 public:
  explicit Recording(glStream::Section* into) {
    recorder::reset();
    recorder::recordInto(into);
  }
  ~Recording() { recorder::recordInto(nullptr); }
  void into(glStream::Section* section) { recorder::recordInto(section); }
  // Ends the recording; false (with the reason) when GL would refuse a call.
  bool end(const char* what) {
    recorder::recordInto(nullptr);
    if (recorder::endSection()) return true;
    fail(CORVELLE_ERROR_GL, "%s makes a GL call that GL would refuse (%s)", what, recorder::error().c_str());
    return false;
  }
};

// The engine's part of a draw: the start-up on the first, the size message
// on a new size, then the frame, recorded; the shadow takes the state.
// Returns the frame's calls and the state it starts from.
bool recordFrame(corvelle_instance* instance, double seconds, int width, int height, glStream::Section* before,
                 glStream::Section* frame) {
  glStream::Section setup;
  Recording recording(&setup);
  if (!instance->started) {
    offlinePlugin::startLoaded(width, height);
    instance->started = true;
    recording.into(&instance->pending);
    for (uint32_t key : instance->queuedKeys) offlinePlugin::pressKey(key);
    instance->queuedKeys.clear();
  } else {
    recording.into(&instance->pending);
    if (width != instance->width || height != instance->height)
      pluginDriver::windowSized(static_cast<uint32_t>(width) | (static_cast<uint32_t>(height) << 16));
  }
  instance->width = width;
  instance->height = height;
  VisData vis;
  instance->sound.visAt(seconds, &vis);
  copyToModule(vis, &instance->module);
  instance->module.sRate = instance->sound.rate();
  instance->module.nCh = instance->sound.channels();
  offlinePlugin::render(&instance->module, presentNothing);
  *frame = std::move(instance->pending);
  instance->pending = glStream::Section();
  if (!recording.end("the frame")) return false;
  instance->shadow.take(setup);
  *before = instance->shadow.condensed();
  instance->shadow.take(*frame);
  return true;
}

// The frame on `gl`'s current context: the start state, the state before
// the frame, the frame; false when GL raised an error.
bool replayFrame(const libraryGl::Functions& gl, const glStream::Section& before, const glStream::Section& frame) {
  libraryGl::startState(gl);
  libraryGl::takeErrors(gl);  // capabilities this context does not know are no fault of the frame
  glStream::replay(gl.table, before);
  glStream::replay(gl.table, frame);
  return libraryGl::takeErrors(gl);
}

// A frame into the caller's current context, its state kept.
corvelle_status drawInCaller(corvelle_instance* instance, double seconds, int width, int height) {
  std::string why;
  const libraryGl::Functions* gl = libraryGl::systemGl(&why);
  if (gl == nullptr) return fail(CORVELLE_ERROR_NO_GL, "%s", why.c_str());
  if (!libraryGl::contextCurrent(*gl))
    return fail(CORVELLE_ERROR_NO_GL, "no OpenGL context is current on the calling thread");
  libraryGl::takeErrors(*gl);
  libraryGl::CallerState saved;
  if (!saved.save(*gl)) return fail(CORVELLE_ERROR_GL, "the context's attribute stack is full");
  glStream::Section before, frame;
  if (!recordFrame(instance, seconds, width, height, &before, &frame)) {
    saved.restore();
    return CORVELLE_ERROR_GL;
  }
  const bool clean = replayFrame(*gl, before, frame);
  saved.restore();
  return clean ? CORVELLE_OK : fail(CORVELLE_ERROR_GL, "OpenGL raised an error while drawing the frame");
}

// A frame in the instance's own context, read into the caller's buffer.
corvelle_status drawOffscreen(corvelle_instance* instance, double seconds, int width, int height,
                              const DrawTarget& target) {
  std::string why;
  if (instance->offscreen == nullptr) {
    instance->offscreen = new (std::nothrow) Offscreen();
    if (instance->offscreen == nullptr) return fail(CORVELLE_ERROR_NO_MEMORY, "no memory for the offscreen context");
  }
  OffscreenBinding binding;
  if (!binding.bind(instance->offscreen, width, height, &why)) return fail(CORVELLE_ERROR_NO_GL, "%s", why.c_str());
  const libraryGl::Functions* gl = libraryGl::eglGl(&why);
  if (gl == nullptr) return fail(CORVELLE_ERROR_NO_GL, "%s", why.c_str());
  glStream::Section before, frame;
  if (!recordFrame(instance, seconds, width, height, &before, &frame)) return CORVELLE_ERROR_GL;
  if (!replayFrame(*gl, before, frame))
    return fail(CORVELLE_ERROR_GL, "OpenGL raised an error while drawing the frame");
  if (!binding.read(*gl, target.rgba, target.stride, &why)) return fail(CORVELLE_ERROR_NO_MEMORY, "%s", why.c_str());
  return libraryGl::takeErrors(*gl) ? CORVELLE_OK
                                    : fail(CORVELLE_ERROR_GL, "OpenGL raised an error reading the frame");
}

}  // namespace

corvelle_status pressKey(corvelle_instance* instance, uint32_t key, bool* quit) {
  Recording recording(&instance->pending);
  *quit = offlinePlugin::pressKey(key) == offlinePlugin::KeyResult::Quit;
  return recording.end("the key") ? CORVELLE_OK : CORVELLE_ERROR_GL;
}

corvelle_status draw(corvelle_instance* instance, double seconds, int width, int height, const DrawTarget& target) {
  return target.rgba != nullptr ? drawOffscreen(instance, seconds, width, height, target)
                                : drawInCaller(instance, seconds, width, height);
}

void release(corvelle_instance* instance) {
  if (instance->started) pluginDriver::quit();  // the histories released
  if (instance->offscreen == nullptr) return;
  {
    // The framebuffer is deleted in the instance's own context, never the caller's.
    OffscreenBinding binding;
    std::string why;
    Offscreen* offscreen = instance->offscreen;
    if (offscreen->eglContext != nullptr && binding.bind(offscreen, offscreen->width, offscreen->height, &why))
      offscreen->context.close();
  }
  delete instance->offscreen;
  instance->offscreen = nullptr;
}

}  // namespace libraryPlatform
