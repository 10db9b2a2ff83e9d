// host_test_win32.cpp: corvelle-host.exe under Wine, run as a child process
// against the host's own test vis plug-in and against the real DLL.
//
// Index (the sections below, in order):
//   helpers            scratch folders, test WAVs, running the host, its files
//   against the test plug-in   offline frames and PNGs, scripted and forwarded
//                      keys, Config beside frames, live runs, inputs, errors
//   against the real plug-in   an offline render, F12 screenshots, Esc and
//                      forwarded keys, Config beside frames
//   decoder threading  Init on the main thread, Render from worker threads
//   the GL call trace  --gl-trace: set-up and frames, keys, no GL, refusals
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/audio.h"
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "stb_image.h"
#pragma GCC diagnostic pop
#include "engine/gl_stream.h"
#include "engine/settings.h"

namespace {

// The folder of the test executable, where the host and the DLLs are built.
std::string buildDir() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length);
  return dir.substr(0, dir.find_last_of("\\/") + 1);
}

// A fresh scratch folder for one test.
std::string scratchDir(const char* name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string dir = std::string(temp) + "corvelle_host_" + name + "_" + std::to_string(GetCurrentProcessId());
  // Wine hands out process ids again from run to run: a folder left by an
  // earlier run under the same id starts empty.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir + "\\";
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long long fileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// One run of the host: its exit status, what it printed, the test vis's log.
struct HostRun {
  DWORD status = 999;
  std::string errors;  // standard error
  std::vector<std::vector<long>> log;  // the test vis's lines, as numbers after the word
  std::vector<std::string> logWords;   // the first word of each line
};

// Runs corvelle-host.exe with `args`; standard input from `stdinFile` when given.
HostRun runHost(const std::string& dir, const std::string& args, const std::string& stdinFile = "") {
  // Each run has files of its own: a lingering console helper of an earlier
  // child may still hold that one's handles.
  static int runs = 0;
  std::string tag = std::to_string(++runs);
  std::string logPath = dir + "vis" + tag + ".log";
  std::string errPath = dir + "stderr" + tag + ".txt";
  DeleteFileA(logPath.c_str());
  SetEnvironmentVariableA("CORVELLE_TEST_VIS_LOG", logPath.c_str());
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE err = CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &inherit, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(err, INVALID_HANDLE_VALUE) << "cannot make " << errPath;
  HANDLE in = stdinFile.empty()
                  ? INVALID_HANDLE_VALUE
                  : CreateFileA(stdinFile.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = err;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  std::string command = "\"" + buildDir() + "corvelle-host.exe\" " + args;
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  HostRun run;
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 998);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(err);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  SetEnvironmentVariableA("CORVELLE_TEST_VIS_LOG", nullptr);
  run.errors = readText(errPath);
  std::istringstream log(readText(logPath));
  std::string text;
  while (std::getline(log, text)) {
    std::istringstream words(text);
    std::string word;
    words >> word;
    run.logWords.push_back(word);
    std::vector<long> numbers;
    std::string item;
    while (words >> item) {
      char* end = nullptr;
      long v = std::strtol(item.c_str(), &end, 10);
      if (*end == '\0') numbers.push_back(v);
    }
    run.log.push_back(numbers);
  }
  return run;
}

// A WAV of the demo tune's first `seconds`.
std::string writeTestWav(const std::string& dir, double seconds, int rate = 44100) {
  Audio audio;
  makeDemoSignal(&audio, rate, seconds);
  std::string path = dir + "tune.wav";
  writeWavFile(path.c_str(), audio);
  return path;
}

std::string testVis() { return "--plugin \"" + buildDir() + "host_test_vis.dll\" "; }

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// A fresh scratch folder for one test, the demo tune's first `seconds` in it
// as a WAV, and the place of the frames a run writes.
struct Scratch {
  std::string dir, wav, out;
  Scratch(const char* name, double seconds)
      : dir(scratchDir(name)), wav(writeTestWav(dir, seconds)), out(dir + "frames.rgb") {}
  // `options`, then the frames to `out` and the WAV as the input.
  std::string offline(const std::string& options) const {
    return options + " -o " + inQuotes(out) + " " + inQuotes(wav);
  }
};

// The render lines of the log: {thread, spectrum peak, waveform peak}.
std::vector<std::vector<long>> renders(const HostRun& run) {
  std::vector<std::vector<long>> out;
  for (size_t i = 0; i < run.log.size(); ++i)
    if (run.logWords[i] == "render") out.push_back(run.log[i]);
  return out;
}

long firstNumberOf(const HostRun& run, const char* word) {
  for (size_t i = 0; i < run.log.size(); ++i)
    if (run.logWords[i] == word && !run.log[i].empty()) return run.log[i][0];
  return -1;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The number the host printed after `words` ("open at frame"); -1 when it printed no such words.
long numberAfter(const std::string& errors, const std::string& words) {
  size_t at = errors.find(words);
  if (at == std::string::npos) return -1;
  return std::strtol(errors.c_str() + at + words.size(), nullptr, 10);
}

// Checks that each frame of a raw RGB file shows, as the test vis draws it,
// its render line's spectrum peak as the grey of the left half.
void expectFramesShowTheirPeaks(const std::string& rgb, const std::vector<std::vector<long>>& frames, int width,
                                int height) {
  const size_t frameBytes = static_cast<size_t>(width) * height * 3;
  ASSERT_GE(rgb.size(), frames.size() * frameBytes);
  for (size_t f = 0; f < frames.size(); ++f) {
    unsigned char grey = static_cast<unsigned char>(rgb[f * frameBytes + (10 * width + 5) * 3]);
    EXPECT_EQ(grey, frames[f][1]) << "frame " << f;
  }
}

// The settings file in this prefix's Windows directory.
std::string settingsFile() {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  return std::string(windows) + "\\Corvelle.ini";
}

// The record in the settings file, which must be exactly one record long.
::testing::AssertionResult readStoredSettings(Settings* record) {
  std::string bytes = readText(settingsFile());
  if (bytes.size() != sizeof(Settings))
    return ::testing::AssertionFailure() << "the settings file holds " << bytes.size() << " bytes";
  std::memcpy(record, bytes.data(), sizeof(Settings));
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(HostOffline, RendersExactlyTheFramesOnThePluginThread) {
  const Scratch s("offline", 1.0);
  HostRun run = runHost(s.dir, testVis() + s.offline("--fps 20 --size 64x48 --quiet"));
  ASSERT_EQ(run.status, 0u) << run.errors;
  EXPECT_EQ(fileSize(s.out), 20LL * 64 * 48 * 3);
  auto frames = renders(run);
  ASSERT_EQ(frames.size(), 20u);
  long initThread = firstNumberOf(run, "init");
  for (auto& f : frames) EXPECT_EQ(f[0], initThread);
  EXPECT_EQ(firstNumberOf(run, "quit"), initThread);
  ASSERT_EQ(run.logWords.back(), "quit");
  EXPECT_EQ(run.log.back()[1], 20);  // Quit came after all 20 renders
  // Init saw nCh and sRate; the picture holds the drawn data, not a blank frame.
  for (size_t i = 0; i < run.log.size(); ++i) {
    if (run.logWords[i] == "init") {
      EXPECT_EQ(run.log[i], (std::vector<long>{initThread, 2, 44100}));
    }
  }
  expectFramesShowTheirPeaks(readText(s.out), frames, 64, 48);
  long loud = 0;
  for (auto& f : frames) loud += f[1] > 20;
  EXPECT_GT(loud, 10);
}

TEST(HostOffline, WritesPngFrames) {
  const Scratch s("png", 0.5);
  std::string pngs = s.dir + "pngs";
  HostRun run = runHost(s.dir, testVis() + "--fps 10 --size 32x24 --png-dir \"" + pngs + "\" \"" + s.wav + "\"");
  ASSERT_EQ(run.status, 0u) << run.errors;
  for (int f = 0; f < 5; ++f) {
    char name[32];
    std::snprintf(name, sizeof(name), "\\frame_%06d.png", f);
    std::string png = readText(pngs + name);
    ASSERT_GT(png.size(), 8u) << name;
    EXPECT_EQ(png.substr(1, 3), "PNG");
  }
  EXPECT_EQ(fileSize(pngs + "\\frame_000005.png"), -1);
  EXPECT_TRUE(contains(run.errors, "5/5 frames")) << run.errors;  // the progress bar
}

TEST(HostOffline, ScriptedEscEndsTheRunThroughQuit) {
  const Scratch s("esc", 1.0);
  HostRun run = runHost(s.dir, testVis() + s.offline("--fps 20 --size 32x24 --quiet --keys 5:Esc"));
  EXPECT_EQ(run.status, 0u) << run.errors;
  EXPECT_EQ(renders(run).size(), 5u);
  EXPECT_EQ(fileSize(s.out), 5LL * 32 * 24 * 3);
  ASSERT_FALSE(run.logWords.empty());
  EXPECT_EQ(run.logWords.back(), "quit");
  EXPECT_TRUE(contains(run.errors, "ended the run before frame 5")) << run.errors;
}

TEST(HostOffline, ForwardedTransportKeysAct) {
  const Scratch s("transport", 1.0);
  HostRun run = runHost(s.dir, testVis() + s.offline("--fps 20 --size 32x24 --quiet --keys 4:V,8:X,12:C,14:C"));
  ASSERT_EQ(run.status, 0u) << run.errors;
  EXPECT_TRUE(contains(run.errors, "frame 4: key V: stopped")) << run.errors;
  EXPECT_TRUE(contains(run.errors, "frame 8: key X: playing at 0.00 s")) << run.errors;
  EXPECT_TRUE(contains(run.errors, "frame 12: key C: paused at 0.20 s")) << run.errors;
  EXPECT_TRUE(contains(run.errors, "frame 14: key C: playing at 0.20 s")) << run.errors;
  auto frames = renders(run);
  ASSERT_EQ(frames.size(), 20u);
  for (int f = 4; f < 8; ++f) EXPECT_EQ(frames[f][1] + frames[f][2], 0) << "stopped: no data at frame " << f;
  // Play starts the track again: frame 8 sees what frame 0 saw; paused frames hold the place.
  EXPECT_EQ(frames[8], frames[0]);
  EXPECT_EQ(frames[12], frames[13]);
  EXPECT_EQ(frames[14], frames[12]);
  EXPECT_GT(frames[10][1], 0);
  // The keys went through the plug-in's window, which forwarded them.
  int seen = 0;
  for (size_t i = 0; i < run.log.size(); ++i)
    if (run.logWords[i] == "key") seen += run.log[i][0] == 'V' || run.log[i][0] == 'X' || run.log[i][0] == 'C';
  EXPECT_EQ(seen, 4);
}

TEST(HostOffline, ConfigRunsOnTheMainThreadWhileFramesRender) {
  const Scratch s("config", 2.0);
  HostRun run = runHost(s.dir, testVis() + s.offline("--fps 20 --size 32x24 --quiet --config-at 3"));
  ASSERT_EQ(run.status, 0u) << run.errors;
  EXPECT_EQ(renders(run).size(), 40u);
  long renderThread = firstNumberOf(run, "init");
  long configThread = firstNumberOf(run, "config");
  EXPECT_NE(configThread, -1);
  EXPECT_NE(configThread, renderThread);
  EXPECT_EQ(firstNumberOf(run, "config-closed"), configThread);
  const long opened = numberAfter(run.errors, "open at frame");
  const long closed = numberAfter(run.errors, "closed at frame");
  EXPECT_GE(opened, 3);
  EXPECT_GE(closed - opened, 15) << run.errors;  // frames went on while the dialog was open
}

TEST(HostLive, RunsInRealTimeUntilTheTrackEndsOrTheQuitRequest) {
  const Scratch s("live", 0.6);
  // To the end of the track: frames at the plug-in's pace, then Quit.
  HostRun run = runHost(s.dir, testVis() + "--no-sound \"" + s.wav + "\"");
  ASSERT_EQ(run.status, 0u) << run.errors;
  EXPECT_TRUE(contains(run.errors, "end of the track")) << run.errors;
  auto frames = renders(run);
  EXPECT_GE(frames.size(), 3u);
  long initThread = firstNumberOf(run, "init");
  for (auto& f : frames) EXPECT_EQ(f[0], initThread);
  ASSERT_FALSE(run.logWords.empty());
  EXPECT_EQ(run.logWords.back(), "quit");
  EXPECT_EQ(run.log.back()[0], initThread);
  // The plug-in's quit request (Esc) ends a live run too, through Quit; V
  // stops the sound, so the frames after it get no data.
  HostRun esc = runHost(s.dir, testVis() + "--no-sound --keys 2:V,6:Esc \"" + s.wav + "\"");
  ASSERT_EQ(esc.status, 0u) << esc.errors;
  EXPECT_FALSE(contains(esc.errors, "end of the track")) << esc.errors;
  EXPECT_TRUE(contains(esc.errors, "frame 2: key V: stopped")) << esc.errors;
  auto escFrames = renders(esc);
  ASSERT_EQ(escFrames.size(), 6u);
  for (size_t f = 2; f < 6; ++f) EXPECT_EQ(escFrames[f][1] + escFrames[f][2], 0) << "frame " << f;
  EXPECT_EQ(esc.logWords.back(), "quit");
}

TEST(HostInput, RawPcmOnStandardInput) {
  std::string dir = scratchDir("pcm");
  std::string raw = dir + "mono.pcm";
  Audio audio;
  makeDemoSignal(&audio, 22050, 1.0);
  std::vector<int16_t> mono;
  for (size_t i = 0; i < audio.frames(); ++i) mono.push_back(audio.samples[2 * i]);
  FILE* file = std::fopen(raw.c_str(), "wb");
  std::fwrite(mono.data(), 2, mono.size(), file);
  std::fclose(file);
  HostRun run = runHost(dir, testVis() + "--pcm 22050:1 --fps 10 --size 32x24 --quiet -o \"" + dir + "f.rgb\"", raw);
  ASSERT_EQ(run.status, 0u) << run.errors;
  EXPECT_EQ(renders(run).size(), 10u);
  for (size_t i = 0; i < run.log.size(); ++i) {
    if (run.logWords[i] == "init") {
      EXPECT_EQ(run.log[i][1], 1) << "nCh";
    }
  }
}

TEST(HostInput, DemoTuneWhenNoInputAndSettingsForTheRender) {
  std::string dir = scratchDir("demo");
  DeleteFileA(settingsFile().c_str());
  HostRun run = runHost(dir, testVis() + "--fps 5 --size 40x30 --seconds 1 --quiet --render-settings - -o \"" + dir +
                                 "f.rgb\"");
  ASSERT_EQ(run.status, 0u) << run.errors;
  EXPECT_EQ(renders(run).size(), 5u);
  Settings record;
  ASSERT_TRUE(readStoredSettings(&record));
  EXPECT_EQ(record.windowWidth, 40);
  EXPECT_EQ(record.windowHeight, 30);
  EXPECT_EQ(record.showKeyHelp, 0);
  EXPECT_EQ(record.fullScreen640 | record.fullScreenDesktop, 0);
  EXPECT_EQ(record.displayMode, SolidPolygons);  // the rest: the defaults
  DeleteFileA(settingsFile().c_str());
}

TEST(HostErrors, OneClearLineAndItsOwnStatus) {
  const Scratch s("errors", 0.2);
  std::string junk = s.dir + "junk.wav";
  FILE* file = std::fopen(junk.c_str(), "wb");
  std::fputs("this is not a sound file at all", file);
  std::fclose(file);
  const std::string options = " -o " + inQuotes(s.out) + " --quiet ";
  struct Case { std::string args; DWORD status; const char* words; };
  const Case cases[] = {
      {testVis() + options + inQuotes(s.dir + "missing.wav"), 3, "not found"},
      {testVis() + options + inQuotes(junk), 3, "not a WAV file"},
      {"--plugin \"" + junk + "\"" + options + inQuotes(s.wav), 4, "is not a vis plug-in"},
      {"--plugin C:\\windows\\system32\\version.dll" + options + inQuotes(s.wav), 4, "no winampVisGetHeader export"},
      {"--plugin \"" + s.dir + "nothere.dll\"" + options + inQuotes(s.wav), 4, "not found"},
      {testVis() + "--module 2" + options + inQuotes(s.wav), 4, "has no module 2 (it has 2)"},
      {testVis() + "--module 1" + options + inQuotes(s.wav), 4, "Init failed"},
      {testVis() + "--size 12x12" + options, 2, "--size"},
      {testVis() + "--start 5" + options + inQuotes(s.wav), 3, "past the end"},
      {testVis() + "--render-settings " + inQuotes(s.dir + "missing.ini") + options + inQuotes(s.wav), 3,
       "cannot read the settings file"},
  };
  for (const Case& c : cases) {
    HostRun run = runHost(s.dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.errors;
    EXPECT_TRUE(contains(run.errors, c.words)) << c.args << "\n" << run.errors;
    EXPECT_TRUE(contains(run.errors, "corvelle-host: ")) << run.errors;
  }
  // The failing Init's error box was reported and closed, not left hanging.
  HostRun failed = runHost(s.dir, testVis() + "--module 1" + options + inQuotes(s.wav));
  EXPECT_TRUE(contains(failed.errors, "\"Error\" Error creating window")) << failed.errors;
}

// ---- against the real plug-in, vis_corvelle.dll beside the host ----

namespace {

// Runs of the real plug-in: it keeps its settings file in the prefix's
// Windows directory, which each test leaves without one.
class RealPluginRun : public ::testing::Test {
 protected:
  void TearDown() override { DeleteFileA(settingsFile().c_str()); }
};
class HostRealPlugin : public RealPluginRun {};

// Distinct colours in a frame of raw RGB.
size_t distinctColours(const std::string& rgb, size_t offset, size_t pixels) {
  std::vector<uint32_t> seen;
  for (size_t i = 0; i < pixels && seen.size() < 64; ++i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(rgb.data()) + offset + 3 * i;
    uint32_t c = p[0] << 16 | p[1] << 8 | p[2];
    if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
  }
  return seen.size();
}

}  // namespace

TEST_F(HostRealPlugin, OfflineRenderOfAShortWav) {
  const Scratch s("real", 1.0);
  HostRun run = runHost(s.dir, s.offline("--fps 20 --size 160x120 --quiet --render-settings -"));
  ASSERT_EQ(run.status, 0u) << run.errors;
  ASSERT_EQ(fileSize(s.out), 20LL * 160 * 120 * 3);
  // The plug-in kept the record the host wrote: the window at the frame size.
  Settings record;
  ASSERT_TRUE(readStoredSettings(&record));
  EXPECT_EQ(record.windowWidth, 160);
  EXPECT_EQ(record.windowHeight, 120);
  std::string rgb = readText(s.out);
  size_t frameBytes = 160 * 120 * 3;
  EXPECT_GT(distinctColours(rgb, 19 * frameBytes, 160 * 120), 8u) << "the last frame is blank";
  EXPECT_NE(rgb.substr(5 * frameBytes, frameBytes), rgb.substr(19 * frameBytes, frameBytes)) << "the picture stands still";
}

// F12 on the output window, forwarded by the plug-in: the window as the
// frame before showed it, in a new PNG each time, in the --shots folder.
TEST_F(HostRealPlugin, F12SavesTheOutputWindowInNewPngs) {
  const Scratch s("shots", 1.0);
  std::string shots = s.dir + "shots";
  CreateDirectoryA(shots.c_str(), nullptr);
  HostRun run = runHost(s.dir, s.offline("--fps 20 --size 160x120 --quiet --render-settings - --keys 5:0x7B,6:0x7B "
                                         "--shots " + inQuotes(shots)));
  ASSERT_EQ(run.status, 0u) << run.errors;
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((shots + "\\*").c_str(), &found);
  for (BOOL more = search != INVALID_HANDLE_VALUE; more; more = FindNextFileA(search, &found))
    if (found.cFileName[0] != '.') names.push_back(found.cFileName);
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  ASSERT_EQ(names.size(), 2u) << "two presses, two files";
  std::string rgb = readText(s.out);
  const size_t frameBytes = 160 * 120 * 3;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.rfind("corvelle-", 0), 0u);
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load((shots + "\\" + name).c_str(), &w, &h, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    // The window showed the frame rendered before the key's frame.
    const std::string shot(reinterpret_cast<char*>(pixels), frameBytes);
    EXPECT_TRUE(shot == rgb.substr(4 * frameBytes, frameBytes) || shot == rgb.substr(5 * frameBytes, frameBytes));
    stbi_image_free(pixels);
  }
}

TEST_F(HostRealPlugin, EscEndsTheRunAndForwardedKeysReachTheHost) {
  const Scratch s("realkeys", 1.0);
  HostRun run = runHost(s.dir, s.offline("--fps 20 --size 96x72 --quiet --render-settings - --keys 3:V,6:X,9:Esc"));
  EXPECT_EQ(run.status, 0u) << run.errors;
  EXPECT_EQ(fileSize(s.out), 9LL * 96 * 72 * 3);
  EXPECT_TRUE(contains(run.errors, "frame 3: key V: stopped")) << run.errors;
  EXPECT_TRUE(contains(run.errors, "frame 6: key X: playing")) << run.errors;
  EXPECT_TRUE(contains(run.errors, "ended the run before frame 9 of 20")) << run.errors;
}

TEST_F(HostRealPlugin, ConfigOnTheMainThreadWhileFramesRender) {
  const Scratch s("realconfig", 2.0);
  HostRun run = runHost(s.dir, s.offline("--fps 20 --size 96x72 --quiet --render-settings - --config-at 2"));
  ASSERT_EQ(run.status, 0u) << run.errors;
  EXPECT_EQ(fileSize(s.out), 40LL * 96 * 72 * 3);
  const long opened = numberAfter(run.errors, "open at frame");
  const long closed = numberAfter(run.errors, "closed at frame");
  ASSERT_NE(opened, -1) << run.errors;
  ASSERT_NE(closed, -1) << run.errors;
  EXPECT_GE(closed - opened, 15) << run.errors;
}

// ---- decoder threading: Init on the main thread, Render from workers ----

TEST(HostDecoderThread, InitOnTheMainThreadAndRendersFromWorkersThatTakeTurns) {
  const Scratch s("decoder", 1.0);
  HostRun run = runHost(s.dir, testVis() + s.offline("--render-thread decoder --render-thread-frames 6 --fps 20 "
                                                      "--size 64x48 --quiet"));
  ASSERT_EQ(run.status, 0u) << run.errors;
  EXPECT_EQ(fileSize(s.out), 20LL * 64 * 48 * 3);
  auto frames = renders(run);
  ASSERT_EQ(frames.size(), 20u);
  const long initThread = firstNumberOf(run, "init");
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_NE(frames[i][0], initThread) << "frame " << i << " rendered on the Init thread";
    // Six frames a worker; the next worker starts before the last one ends.
    if (i == 0) continue;
    if (i % 6 != 0) {
      EXPECT_EQ(frames[i][0], frames[i - 1][0]) << "frame " << i;
    } else {
      EXPECT_NE(frames[i][0], frames[i - 1][0]) << "frame " << i;
    }
  }
  EXPECT_EQ(firstNumberOf(run, "quit"), frames.back()[0]) << "Quit from the last frames' worker";
  ASSERT_EQ(run.logWords.back(), "quit");
  EXPECT_EQ(run.log.back()[1], 20);
  // Each frame was captured after its own Render.
  expectFramesShowTheirPeaks(readText(s.out), frames, 64, 48);
}

TEST_F(HostRealPlugin, DecoderThreadingGivesThePlayersFramesAndKeys) {
  const Scratch s("realdecoder", 1.0);
  const std::string common = "--fps 20 --size 160x120 --quiet --render-settings - --keys 10:2 ";
  std::string player = s.dir + "player.rgb";
  std::string decoder = s.dir + "decoder.rgb";
  HostRun a = runHost(s.dir, common + "-o \"" + player + "\" \"" + s.wav + "\"");
  ASSERT_EQ(a.status, 0u) << a.errors;
  HostRun b = runHost(s.dir, common + "--render-thread decoder --render-thread-frames 7 -o \"" + decoder + "\" \"" +
                               s.wav + "\"");
  ASSERT_EQ(b.status, 0u) << b.errors;
  const size_t frameBytes = 160 * 120 * 3;
  std::string rgb = readText(decoder);
  ASSERT_EQ(rgb.size(), 20 * frameBytes);
  EXPECT_TRUE(rgb == readText(player)) << "the decoder's threads drew other frames than the player's thread";
  for (size_t f = 0; f < 20; ++f) {
    EXPECT_GT(distinctColours(rgb, f * frameBytes, 160 * 120), 8u) << "frame " << f << " is blank";
    if (f > 0) {
      EXPECT_TRUE(rgb.substr(f * frameBytes, frameBytes) != rgb.substr((f - 1) * frameBytes, frameBytes))
          << "frame " << f << " stands still";
    }
  }
  // The sky's middle pixel: Earth's pale blue before the key, Hell's red after it.
  auto sky = [&](size_t f, int channel) {
    return static_cast<unsigned char>(rgb[f * frameBytes + (2 * 160 + 80) * 3 + channel]);
  };
  EXPECT_GT(sky(9, 2), 200) << "blue before the key";
  EXPECT_GT(sky(12, 0), 200) << "red after the key";
  EXPECT_LT(sky(12, 2), 60) << "no blue after the key";
}

// ---- the GL call trace, --gl-trace ----

namespace {

// A trace file read back with the stream's own reader.
struct TraceFile {
  bool headerOk = false;
  bool damaged = true;
  int32_t width = -1, height = -1;
  std::vector<glStream::SectionKind> kinds;
  std::vector<glStream::Section> sections;
};

// Reads a trace file section by section; a file that does not open reads as damaged.
TraceFile readTraceFile(const std::string& path) {
  TraceFile trace;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return trace;
  glStream::Reader reader(file);
  trace.headerOk = reader.headerOk();
  trace.width = reader.width;
  trace.height = reader.height;
  glStream::SectionKind kind;
  glStream::Section section;
  while (reader.next(&kind, &section)) {
    trace.kinds.push_back(kind);
    trace.sections.push_back(section);
  }
  trace.damaged = reader.damaged();
  std::fclose(file);
  return trace;
}

class HostGlTrace : public RealPluginRun {
 protected:
  // Runs the host with `options` and the GL trace into the scratch folder;
  // the run must end well with `frameBytes` bytes of frames, and its trace
  // read back whole.
  void runTraced(const Scratch& s, const std::string& options, long long frameBytes, TraceFile* trace) {
    const std::string tracePath = s.dir + "calls.cvgt";
    HostRun run = runHost(s.dir, s.offline(options + " --gl-trace " + inQuotes(tracePath)));
    ASSERT_EQ(run.status, 0u) << run.errors;
    ASSERT_EQ(fileSize(s.out), frameBytes);
    *trace = readTraceFile(tracePath);
    ASSERT_TRUE(trace->headerOk);
    EXPECT_FALSE(trace->damaged);
  }
};

// Calls fn(op, words) for each call of a section.
template <typename Fn>
void forEachCall(const glStream::Section& s, Fn fn) {
  const uint32_t* w = s.words.data();
  for (uint8_t raw : s.ops) {
    const glStream::Op op = static_cast<glStream::Op>(raw);
    fn(op, w);
    w += glStream::wordsOf(op);
  }
}

// How many calls of `op` a section holds.
size_t countOf(const glStream::Section& s, glStream::Op op) {
  return static_cast<size_t>(std::count(s.ops.begin(), s.ops.end(), static_cast<uint8_t>(op)));
}

}  // namespace

TEST_F(HostGlTrace, RealPluginSetUpThenOneSectionPerFrame) {
  const Scratch s("gltrace", 0.5);
  TraceFile trace;
  ASSERT_NO_FATAL_FAILURE(
      runTraced(s, "--fps 20 --size 160x120 --quiet --render-settings -", 10LL * 160 * 120 * 3, &trace));
  EXPECT_EQ(trace.width, 160);
  EXPECT_EQ(trace.height, 120);
  ASSERT_EQ(trace.sections.size(), 1u + 10u) << "the set-up, then one section per frame rendered";
  EXPECT_EQ(trace.kinds[0], glStream::SetupSection);
  for (size_t i = 1; i < trace.kinds.size(); ++i) EXPECT_EQ(trace.kinds[i], glStream::FrameSection) << i;

  // The set-up: one projection, with the single-precision 0.1 as double
  // bounds, and the viewport of the frame.
  const glStream::Section& setup = trace.sections[0];
  EXPECT_EQ(countOf(setup, glStream::Op::glFrustum), 1u);
  const double edge = 0.1f;
  bool frameViewport = false;
  forEachCall(setup, [&](glStream::Op op, const uint32_t* w) {
    if (op == glStream::Op::glFrustum) {
      glStream::Decoder<glStream::signature::glFrustum>::call(
          [&](double left, double right, double bottom, double top, double zNear, double zFar) {
            EXPECT_EQ(left, -edge);
            EXPECT_EQ(right, edge);
            EXPECT_EQ(bottom, -edge);
            EXPECT_EQ(top, edge);
            EXPECT_EQ(zNear, edge);
            EXPECT_EQ(zFar, 4.0);
          },
          w);
    }
    if (op == glStream::Op::glViewport)
      frameViewport = frameViewport || (w[0] == 0 && w[1] == 0 && w[2] == 160 && w[3] == 120);
  });
  EXPECT_TRUE(frameViewport) << "no glViewport(0, 0, 160, 120) in the set-up";

  // Each frame: a clear first, whole runs of vertices, tens of thousands of calls.
  for (size_t f = 1; f < trace.sections.size(); ++f) {
    const glStream::Section& frame = trace.sections[f];
    ASSERT_FALSE(frame.ops.empty()) << "frame " << f - 1;
    EXPECT_EQ(static_cast<glStream::Op>(frame.ops[0]), glStream::Op::glClear) << "frame " << f - 1;
    int open = 0;
    bool nested = false, strayEnd = false;
    for (uint8_t raw : frame.ops) {
      const glStream::Op op = static_cast<glStream::Op>(raw);
      if (op == glStream::Op::glBegin) nested = nested || open++ != 0;
      if (op == glStream::Op::glEnd) strayEnd = strayEnd || open-- != 1;
    }
    EXPECT_FALSE(nested || strayEnd) << "frame " << f - 1;
    EXPECT_EQ(open, 0) << "frame " << f - 1 << " leaves a run open";
    EXPECT_GE(frame.glCalls(), 10000u) << "frame " << f - 1;
    EXPECT_LT(frame.glCalls(), 100000u) << "frame " << f - 1;
  }
  // The thunks pass every call on unchanged: the same render untraced gives the same frames.
  std::string untraced = s.dir + "untraced.rgb";
  HostRun plain = runHost(s.dir, "--fps 20 --size 160x120 --quiet --render-settings - -o \"" + untraced + "\" \"" +
                                   s.wav + "\"");
  ASSERT_EQ(plain.status, 0u) << plain.errors;
  EXPECT_TRUE(readText(untraced) == readText(s.out)) << "tracing changed the picture";
}

TEST_F(HostGlTrace, KeysBelongToTheNextFrameAndEscEndsTheFileWhole) {
  const Scratch s("gltracekeys", 1.0);
  // Key 1 (a colour preset) runs the GL set-up again from the window
  // procedure, between two frames; Esc ends the run early, through Quit.
  TraceFile trace;
  ASSERT_NO_FATAL_FAILURE(
      runTraced(s, "--fps 20 --size 96x72 --quiet --render-settings - --keys 2:1,4:Esc", 4LL * 96 * 72 * 3, &trace));
  ASSERT_EQ(trace.sections.size(), 1u + 4u);
  for (size_t f = 0; f < 4; ++f) {
    const glStream::Section& frame = trace.sections[1 + f];
    EXPECT_EQ(countOf(frame, glStream::Op::glFrustum), f == 2 ? 1u : 0u) << "frame " << f;
    EXPECT_EQ(static_cast<glStream::Op>(frame.ops[0]), f == 2 ? glStream::Op::glMatrixMode : glStream::Op::glClear)
        << "frame " << f;
  }
}

TEST_F(HostGlTrace, PluginWithoutGlGivesTheHeaderAndAnEmptySetUp) {
  const Scratch s("gltracegdi", 0.5);
  struct Case { std::string args; size_t renders; int32_t width, height; };
  const Case cases[] = {
      {"--fps 10 --size 32x24 --quiet -o \"" + s.dir + "f.rgb\"", 5, 32, 24},  // offline
      {"--no-sound", 0, 0, 0},                                                // live: no size given
  };
  for (const Case& c : cases) {
    std::string tracePath = s.dir + "calls.cvgt";
    DeleteFileA(tracePath.c_str());
    HostRun run = runHost(s.dir, testVis() + c.args + " --gl-trace \"" + tracePath + "\" \"" + s.wav + "\"");
    ASSERT_EQ(run.status, 0u) << c.args << "\n" << run.errors;
    if (c.renders > 0) EXPECT_EQ(renders(run).size(), c.renders) << c.args;
    else EXPECT_GE(renders(run).size(), 3u) << c.args;
    TraceFile trace = readTraceFile(tracePath);
    ASSERT_TRUE(trace.headerOk) << c.args;
    EXPECT_FALSE(trace.damaged) << c.args;
    EXPECT_EQ(trace.width, c.width) << c.args;
    EXPECT_EQ(trace.height, c.height) << c.args;
    // It never calls SwapBuffers: the set-up never ends, and no frame is written.
    ASSERT_EQ(trace.sections.size(), 1u) << c.args;
    EXPECT_EQ(trace.kinds[0], glStream::SetupSection) << c.args;
    EXPECT_TRUE(trace.sections[0].ops.empty() && trace.sections[0].words.empty()) << c.args;
  }
}

TEST_F(HostGlTrace, RefusedBeforeAnythingRuns) {
  const Scratch s("gltraceerrors", 0.2);
  // The real plug-in with one of its GL imports renamed to a call the stream
  // has no code for (same length, so the import table keeps its shape).
  std::string dll = readText(buildDir() + "vis_corvelle.dll");
  const std::string listed("\0glLineWidth\0", 13), unlisted("\0glIsEnabled\0", 13);
  size_t at = dll.find(listed);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(dll.find(listed, at + 1), std::string::npos);
  dll.replace(at, listed.size(), unlisted);
  std::string unlistedDll = s.dir + "unlisted_gl.dll";
  std::ofstream(unlistedDll, std::ios::binary) << dll;

  std::string missing = s.dir + "no such folder\\calls.cvgt";
  const std::string rest = s.offline(" --quiet");
  struct Case { std::string args; DWORD status; std::string words; };
  const Case cases[] = {
      {testVis() + "--gl-trace \"" + missing + "\"" + rest, 5, "cannot write the GL trace '" + missing + "'"},
      {"--plugin \"" + unlistedDll + "\" --gl-trace \"" + s.dir + "t.cvgt\"" + rest, 4,
       "the plug-in calls glIsEnabled, which the trace cannot hold"},
      {testVis() + rest + " --gl-trace", 2, "--gl-trace needs a file"},
      {testVis() + "--config --gl-trace \"" + s.dir + "t.cvgt\"", 2, "--gl-trace is for live and offline runs"},
  };
  for (const Case& c : cases) {
    DeleteFileA(s.out.c_str());
    HostRun run = runHost(s.dir, c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.errors;
    EXPECT_TRUE(contains(run.errors, "corvelle-host: " + c.words)) << c.args << "\n" << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_TRUE(run.log.empty()) << c.args << ": the plug-in was started";
    EXPECT_EQ(fileSize(s.out), -1) << c.args << ": frames were written";
  }
  // Without the trace the renamed import is just another call: the plug-in runs.
  HostRun plain = runHost(s.dir, "--plugin \"" + unlistedDll + "\"" + rest);
  EXPECT_EQ(plain.status, 0u) << plain.errors;
}
