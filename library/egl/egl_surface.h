// egl_surface.h: headless OpenGL for the native renderer: EGL on Mesa's
// surfaceless platform (no X server, no window), a desktop OpenGL
// compatibility context per worker thread, and an offscreen framebuffer of
// the frame size with the plug-in's depth format (16 bits).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/gl_stream.h"

namespace eglSurface {

// Calls between two glFlush in a frame's replay (glStream::FlushingReplay):
// llvmpipe rasterizes a frame's first part while the rest is replayed.
constexpr size_t kCallsPerFlush = 8192;

// Opens the EGL display once for the process; false with a one-line reason
// that names what is missing, and in a child forked after it was opened
// (Mesa's threads are not in the child). Call before any Context.
bool openDisplay(std::string* error);
// False, with the reason, in a child forked after the display was opened.
bool notForked(std::string* error);
// Closes the display after every Context is gone.
void closeDisplay();
// What the display runs on, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
std::string rendererName();

// One context with its framebuffer, current on the thread that made it.
class Context {
 public:
  Context() = default;
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Makes the context and a width x height framebuffer, and makes them
  // current on the calling thread; false with a one-line reason.
  bool open(int width, int height, std::string* error);
  // The entry points of the call list, from this context's GL.
  const glStream::Table& gl() const { return table_; }
  // This context's glFlush.
  void(GLAPIENTRY* flush() const)() { return flush_; }
  // Reads the finished frame as RGB rows, top row first (width x height x 3).
  void readRgb(unsigned char* out);
  void close();

 private:
  void* context_ = nullptr;  // EGLContext
  int width_ = 0, height_ = 0;
  unsigned framebuffer_ = 0, colour_ = 0, depth_ = 0;
  glStream::Table table_;
  void(GLAPIENTRY* flush_)() = nullptr;
  unsigned char* rgba_ = nullptr;  // glReadPixels target, bottom row first
};

}  // namespace eglSurface
