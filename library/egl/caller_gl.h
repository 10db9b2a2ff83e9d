// caller_gl.h: an instance's draws into the caller's context: the GL entry
// points they use (the system's library, or the host's loader) and the
// framebuffer of the library's own there, which each frame is drawn into
// (the offscreen draws' format: 8-bit RGBA, 16-bit depth) and copied from
// into the caller's rectangle with alpha 255.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "library/egl/library_gl.h"

namespace libraryPlatform {

class CallerGl {
 public:
  // The entry points for this draw: the loader's (looked up again after a
  // corvelle_set_gl_loader, `serial` its count) or the system's; null with
  // the reason.
  const libraryGl::Functions* functions(libraryGl::Loader loader, void* context, uint32_t serial,
                                        std::string* error);

  // Binds the library's framebuffer of width x height for drawing (made,
  // or made anew for another size); false with the reason when GL cannot
  // make it. The caller's state is saved around it.
  bool bind(const libraryGl::Functions& gl, int width, int height, std::string* error);
  // The frame's alpha set to 255 (its colours untouched), then the frame
  // copied into the caller's draw framebuffer `into` at (x, y).
  void copy(const libraryGl::Functions& gl, GLuint into, int x, int y);
  // The frame copied again (the last one drawn is still in the framebuffer).
  void copyAgain(const libraryGl::Functions& gl, GLuint into, int x, int y) { blit(gl, into, x, y); }
  // Deletes the framebuffer in the current context.
  void drop(const libraryGl::Functions& gl);
  // Forgets it (its context is gone or is not current).
  void forget() { framebuffer_ = colour_ = depth_ = 0, width_ = height_ = 0, picture = kNoPicture; }
  bool kept() const { return framebuffer_ != 0; }
  bool hasSize(int width, int height) const { return kept() && width_ == width && height_ == height; }

  static constexpr uint64_t kNoPicture = ~uint64_t{0};
  uint64_t picture = kNoPicture;  // the step whose frame the framebuffer holds

 private:
  void blit(const libraryGl::Functions& gl, GLuint into, int x, int y);

  std::unique_ptr<libraryGl::Functions> loaded_;  // the loader's entry points
  uint32_t loadedSerial_ = 0;
  bool loadedOk_ = false;
  std::string loadError_;
  GLuint framebuffer_ = 0, colour_ = 0, depth_ = 0;
  int width_ = 0, height_ = 0;
};

}  // namespace libraryPlatform
