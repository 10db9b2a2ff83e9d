// palette.cpp: the logical palette's entries from the pixel format's channels.
#include "engine/palette.h"

// 2^colorBits entries, as long as the count fits 16 bits.
uint32_t paletteEntryCount(const PaletteFormat& format) {
  if (format.colorBits > 15) return 0;
  return 1u << format.colorBits;
}

// ((index >> shift) & mask) * 255 / mask, on integers, truncating; the mask is
// 2^bits - 1. With 0 bits the mask would be 0: that channel is 0.
uint8_t paletteChannel(uint32_t index, uint8_t bits, uint8_t shift) {
  if (bits == 0) return 0;
  const uint64_t width = bits > 32 ? 32 : bits;
  const uint64_t mask = (uint64_t{1} << width) - 1;
  const uint64_t field = shift >= 32 ? 0 : (uint64_t{index} >> shift) & mask;
  return static_cast<uint8_t>(field * 255 / mask);
}

// Entry i gets the red, green and blue fields of i, flags 0.
void fillPalette(const PaletteFormat& format, PaletteColour* entries, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    entries[i].red = paletteChannel(i, format.redBits, format.redShift);
    entries[i].green = paletteChannel(i, format.greenBits, format.greenShift);
    entries[i].blue = paletteChannel(i, format.blueBits, format.blueShift);
    entries[i].flags = 0;
  }
}
