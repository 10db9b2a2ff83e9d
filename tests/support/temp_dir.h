// temp_dir.h: a fresh folder per test that stands for the Windows directory.
#pragma once

#include <string>

struct TempDir {
  std::string path;  // absolute, no trailing slash
  TempDir();
  ~TempDir();
  std::string file(const std::string& name) const { return path + "/" + name; }
};
