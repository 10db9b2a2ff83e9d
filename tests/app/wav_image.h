// wav_image.h: WAV images made byte by byte for the WAV readers' tests, and
// the paths they write them to.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

// `name` in the test folder, unique to this process: suites that run side
// by side (the plain and the sanitized build) each write their own.
inline std::string testPath(const std::string& name) {
  return testing::TempDir() + "corvelle-" + std::to_string(getpid()) + "-" + name;
}

inline void put32(std::vector<unsigned char>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}
inline void put16(std::vector<unsigned char>& v, uint16_t x) {
  v.push_back(static_cast<unsigned char>(x));
  v.push_back(static_cast<unsigned char>(x >> 8));
}
inline void putTag(std::vector<unsigned char>& v, const char* tag) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>(tag[i]));
}

// A WAV image with the given format and data bytes; `extra` goes between the chunks.
inline std::vector<unsigned char> wavImage(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                           const std::vector<unsigned char>& data,
                                           const std::vector<unsigned char>& extra = {}, uint32_t dataSize = 0) {
  std::vector<unsigned char> v;
  putTag(v, "RIFF");
  put32(v, 0);
  putTag(v, "WAVE");
  putTag(v, "fmt ");
  put32(v, tag == 0xFFFE ? 40 : 16);
  put16(v, tag);
  put16(v, channels);
  put32(v, rate);
  put32(v, rate * channels * bits / 8);
  put16(v, static_cast<uint16_t>(channels * bits / 8));
  put16(v, bits);
  if (tag == 0xFFFE) {
    put16(v, 22);
    put16(v, bits);
    put32(v, 3);
    put16(v, 1);  // sub-format: PCM
    for (int i = 0; i < 14; ++i) v.push_back(0);
  }
  v.insert(v.end(), extra.begin(), extra.end());
  putTag(v, "data");
  put32(v, dataSize ? dataSize : static_cast<uint32_t>(data.size()));
  v.insert(v.end(), data.begin(), data.end());
  return v;
}
