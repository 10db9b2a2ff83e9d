// The DLL as the player sees it: the export, the header and the module.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/win32/player.h"

TEST(PluginRecords, HeaderAndModuleAsThePlayerFindsThem) {
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.load());
  auto get = reinterpret_cast<winampVisHeader* (*)()>(GetProcAddress(plugin.library, "winampVisGetHeader"));
  EXPECT_EQ(get(), plugin.header) << "the same header at every call";
  EXPECT_EQ(plugin.header->version, 0x101);
  EXPECT_STREQ(plugin.header->description, "CorvelleGL");

  winampVisModule* module = plugin.header->getModule(0);
  EXPECT_EQ(plugin.header->getModule(0), module);
  // Index 0 is the only module. A player lists modules by raising the index until it gets null, so
  // a non-null answer at 1 would make it go on.
  EXPECT_EQ(plugin.header->getModule(1), nullptr);
  EXPECT_EQ(plugin.header->getModule(-1), nullptr);

  EXPECT_STREQ(module->description, "Corvelle Landscape");
  EXPECT_EQ(module->latencyMs, 25);
  EXPECT_EQ(module->delayMs, 25);
  EXPECT_EQ(module->spectrumNch, 2);
  EXPECT_EQ(module->waveformNch, 2);
  // The player fills in its window, sample rate and channel count before Init, so they are still
  // zero straight after loading.
  EXPECT_EQ(module->hwndParent, nullptr);
  EXPECT_EQ(module->sRate, 0);
  EXPECT_EQ(module->nCh, 0);
  EXPECT_EQ(module->userData, nullptr);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 576; ++i) {
      ASSERT_EQ(module->spectrumData[c][i], 0);
      ASSERT_EQ(module->waveformData[c][i], 0);
    }
  EXPECT_NE(module->Config, nullptr);
  EXPECT_NE(module->Init, nullptr);
  EXPECT_NE(module->Render, nullptr);
  EXPECT_NE(module->Quit, nullptr);

  // The raw layout the player relies on.
  const unsigned char* base = reinterpret_cast<const unsigned char*>(module);
  // Nine 4-byte fields come first: 9 * 4 = 36. Each data array takes 2 * 576 = 1152 bytes, giving
  // 1188 and 2340, and five 4-byte pointers end the record at 2360. These numbers hold only with
  // 32-bit pointers.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&module->spectrumData) - base, 36);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&module->waveformData) - base, 1188);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&module->Config) - base, 2340);
  EXPECT_EQ(sizeof(winampVisModule), 2360u);
}

TEST(PluginRecords, ModuleAddressIsNotAnExportOfItsOwn) {
  LoadedPlugin plugin;
  ASSERT_TRUE(plugin.load());
  EXPECT_EQ(GetProcAddress(plugin.library, "getModule"), nullptr);
  // This is the 32-bit cdecl decorated spelling; the export must carry the plain name, which the
  // player looks up.
  EXPECT_EQ(GetProcAddress(plugin.library, "_winampVisGetHeader"), nullptr);
  EXPECT_EQ(GetProcAddress(plugin.library, "Init"), nullptr);
}
