// temp_dir.cpp: a fresh folder per test, removed with everything in it.
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>

TempDir::TempDir() {
  char pattern[] = "/tmp/corvelle-test-XXXXXX";
  path = mkdtemp(pattern);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path, ignored);
}
