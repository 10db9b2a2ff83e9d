// palette.h: the logical palette for a palette-based pixel format, as plain
// arithmetic over the format's channel description. No platform calls.
#pragma once

#include <cstdint>

// The channel description of the pixel format that is really set.
struct PaletteFormat {
  uint8_t colorBits;   // bits per pixel (cColorBits)
  uint8_t redBits;     // width of the red field (cRedBits)
  uint8_t redShift;    // position of the red field (cRedShift)
  uint8_t greenBits;   // width of the green field
  uint8_t greenShift;  // position of the green field
  uint8_t blueBits;    // width of the blue field
  uint8_t blueShift;   // position of the blue field
};

// One palette entry, laid out as the platform's PALETTEENTRY.
struct PaletteColour {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t flags;  // always 0
};

// Entries the palette holds: 2 to the power of colorBits; 0 when that count
// does not fit the palette's 16-bit entry count (no palette is made then).
uint32_t paletteEntryCount(const PaletteFormat& format);

// One channel of entry `index`: its bit field spread evenly over 0..255.
// A channel of 0 bits gives 0.
uint8_t paletteChannel(uint32_t index, uint8_t bits, uint8_t shift);

// Fills `count` entries (paletteEntryCount of the format) in index order.
void fillPalette(const PaletteFormat& format, PaletteColour* entries, uint32_t count);
