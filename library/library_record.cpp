// library_record.cpp: the engine's calls recorded for a draw or a key, for
// every platform part of the library. Portable.
#include "library/library_record.h"

#include <memory>
#include <utility>
#include <vector>

#include "library/errors.h"
#include "engine/offline_plugin.h"
#include "engine/recorder.h"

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

namespace {

// The start of a draw: Init on the first (its calls into *setup), then into
// pending the keys pressed before it, or the size message on a new size.
void startDraw(corvelle_instance* instance, int width, int height, Recording* recording) {
  if (!instance->started) {
    offlinePlugin::startLoaded(width, height);
    instance->started = true;
    recording->into(&instance->pending);
    for (uint32_t key : instance->queuedKeys) offlinePlugin::pressKey(key);
    instance->queuedKeys.clear();
  } else {
    recording->into(&instance->pending);
    if (width != instance->width || height != instance->height)
      pluginDriver::windowSized(static_cast<uint32_t>(width) | (static_cast<uint32_t>(height) << 16));
  }
  instance->width = width;
  instance->height = height;
}

// The frame itself: the sound at `seconds` analysed into the module, Render.
void renderFrame(corvelle_instance* instance, double seconds) {
  VisData vis;
  instance->sound.visAt(seconds, &vis);
  copyToModule(vis, &instance->module);
  instance->module.sRate = instance->sound.rate();
  instance->module.nCh = instance->sound.channels();
  offlinePlugin::render(&instance->module, presentNothing);
  ++instance->steps;
}

// The state a frame starts from: the shadow's, after the draw's set-up.
glStream::Section stateBefore(const corvelle_instance* instance, const glStream::Section& setup) {
  if (setup.ops.empty()) return instance->shadow.condensed();
  glStream::StateShadow withSetup = instance->shadow;
  withSetup.take(setup);
  return withSetup.condensed();
}

// A streamed frame's pieces: each full one goes to the stream and the next
// of the instance's sections takes the calls after it.
struct Pieces {
  corvelle_instance* instance;
  libraryRecord::FrameStream* stream;
  size_t used = 0;  // instance->pieces in this frame so far

  glStream::Section* next() {
    if (used == instance->pieces.size()) instance->pieces.push_back(std::make_unique<glStream::Section>());
    glStream::Section* piece = instance->pieces[used++].get();
    piece->clear();
    return piece;
  }
  static glStream::Section* full(glStream::Section* piece, void* context) {
    Pieces* self = static_cast<Pieces*>(context);
    if (!recorder::refused()) self->stream->piece(*piece);  // nothing after a refused call
    return self->next();
  }
};

}  // namespace

namespace libraryRecord {

namespace {

// One frame recorded: its calls into *frame, the state before it into *before.
bool recordOne(corvelle_instance* instance, double seconds, int width, int height, glStream::Section* before,
               glStream::Section* frame) {
  glStream::Section setup;
  Recording recording(&setup);
  startDraw(instance, width, height, &recording);
  renderFrame(instance, seconds);
  // The frame takes the calls; pending keeps *frame's room for the next ones.
  frame->clear();
  std::swap(*frame, instance->pending);
  if (!recording.end("the frame")) return false;
  *before = stateBefore(instance, setup);
  instance->shadow.take(setup);
  instance->shadow.take(*frame);
  return true;
}

// A paced draw's steps before the one it draws: recorded, their calls only
// taken into the shadow (each frame clears the whole picture, so the one
// drawn is the same as after drawing them all).
bool recordSkipped(corvelle_instance* instance, int width, int height) {
  std::vector<double> times;
  times.swap(instance->skipped);
  glStream::Section before, frame;
  for (double seconds : times)
    if (!recordOne(instance, seconds, width, height, &before, &frame)) return false;
  return true;
}

}  // namespace

bool recordFrame(corvelle_instance* instance, double seconds, int width, int height, glStream::Section* before,
                 glStream::Section* frame) {
  return recordSkipped(instance, width, height) && recordOne(instance, seconds, width, height, before, frame);
}

bool streamFrame(corvelle_instance* instance, double seconds, int width, int height, FrameStream* stream) {
  if (!recordSkipped(instance, width, height)) return false;
  glStream::Section setup;
  Recording recording(&setup);
  startDraw(instance, width, height, &recording);
  stream->begin(stateBefore(instance, setup));
  // The keys' and size message's calls are the first piece; pending is left empty for the next keys.
  Pieces pieces{instance, stream};
  glStream::Section* first = pieces.next();
  std::swap(*first, instance->pending);
  recording.into(first);
  recorder::splitEvery(kPieceCalls, &Pieces::full, &pieces);
  renderFrame(instance, seconds);
  recorder::splitEvery(0, nullptr, nullptr);
  if (!recording.end("the frame")) return false;
  glStream::Section* last = instance->pieces[pieces.used - 1].get();
  if (!last->ops.empty()) stream->piece(*last);
  instance->shadow.take(setup);
  for (size_t k = 0; k < pieces.used; ++k) instance->shadow.take(*instance->pieces[k]);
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
