// The settings record and its file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/settings.h"
#include "support/temp_dir.h"

namespace {

// A missing file and an empty one both come back as an empty vector, because a stream that failed
// to open is at its end at once. The size checks in the tests are what tell either from a real
// record.
std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Opening the stream this way creates the file or cuts it to nothing first, so a short vector
// fully replaces a longer file.
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Copies four bytes instead of casting the pointer, so `offset` need not be aligned; the value is
// taken in the machine's own byte order. Callers must keep offset + 4 within the vector.
int32_t int32At(const std::vector<unsigned char>& bytes, size_t offset) {
  int32_t value;
  std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// The record and its folder are shared by the whole process, so each test begins by forgetting the
// record and pointing the settings at a temporary folder of its own.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    forgetSettingsForTests();
    setSettingsFolder(dir.path.c_str());
  }
  void TearDown() override {
    forgetSettingsForTests();
    // `dir` is destroyed after TearDown, so the setting must stop naming that folder first.
    setSettingsFolder("/tmp");
  }
  std::string iniPath() const { return dir.file("Corvelle.ini"); }
  TempDir dir;
};

}  // namespace

TEST_F(SettingsFile, NoFileMakesAndSavesTheDefaults) {
  loadSettings();
  ASSERT_NE(settings(), nullptr);
  std::vector<unsigned char> bytes = readFile(iniPath());
  // An ASSERT, because the checks below index up to byte 55 and must not run on a shorter file.
  ASSERT_EQ(bytes.size(), 56u);
  // Field values in record order, padding aside.
  struct Field { size_t offset; int width; int32_t value; } fields[] = {
      {0, 4, 1},  {4, 1, 0},  {5, 1, 0},  {6, 1, 0},   {7, 1, 1},   {8, 1, 1},   {9, 1, 1},
      {10, 1, 1}, {11, 1, 0}, {12, 1, 0}, {16, 4, 3},  {20, 1, 1},  {24, 4, 4},  {28, 4, 4},
      {32, 4, 20}, {36, 4, 4}, {40, 4, 50}, {44, 4, 50}, {48, 4, 300}, {52, 4, 240}};
  // The flags at 4 to 12 and at 20 take one byte each, the other fields four. The gaps at 13 to 15
  // and 21 to 23 bring the next four-byte field to a multiple of four, 16 and 24.
  for (const Field& f : fields) {
    int32_t got = f.width == 1 ? bytes[f.offset] : int32At(bytes, f.offset);
    EXPECT_EQ(got, f.value) << "field at offset " << f.offset;
  }
  // Padding is written as zero, never as stray memory.
  for (size_t offset : {13, 14, 15, 21, 22, 23}) EXPECT_EQ(bytes[offset], 0) << offset;
  EXPECT_EQ(std::memcmp(settings(), bytes.data(), 56), 0);
}

TEST_F(SettingsFile, RoundTripKeepsEveryByte) {
  std::vector<unsigned char> bytes(56);
  // 37 is odd, so the 56 values differ from one another modulo 256 (11, 48, 85, ...) and a byte
  // moved or dropped shows up in the comparison.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 11);
  writeFile(iniPath(), bytes);
  loadSettings();
  EXPECT_EQ(std::memcmp(settings(), bytes.data(), 56), 0) << "loaded unchanged, tag and padding too";
  saveSettings();
  EXPECT_EQ(readFile(iniPath()), bytes);
}

TEST_F(SettingsFile, ShortFileFillsTheFrontAndKeepsTheDefaultsBehind) {
  // Length 0 leaves the defaults whole, 1 and 55 cut through a four-byte field, and 20 ends
  // exactly behind the field at offset 16.
  for (size_t length : {0u, 1u, 20u, 55u}) {
    // Without this, the second and later lengths would find a record in memory and their files
    // would not be read.
    forgetSettingsForTests();
    std::vector<unsigned char> bytes(length, 0xAB);
    writeFile(iniPath(), bytes);
    loadSettings();
    Settings expected;
    setDefaultSettings(&expected);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (length > 0) std::memcpy(&expected, bytes.data(), length);
    EXPECT_EQ(std::memcmp(settings(), &expected, 56), 0) << "length " << length;
    EXPECT_EQ(readFile(iniPath()).size(), length) << "loading a file does not rewrite it";
  }
}

TEST_F(SettingsFile, LongFileReadsTheFirst56BytesAndSaveCutsIt) {
  std::vector<unsigned char> bytes(4096);
  // The first 56 bytes count 0 to 55, so reading from a wrong place in the file would show.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
  writeFile(iniPath(), bytes);
  loadSettings();
  EXPECT_EQ(std::memcmp(settings(), bytes.data(), 56), 0);
  saveSettings();
  std::vector<unsigned char> saved = readFile(iniPath());
  ASSERT_EQ(saved.size(), 56u);
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), bytes.begin()));
}

TEST_F(SettingsFile, SecondLoadKeepsTheRecordInMemoryAndDoesNotReadTheFile) {
  loadSettings();
  Settings* first = settings();
  // Memory and file are made to differ: a load that read the file again would turn amplitude into
  // 0x55555555, and one that saved would replace the 0x55 bytes.
  settings()->amplitude = 11;
  std::vector<unsigned char> other(56, 0x55);
  writeFile(iniPath(), other);
  loadSettings();
  EXPECT_EQ(settings(), first);
  EXPECT_EQ(settings()->amplitude, 11);
  EXPECT_EQ(readFile(iniPath()), other) << "a second load writes nothing";
}

TEST_F(SettingsFile, UnwritableFolderRunsFromMemorySilently) {
  if (geteuid() == 0) {
    // root writes anywhere: use a folder that does not exist instead
    setSettingsFolder(dir.file("missing").c_str());
  } else {
    // Read and search permission without write: the folder can be looked into, but no file can be
    // created in it.
    chmod(dir.path.c_str(), 0500);
  }
  loadSettings();
  ASSERT_NE(settings(), nullptr);
  EXPECT_EQ(settings()->windowWidth, 300);
  settings()->amplitude = 9;
  saveSettings();
  EXPECT_EQ(settings()->amplitude, 9);
  EXPECT_FALSE(std::filesystem::exists(iniPath()));
}

TEST_F(SettingsFile, PathThatDoesNotFitOrFailedLookupMeansNoFile) {
  char path[256];
  std::string longDir = "/" + std::string(242, 'd');  // 243 + 13 + NUL = 257 bytes
  setSettingsFolder(longDir.c_str());
  EXPECT_FALSE(settingsFilePath(path, sizeof(path)));
  std::string fits = "/" + std::string(241, 'd');  // 242 + 13 + NUL = 256 bytes
  setSettingsFolder(fits.c_str());
  EXPECT_TRUE(settingsFilePath(path, sizeof(path)));
  EXPECT_EQ(std::string(path), fits + "\\Corvelle.ini");
  // A null folder plays the failed lookup. Load and save must both get by without a path; for the
  // save it is enough that it returns.
  setSettingsFolder(nullptr);
  EXPECT_FALSE(settingsFilePath(path, sizeof(path)));
  loadSettings();
  ASSERT_NE(settings(), nullptr) << "the record lives in memory only";
  EXPECT_EQ(settings()->dataSkip, 4);
  saveSettings();
}

TEST_F(SettingsFile, NoRoomOnTheHeapKeepsTheStaticRecord) {
  // The record exists before the first load, and a load that finds no room
  // on the heap goes on in that same record: the file is read into it, the
  // keys and the dialog change it, saves write it.
  std::vector<unsigned char> bytes(56);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 13 + 5);
  for (bool noMemory : {false, true}) {
    forgetSettingsForTests(noMemory);
    // Taken after forgetting and before loading, so this is the static record that the load either
    // leaves for a heap record or keeps.
    Settings* const beforeLoad = settings();
    ASSERT_NE(beforeLoad, nullptr);
    // Written anew in each pass, since the save of the pass before put amplitude 9 at offset 24.
    writeFile(iniPath(), bytes);
    loadSettings();
    EXPECT_EQ(settings() == beforeLoad, noMemory) << "the heap record, unless the heap has no room";
    EXPECT_EQ(std::memcmp(settings(), bytes.data(), 56), 0) << noMemory;
    writeSetting(settings()->amplitude, 9);
    saveSettings();
    EXPECT_EQ(int32At(readFile(iniPath()), 24), 9) << noMemory;
  }
}

TEST_F(SettingsFile, SaveReplacesTheFileWholeAndLeavesNoTemporaryFiles) {
  // Loading first leaves one settings file in the folder, and the threads then run nothing but
  // saves: 4 times 200 replacing the same file.
  loadSettings();
  std::vector<std::thread> savers;
  for (int t = 0; t < 4; ++t)
    savers.emplace_back([] {
      for (int i = 0; i < 200; ++i) saveSettings();
    });
  for (std::thread& t : savers) t.join();
  EXPECT_EQ(readFile(iniPath()).size(), 56u);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1) << "every temporary file became the settings file";
}

TEST_F(SettingsFile, LoadAndSaveRemoveOnlyOurStaleTemporaryFiles) {
  // What a save killed mid-way leaves is "Corvelle.ini.<pid>-<n>.tmp"; once
  // over a minute old, nobody is writing it any more.
  struct Entry {
    const char* name;
    int ageSeconds;
    bool removed;
    const char* what;
  };
  // The ages 45 and 75 keep 15 seconds to either side of the one-minute limit, so a slow run does
  // not tip an entry over. The names that must stay each break the pattern in one place, at an age
  // that would otherwise have them removed.
  const Entry entries[] = {
      {"Corvelle.ini.1234-0.tmp", 120, true, "a killed save's"},
      {"Corvelle.ini.1-99999.tmp", 3600 * 24 * 30, true, "a month old"},
      {"Corvelle.ini.1234-1.tmp", 75, true, "just over the minute"},
      {"Corvelle.ini.4321-7.tmp", 0, false, "a concurrent saver's, just written"},
      {"Corvelle.ini.4321-8.tmp", 45, false, "under a minute"},
      {"Corvelle.ini.tmp", 120, false, "no numbers"},
      {"Corvelle.ini.12.tmp", 120, false, "one number"},
      {"Corvelle.ini.-1.tmp", 120, false, "no process number"},
      {"Corvelle.ini.1-.tmp", 120, false, "no save number"},
      {"Corvelle.ini.1x-2.tmp", 120, false, "not digits"},
      {"Corvelle.ini.1-2.tmp.bak", 120, false, "another suffix"},
      {"Corvelle.ini.1-2.TMP", 120, false, "another case"},
      {"Other.ini.1-2.tmp", 120, false, "another file's"},
      {"xCorvelle.ini.1-2.tmp", 120, false, "a longer name"},
      {"notes.txt", 120, false, "anything else"},
  };
  // Each entry written `ageSeconds` ago; and a stale folder of our pattern, which stays.
  const std::string staleFolder = dir.file("Corvelle.ini.5-5.tmp");
  // Sets the file's time back instead of waiting, using the file system's own clock so that the
  // ages compare correctly.
  auto writtenAgo = [](const std::string& path, int seconds) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::seconds(seconds));
  };
  auto placeEntries = [&] {
    for (const Entry& e : entries) {
      writeFile(dir.file(e.name), {1, 2, 3});
      writtenAgo(dir.file(e.name), e.ageSeconds);
    }
    // Creating a folder that already exists is no error, so the second round can place it again.
    std::filesystem::create_directory(staleFolder);
    writtenAgo(staleFolder, 600);
  };
  // With a full-size file present, the load step has no defaults to save, so the cleaning seen
  // there belongs to the load itself.
  writeFile(iniPath(), std::vector<unsigned char>(56, 0));
  for (const char* step : {"load", "save"}) {
    SCOPED_TRACE(step);
    if (std::string(step) == "load") {
      placeEntries();
      loadSettings();  // reads the file
    } else {
      // The load step removed the stale entries, so they are put back and the save has its own to
      // remove.
      placeEntries();
      saveSettings();
    }
    for (const Entry& e : entries)
      EXPECT_EQ(std::filesystem::exists(dir.file(e.name)), !e.removed) << e.name << ": " << e.what;
    EXPECT_TRUE(std::filesystem::is_directory(staleFolder));
    EXPECT_EQ(readFile(iniPath()).size(), 56u);
  }
}
