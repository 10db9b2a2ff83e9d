// read_back.h: a frame read back from GL, whose rows run from the bottom,
// laid out as the library hands frames out: rows from the top, alpha 255.
// Shared by every platform part's offscreen draw. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace readBack {

// Copies the RGBA frame `bottomUp` (width x height, rows packed, the last
// row first) into `rgba`, rows `stride` bytes apart from the top, alpha 255.
void flipRows(const uint8_t* bottomUp, int width, int height, uint8_t* rgba, size_t stride);

// Reads a width x height frame with `readPixels(buffer)` (RGBA, packed
// rows, as glReadPixels with a pack alignment of 1 gives them) into `rgba`
// as flipRows lays it out. `scratch` is the caller's to keep between
// frames, so a frame costs no allocation; false when there is no memory
// to read it.
template <typename ReadPixels>
bool readFrame(int width, int height, uint8_t* rgba, size_t stride, std::vector<uint8_t>* scratch,
               ReadPixels readPixels) {
  try {
    scratch->resize(static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return false;
  }
  readPixels(scratch->data());
  flipRows(scratch->data(), width, height, rgba, stride);
  return true;
}

}  // namespace readBack
