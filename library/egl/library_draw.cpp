// library_draw.cpp: the library's draws on Linux: each frame the engine
// records (library/library_record) replayed on real GL after the state it
// starts from: on the instance's drawing thread in its own offscreen
// context while it is recorded, or in the caller's context afterwards with
// the caller's state kept around it.
#include <new>
#include <string>

#include "library/errors.h"
#include "library/library_instance.h"
#include "library/egl/library_gl.h"
#include "library/egl/library_offscreen.h"
#include "library/library_record.h"

using libraryErrors::fail;

namespace libraryPlatform {

namespace {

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
  glStream::Section before;
  glStream::Section& frame = instance->drawn;
  if (!libraryRecord::recordFrame(instance, seconds, width, height, &before, &frame)) {
    saved.restore();
    return CORVELLE_ERROR_GL;
  }
  const bool clean = replayFrame(*gl, before, frame);
  saved.restore();
  return clean ? CORVELLE_OK : fail(CORVELLE_ERROR_GL, "OpenGL raised an error while drawing the frame");
}

// A frame on the instance's drawing thread, replayed there while this
// thread records it, read into the caller's buffer.
corvelle_status drawOffscreen(corvelle_instance* instance, double seconds, int width, int height,
                              const DrawTarget& target) {
  std::string why;
  // A forked child inherits the object but not its thread: it starts one of
  // its own, and leaves the parent's (its locks may be held) untouched.
  if (instance->offscreen != nullptr && !instance->offscreen->inThisProcess()) instance->offscreen = nullptr;
  if (instance->offscreen == nullptr) {
    instance->offscreen = new (std::nothrow) Offscreen();
    if (instance->offscreen == nullptr) return fail(CORVELLE_ERROR_NO_MEMORY, "no memory for the offscreen context");
  }
  Offscreen* offscreen = instance->offscreen;
  const corvelle_status opened = offscreen->open(width, height, &why);
  if (opened != CORVELLE_OK) return fail(opened, "%s", why.c_str());
  if (!libraryRecord::streamFrame(instance, seconds, width, height, offscreen)) {
    offscreen->drop();
    return CORVELLE_ERROR_GL;
  }
  const corvelle_status read = offscreen->finish(target.rgba, target.stride, &why);
  return read == CORVELLE_OK ? CORVELLE_OK : fail(read, "%s", why.c_str());
}

}  // namespace

corvelle_status draw(corvelle_instance* instance, double seconds, int width, int height, const DrawTarget& target) {
  return target.rgba != nullptr ? drawOffscreen(instance, seconds, width, height, target)
                                : drawInCaller(instance, seconds, width, height);
}

void release(corvelle_instance* instance) {
  libraryRecord::stop(instance);
  if (instance->offscreen != nullptr && instance->offscreen->inThisProcess())
    delete instance->offscreen;  // its thread closes the context it drew in
  instance->offscreen = nullptr;
}

}  // namespace libraryPlatform
