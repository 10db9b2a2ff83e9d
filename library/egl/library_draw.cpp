// library_draw.cpp: the library's draws on Linux: each frame the engine
// records (library/library_record) replayed on real GL after the state it
// starts from: on the instance's drawing thread in its own offscreen
// context while it is recorded, or in the caller's context afterwards with
// the caller's state kept around it, into a framebuffer of the library's
// there that is copied into the caller's rectangle.
#include <new>
#include <string>

#include "library/egl/caller_gl.h"
#include "library/errors.h"
#include "library/library_instance.h"
#include "library/egl/egl_surface.h"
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

// The instance's GL for the caller's current context, checked; null with the error set.
const libraryGl::Functions* callerFunctions(corvelle_instance* instance, corvelle_status* status) {
  if (instance->callerGl == nullptr) instance->callerGl = new (std::nothrow) CallerGl();
  if (instance->callerGl == nullptr) {
    *status = fail(CORVELLE_ERROR_NO_MEMORY, "no memory for the draws into the caller's context");
    return nullptr;
  }
  std::string why;
  const libraryGl::Functions* gl =
      instance->callerGl->functions(instance->glLoader, instance->glLoaderContext, instance->glLoaderSerial, &why);
  if (gl == nullptr) {
    *status = fail(CORVELLE_ERROR_NO_GL, "%s", why.c_str());
    return nullptr;
  }
  if (!libraryGl::contextCurrent(*gl)) {
    *status = fail(CORVELLE_ERROR_NO_GL, "no OpenGL context is current on the calling thread");
    return nullptr;
  }
  return gl;
}

// The log's line on the way the instance draws into the caller's context, once.
void tellCaller(corvelle_instance* instance, const libraryGl::Functions& gl, bool framebuffer) {
  if (instance->toldCaller) return;
  instance->toldCaller = true;
  const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
  const char* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
  libraryErrors::info("drawing into the caller's OpenGL %s on %s (%s), %s", version ? version : "?",
                      renderer ? renderer : "?", instance->glLoader ? "the host's GL loader" : "the system's GL",
                      framebuffer ? "through a framebuffer of the library's own"
                                  : "straight into its framebuffer (it has no framebuffer objects)");
}

// A frame into the caller's current context, its state kept: through the
// library's framebuffer where the context has framebuffer objects, else
// straight into the caller's (1.0's way; never for a rectangle).
corvelle_status drawInCaller(corvelle_instance* instance, double seconds, int width, int height,
                             const DrawTarget& target) {
  corvelle_status status = CORVELLE_OK;
  const libraryGl::Functions* gl = callerFunctions(instance, &status);
  if (gl == nullptr) return status;
  const bool framebuffer = libraryGl::hasFramebuffers(*gl);
  if (!framebuffer && target.rectangle)
    return fail(CORVELLE_ERROR_NO_GL,
                "the caller's OpenGL context has no framebuffer objects (OpenGL 3.0 or GL_ARB_framebuffer_object)");
  tellCaller(instance, *gl, framebuffer);
  libraryGl::takeErrors(*gl);
  libraryGl::CallerState saved;
  if (!saved.save(*gl)) return fail(CORVELLE_ERROR_GL, "the context's attribute stack is full");
  CallerGl& own = *instance->callerGl;
  const bool keep = target.keep || own.kept();  // a framebuffer kept before stays kept
  std::string why;
  if (framebuffer && !own.bind(*gl, width, height, &why)) {
    saved.restore();
    libraryGl::takeErrors(*gl);
    return fail(CORVELLE_ERROR_GL, "%s", why.c_str());
  }
  glStream::Section before;
  glStream::Section& frame = instance->drawn;
  if (!libraryRecord::recordFrame(instance, seconds, width, height, &before, &frame)) {
    saved.restore();
    own.picture = CallerGl::kNoPicture;
    return CORVELLE_ERROR_GL;
  }
  bool clean = replayFrame(*gl, before, frame);
  if (framebuffer) {
    own.copy(*gl, saved.drawFramebuffer(), target.x, target.y);
    clean = libraryGl::takeErrors(*gl) && clean;
  }
  saved.restore();
  own.picture = clean ? instance->steps : CallerGl::kNoPicture;
  if (framebuffer && !keep) own.drop(*gl);
  return clean ? CORVELLE_OK : fail(CORVELLE_ERROR_GL, "OpenGL raised an error while drawing the frame");
}

// The last frame copied again from the library's framebuffer, when it
// holds it at this size; false when not.
bool copyAgain(corvelle_instance* instance, int width, int height, const DrawTarget& target,
               corvelle_status* status) {
  CallerGl* own = instance->callerGl;
  if (own == nullptr || !own->hasSize(width, height) || own->picture != instance->steps) return false;
  const libraryGl::Functions* gl = callerFunctions(instance, status);
  if (gl == nullptr) return true;
  libraryGl::takeErrors(*gl);
  libraryGl::CallerState saved;
  if (!saved.save(*gl)) {
    *status = fail(CORVELLE_ERROR_GL, "the context's attribute stack is full");
    return true;
  }
  own->copyAgain(*gl, saved.drawFramebuffer(), target.x, target.y);
  const bool clean = libraryGl::takeErrors(*gl);
  saved.restore();
  *status = clean ? CORVELLE_OK : fail(CORVELLE_ERROR_GL, "OpenGL raised an error copying the frame");
  return true;
}

// The instance's offscreen part, made at its first draw (anew in a forked child).
Offscreen* offscreenOf(corvelle_instance* instance) {
  // A forked child inherits the object but not its thread: it starts one of
  // its own, and leaves the parent's (its locks may be held) untouched.
  if (instance->offscreen != nullptr && !instance->offscreen->inThisProcess()) instance->offscreen = nullptr;
  if (instance->offscreen == nullptr) instance->offscreen = new (std::nothrow) Offscreen();
  return instance->offscreen;
}

// A frame on the instance's drawing thread, replayed there while this
// thread records it, read into the caller's buffer.
corvelle_status drawOffscreen(corvelle_instance* instance, double seconds, int width, int height,
                              const DrawTarget& target) {
  std::string why;
  Offscreen* offscreen = offscreenOf(instance);
  if (offscreen == nullptr) return fail(CORVELLE_ERROR_NO_MEMORY, "no memory for the offscreen context");
  const corvelle_status opened = offscreen->open(width, height, &why);
  if (opened != CORVELLE_OK) return fail(opened, "%s", why.c_str());
  if (!instance->toldOffscreen) {
    instance->toldOffscreen = true;
    libraryErrors::info("drawing offscreen in an EGL context of the library's own, on a thread of its own");
  }
  offscreen->picture = Offscreen::kNoPicture;
  if (!libraryRecord::streamFrame(instance, seconds, width, height, offscreen)) {
    offscreen->drop();
    return CORVELLE_ERROR_GL;
  }
  const corvelle_status read = offscreen->finish(target.rgba, target.stride, &why);
  if (read == CORVELLE_OK) offscreen->picture = instance->steps;
  return read == CORVELLE_OK ? CORVELLE_OK : fail(read, "%s", why.c_str());
}

// The last frame read again from the offscreen framebuffer, when it holds it
// at this size; false when not.
bool readAgain(corvelle_instance* instance, int width, int height, const DrawTarget& target,
               corvelle_status* status) {
  Offscreen* offscreen = instance->offscreen;
  if (offscreen == nullptr || !offscreen->inThisProcess() || offscreen->picture != instance->steps ||
      !offscreen->hasSize(width, height))
    return false;
  std::string why;
  const corvelle_status read = offscreen->finish(target.rgba, target.stride, &why);
  *status = read == CORVELLE_OK ? CORVELLE_OK : fail(read, "%s", why.c_str());
  return true;
}

}  // namespace

corvelle_status draw(corvelle_instance* instance, double seconds, int width, int height, const DrawTarget& target) {
  return target.rgba != nullptr ? drawOffscreen(instance, seconds, width, height, target)
                                : drawInCaller(instance, seconds, width, height, target);
}

bool showAgain(corvelle_instance* instance, int width, int height, const DrawTarget& target,
               corvelle_status* status) {
  if (!instance->started) return false;
  return target.rgba != nullptr ? readAgain(instance, width, height, target, status)
                                : target.keep && copyAgain(instance, width, height, target, status);
}

corvelle_status releaseGl(corvelle_instance* instance) {
  CallerGl* own = instance->callerGl;
  if (own == nullptr || !own->kept()) return libraryErrors::ok();
  std::string why;
  const libraryGl::Functions* gl =
      own->functions(instance->glLoader, instance->glLoaderContext, instance->glLoaderSerial, &why);
  if (gl != nullptr && libraryGl::contextCurrent(*gl)) {
    own->drop(*gl);
    libraryGl::takeErrors(*gl);
  } else {
    own->forget();
  }
  return libraryErrors::ok();
}

void release(corvelle_instance* instance) {
  libraryRecord::stop(instance);
  if (instance->offscreen != nullptr && instance->offscreen->inThisProcess())
    delete instance->offscreen;  // its thread closes the context it drew in
  instance->offscreen = nullptr;
  delete instance->callerGl;  // its objects in the caller's context go with that context
  instance->callerGl = nullptr;
}

}  // namespace libraryPlatform
