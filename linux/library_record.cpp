// library_record.cpp: the engine's calls recorded for a draw or a key, for
// every platform part of the library. Portable.
#include "linux/library_record.h"

#include "library/errors.h"
#include "linux/offline_plugin.h"
#include "library/recorder.h"

using libraryErrors::fail;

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

}  // namespace

namespace libraryRecord {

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

void stop(corvelle_instance* instance) {
  if (instance->started) pluginDriver::quit();  // the histories released
}

}  // namespace libraryRecord

namespace libraryPlatform {

corvelle_status pressKey(corvelle_instance* instance, uint32_t key, bool* quit) {
  Recording recording(&instance->pending);
  *quit = offlinePlugin::pressKey(key) == offlinePlugin::KeyResult::Quit;
  return recording.end("the key") ? CORVELLE_OK : CORVELLE_ERROR_GL;
}

}  // namespace libraryPlatform
