// fuzz_input.h: what the fuzz targets share: the input read byte by byte, the
// settings file made from its front, the module and its channel count, and
// frame data spread from its bytes.
//
// Both targets' inputs begin alike, so one seed corpus serves both:
//   byte 0          length L of the settings file (0..255; more than 56 is a long file)
//   bytes 1..L      the settings file
//   next byte       nCh, as a signed byte
//   then commands, each target's own (a frame's data bytes are spread with spreadFrameBytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "engine/vis_module.h"
#include "engine/settings.h"

namespace fuzzInput {

// The input, read from the front.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // The next byte, or `fallback` past the end.
  uint8_t next(uint8_t fallback) { return at < size ? data[at++] : fallback; }
  bool done() const { return at >= size; }
  // Up to `count` of the bytes left.
  size_t clip(size_t count) const { return count > size - at ? size - at : count; }
};

// A fresh folder that stands for the Windows directory, set as such.
inline std::string makeWindowsDirectory() {
  char pattern[] = "/tmp/corvelle-fuzz-XXXXXX";
  std::string folder = mkdtemp(pattern);
  setSettingsFolder(folder.c_str());
  return folder;
}

// The settings file, as it may lie on a damaged disk: the next L bytes (L
// the next byte) become `folder`/Corvelle.ini; L = 0 leaves no file. Returns
// the bytes written.
inline std::string placeSettingsFile(Reader& in, const std::string& folder) {
  const size_t length = in.clip(in.next(0));
  std::string bytes(reinterpret_cast<const char*>(in.data + in.at), length);
  in.at += length;
  const std::string path = folder + "/Corvelle.ini";
  if (length > 0) {
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
  } else {
    std::remove(path.c_str());
  }
  return bytes;
}

// The module as a frame's data starts from: every byte 0, and nCh the next
// byte as a signed byte (2 past the end).
inline void startModule(Reader& in, winampVisModule& module) {
  std::memset(&module, 0, sizeof(module));
  module.nCh = static_cast<int8_t>(in.next(2));
}

// Spreads the next `count` bytes over the module's 2 x 2 x 576 data bytes,
// so every row and column is reached; the rest keep their values.
inline void spreadFrameBytes(Reader& in, size_t count, winampVisModule& module) {
  unsigned char* frameBytes = &module.spectrumData[0][0];
  const size_t frameSize = sizeof(module.spectrumData) + sizeof(module.waveformData);
  count = in.clip(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t target = (i * 2654435761u + in.data[in.at + i]) % frameSize;
    frameBytes[target] = in.data[in.at + i];
  }
  in.at += count;
}

}  // namespace fuzzInput
