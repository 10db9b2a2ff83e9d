// The logical palette's entries for a palette pixel format.
#include <gtest/gtest.h>

#include <vector>

#include "engine/palette.h"

namespace {

std::vector<PaletteColour> paletteOf(const PaletteFormat& format) {
  std::vector<PaletteColour> entries(paletteEntryCount(format));
  fillPalette(format, entries.data(), static_cast<uint32_t>(entries.size()));
  return entries;
}

}  // namespace

TEST(Palette, EightBitThreeThreeTwoFormat) {
  const PaletteFormat format = {8, 3, 0, 3, 3, 2, 6};
  std::vector<PaletteColour> entries = paletteOf(format);
  ASSERT_EQ(entries.size(), 256u);
  struct Expected {
    int index, red, green, blue;
  };
  const Expected table[] = {{0, 0, 0, 0},   {5, 182, 0, 0},   {56, 0, 255, 0},  {192, 0, 0, 255},
                            {255, 255, 255, 255}, {7, 255, 0, 0}, {8, 0, 36, 0}, {64, 0, 0, 85},
                            {1, 36, 0, 0},  {128, 0, 0, 170}};
  for (const Expected& e : table) {
    EXPECT_EQ(entries[e.index].red, e.red) << e.index;
    EXPECT_EQ(entries[e.index].green, e.green) << e.index;
    EXPECT_EQ(entries[e.index].blue, e.blue) << e.index;
  }
  for (const PaletteColour& entry : entries) EXPECT_EQ(entry.flags, 0);
  // Every field value of the 3-bit red channel, spread evenly and truncated.
  const int reds[8] = {0, 36, 72, 109, 145, 182, 218, 255};
  for (int value = 0; value < 8; ++value) EXPECT_EQ(entries[value].red, reds[value]);
}

TEST(Palette, ChannelWithoutBitsIsZeroInsteadOfDividingByZero) {
  const PaletteFormat format = {4, 2, 0, 0, 2, 2, 2};  // no green bits at all
  std::vector<PaletteColour> entries = paletteOf(format);
  ASSERT_EQ(entries.size(), 16u);
  for (const PaletteColour& entry : entries) EXPECT_EQ(entry.green, 0);
  EXPECT_EQ(entries[3].red, 255);
  EXPECT_EQ(entries[15].blue, 255);
  EXPECT_EQ(entries[4].blue, 85);
  EXPECT_EQ(paletteChannel(0xFFFF, 0, 0), 0);
}

TEST(Palette, EntryCountFitsTheSixteenBitCount) {
  EXPECT_EQ(paletteEntryCount({8, 3, 0, 3, 3, 2, 6}), 256u);
  EXPECT_EQ(paletteEntryCount({4, 1, 0, 2, 1, 1, 3}), 16u);
  EXPECT_EQ(paletteEntryCount({15, 5, 0, 5, 5, 5, 10}), 32768u);
  // 2^16 entries and more would not fit the palette's count: no palette.
  EXPECT_EQ(paletteEntryCount({16, 5, 0, 6, 5, 5, 11}), 0u);
  EXPECT_EQ(paletteEntryCount({32, 8, 16, 8, 8, 8, 0}), 0u);
}

TEST(Palette, WideFieldsAndFarShiftsStayInRange) {
  EXPECT_EQ(paletteChannel(0xFF, 8, 0), 255);
  EXPECT_EQ(paletteChannel(0x80, 8, 0), 128);
  EXPECT_EQ(paletteChannel(0x7FFF, 40, 0), 0);  // field 0x7FFF of a 32-bit mask
  EXPECT_EQ(paletteChannel(0x7FFF, 3, 200), 0);  // shifted out entirely
}
