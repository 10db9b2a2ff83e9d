// render_demo.cpp: the demo (see render_demo.h).
#include "linux/render_demo.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "engine/audio.h"
#include "app/media_encode.h"
#include "app/progress.h"
#include "app/report.h"
#include "linux/host_frames.h"
#include "linux/render_claim.h"
#include "linux/render_outputs.h"

// Renders the scripted segments in turn, each in a child process whose RGB frames come back
// through a sink into one shared video writer. The sink also copies the frames listed for the
// contact sheet, which ImageMagick later tiles and captions. renderDemo opens the video before any
// segment runs, renderSegments fills it and the tile map, and finishDemo makes the sheet before it
// finishes the video. A segment that fails or is stopped discards the video.
extern char** environ;

namespace {

constexpr int kDemoWidth = 640, kDemoHeight = 480, kDemoFps = 30;
constexpr int kSegmentSeconds = 5;  // 150 frames each

// A segment: its display mode and its keys (frames count from its start).
struct DemoSegment {
  const char* displayMode;
  const char* keys;
};
// Table order is video order: the first entry covers frames 0 to 149, the second 150 to 299. The
// second's "45:8" therefore falls on video frame 195.
const DemoSegment kDemoSegments[] = {
    {"3", "40:6"},
    {"2", "0:6,45:8,90:2"},
    {"1", "0:8,0:3,45:7,60:6,90:Left,91:Left"},
    {"0", "0:4,0:6,40:P,70:W"},
};

// The contact sheet's frames of demo.mp4 and their captions, 4 by 2.
struct SheetTile {
  // Counted from the start of the whole video, unlike the keys: 280 is frame 130 of the second
  // segment. It must stay below the total of 600 or the tile is never captured.
  long long frame;
  const char* caption;
};
const SheetTile kDemoSheet[] = {
    {30, "Solid polygons"},        {120, "Solid + oscilloscope"},
    {180, "Wireframe + scope"},    {280, "Wireframe, Hell, no clouds"},
    {340, "Time lines, Asteroid"}, {420, "Time lines, no tunnel, turning"},
    {470, "Points, Plutonium"},    {580, "Points, colour cycling, spin"},
};

// Runs a command to its end; true when it exits 0.
bool runCommand(const std::vector<std::string>& command) {
  // The pointers lead into the strings of `command`, which must stay unchanged until the spawn;
  // the closing null marks the end of the list.
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child killed by a signal has no exit status, so it counts as a failure too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The captioned sheet of `tiles` (frame number to RGB) into `path`, through
// ImageMagick's montage; false with the reason in *error.
bool writeSheet(const std::map<long long, std::vector<unsigned char>>& tiles, const std::string& path,
                std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = makeClaimedFolder(tmp && *tmp ? tmp : "/tmp", "corvelle-sheet.");
  if (folder.empty()) return (*error = "cannot make a temporary folder for the contact sheet"), false;
  std::vector<std::string> command = {"montage", "-font", "DejaVu-Sans", "-pointsize", "16", "-background",
                                      "#202020", "-fill", "white"};
  bool ok = true;
  for (const SheetTile& tile : kDemoSheet) {
    auto found = tiles.find(tile.frame);
    // The short circuit keeps a missing tile from being dereferenced. After one failure no further
    // PNG is written, though the loop goes on building the command.
    ok = ok && found != tiles.end() &&
         writePng(folder, tile.frame, kDemoWidth, kDemoHeight, found->second.data(), error);
    char name[64];
    // Must match the name writePng gives the file, since montage and the clean-up find it by name:
    // frame 30 is frame_000030.png.
    std::snprintf(name, sizeof(name), "/frame_%06lld.png", tile.frame);
    command.insert(command.end(), {"-label", tile.caption, folder + name});
  }
  command.insert(command.end(), {"-tile", "4x2", "-geometry", "320x240+4+4", path});
  if (ok && !runCommand(command)) {
    *error = "ImageMagick's montage could not make the contact sheet: is imagemagick installed?";
    ok = false;
  }
  // Tries all eight names, written or not, because rmdir removes only an empty folder.
  for (const SheetTile& tile : kDemoSheet) {
    char name[64];
    std::snprintf(name, sizeof(name), "/frame_%06lld.png", tile.frame);
    std::remove((folder + name).c_str());
  }
  rmdir(folder.c_str());
  return ok;
}

}  // namespace

namespace {

// The segments one after the other into `video`, the sheet's frames kept
// into `tiles`. Each is a run of its own (a fresh start of the plug-in in
// its display mode), fed its five seconds of the tune. 0 or the status (reported).
int renderSegments(const Audio& tune, const std::string& self, const std::string& dllHost, bool quiet,
                   const volatile sig_atomic_t* stop, media::VideoWriter* video,
                   std::map<long long, std::vector<unsigned char>>* tiles) {
  const long long segmentFrames = kSegmentSeconds * kDemoFps;
  const long long total = segmentFrames * static_cast<long long>(std::size(kDemoSegments));
  const auto began = std::chrono::steady_clock::now();
  long long offset = 0;
  for (const DemoSegment& segment : kDemoSegments) {
    std::vector<std::string> command;
    if (!dllHost.empty()) command = {"wine", dllHost};
    else command = {self};
    // Raw PCM carries no header, so rate and channels go on the command line. The size is spelled
    // out here while runHostFrames gets kDemoWidth and kDemoHeight: change them together.
    command.insert(command.end(), {"--quiet", "-o", "-", "--pcm", std::to_string(tune.rate) + ":" + std::to_string(tune.channels),
                                   "--render-settings", "-", "--size", "640x480", "--fps", std::to_string(kDemoFps),
                                   "--display-mode", segment.displayMode, "--keys", segment.keys});
    // The child counts from 0 in each segment and `offset` makes that a video frame: frame 40 of
    // the third segment is 300 + 40 = 340, a sheet tile.
    HostFrameSink sink = [&](long long frame, const unsigned char* rgb, std::string* why) {
      const long long n = offset + frame;
      if (!video->addFrame(rgb)) return (*why = video->error()), false;
      for (const SheetTile& tile : kDemoSheet)
        if (tile.frame == n) (*tiles)[n].assign(rgb, rgb + static_cast<size_t>(kDemoWidth) * kDemoHeight * 3);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      showProgress(n + 1, total, seconds, n + 1 == total, quiet);
      return true;
    };
    // Worked out from the video position, so each segment hears the stretch of the tune that the
    // sound track plays under it: the second starts at 150 / 30 = 5 seconds.
    const long long first = frameAt(static_cast<double>(offset) / kDemoFps, tune.rate);
    const HostRunResult run = runHostFrames(command, soundOf(tune, first, frameAt(kSegmentSeconds, tune.rate)),
                                            tune.channels, kDemoWidth, kDemoHeight, sink, stop);
    // Tested before the failures below, since a stopped run would otherwise be reported as a
    // segment that ended early.
    if (*stop) return reportInterrupted(offset + run.frames, total, true, quiet, *stop);
    if (run.sinkFailed || run.status != 0 || run.frames != segmentFrames) {
      report("%s", !run.error.empty() ? run.error.c_str()
                   : run.status != 0  ? "a segment of the demo failed: see the message above"
                                      : "a segment of the demo ended early: nothing written");
      // A child's status from 1 to 127 is passed on, so 3 stays 3. A status outside that range, or
      // a clean exit with the wrong number of frames, becomes kExitCannotDraw.
      return run.sinkFailed ? kExitOutput : run.status > 0 && run.status < 128 ? run.status : kExitCannotDraw;
    }
    offset += segmentFrames;
  }
  return 0;
}

// The sheet beside its name first, then the video and the sheet into place.
int finishDemo(const std::string& dir, const std::string& sheetPath,
               const std::map<long long, std::vector<unsigned char>>& tiles, bool quiet,
               const volatile sig_atomic_t* stop, media::VideoWriter* video) {
  const long long total = kSegmentSeconds * kDemoFps * static_cast<long long>(std::size(kDemoSegments));
  std::string error;
  std::string sheetTemporary = dir + "/.demo.png.XXXXXX.partial.png";
  // mkstemps needs the length of the suffix after the X's, 12 here. The name ends in .png so that
  // montage picks that format, and it lies in `dir` so that the rename stays on one file system.
  const int fd = mkstemps(sheetTemporary.data(), static_cast<int>(std::strlen(".partial.png")));
  if (fd < 0) {
    report("cannot write in '%s': check its permissions", dir.c_str());
    video->discard();
    return kExitOutput;
  }
  // mkstemps creates the file for its owner alone, and the rename would carry that mode to the
  // finished sheet.
  fchmod(fd, media::newFileMode());
  close(fd);
  int status = 0;
  // The sheet comes first because montage may be missing or fail, and the video can still be
  // discarded at that point.
  if (!writeSheet(tiles, sheetTemporary, &error)) {
    report("%s", error.c_str());
    status = kExitOutput;
    video->discard();
  } else if (!video->finish(stop)) {
    if (*stop) {
      status = reportInterrupted(total, total, true, quiet, *stop);
    } else {
      report("%s", video->error().c_str());
      status = kExitOutput;
    }
  } else if (std::rename(sheetTemporary.c_str(), sheetPath.c_str()) != 0) {
    report("cannot write '%s': check its permissions", sheetPath.c_str());
    status = kExitOutput;
  }
  // After a successful rename this name is gone and the call does nothing; on the other paths it
  // deletes the partial sheet.
  std::remove(sheetTemporary.c_str());
  return status;
}

}  // namespace

int renderDemo(const std::string& dir, const std::string& self, const std::string& dllHost,
               const std::string& x264Preset, bool quiet, const volatile sig_atomic_t* stop) {
  Audio tune;
  makeDemoSignal(&tune);
  const long long total = kSegmentSeconds * kDemoFps * static_cast<long long>(std::size(kDemoSegments));
  const std::string videoPath = dir + "/demo.mp4", sheetPath = dir + "/demo.png";
  media::VideoFormat format;
  format.width = kDemoWidth;
  format.height = kDemoHeight;
  format.fps = kDemoFps;
  format.sampleRate = tune.rate;
  format.channels = tune.channels;
  format.x264Preset = x264Preset;
  RenderClaim videoClaim, sheetClaim;  // (they outlive the writer and the sheet's temporary file)
  claimOutput(videoPath, &videoClaim);
  claimOutput(sheetPath, &sheetClaim);
  media::VideoWriter video;
  std::string error;
  // The track is the tune's first 600 / 30 = 20 seconds, handed over whole before the first frame
  // is drawn.
  if (!video.open(videoPath, format, soundOf(tune, 0, frameAt(static_cast<double>(total) / kDemoFps, tune.rate)),
                  &error)) {
    report("%s", error.c_str());
    return kExitOutput;
  }
  std::map<long long, std::vector<unsigned char>> tiles;
  const int status = renderSegments(tune, self, dllHost, quiet, stop, &video, &tiles);
  if (status != 0) {
    video.discard();
    return status;
  }
  return finishDemo(dir, sheetPath, tiles, quiet, stop, &video);
}

// One line per segment in table order, the first being "3|40:6".
void printDemoSegments(FILE* out) {
  for (const DemoSegment& segment : kDemoSegments) std::fprintf(out, "%s|%s\n", segment.displayMode, segment.keys);
}
