// render_outputs.cpp: corvelle-render's outputs (see render_outputs.h).
#include "linux/render_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "app/png_file.h"
#include "app/report.h"

namespace {
// A field of /proc/meminfo ("MemAvailable: %" SCNu64 " kB"), in bytes; 0 unknown.
uint64_t memoryInfo(const char* format) {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return 0;
  char line[256];
  // Stays 0 when no line matches, which callers read as unknown. The literal text in the format
  // must match too, so other lines are passed over; a matching value of 2048 kB comes back as
  // 2097152.
  uint64_t kib = 0;
  while (std::fgets(line, sizeof(line), f))
    if (std::sscanf(line, format, &kib) == 1) break;
  std::fclose(f);
  return kib * 1024;
}
}  // namespace

uint64_t availableMemory() { return memoryInfo("MemAvailable: %" SCNu64 " kB"); }
uint64_t totalMemory() { return memoryInfo("MemTotal: %" SCNu64 " kB"); }

// The same device and inode: the one file, whatever the paths say.
bool isSameFile(const std::string& output, const std::string& input) {
  struct stat a, b;
  // Standard output has no path to compare, so "-" never counts as the input.
  if (output.empty() || input.empty() || output == "-") return false;
  // An output that does not exist yet fails stat, and there is nothing to overwrite.
  if (stat(output.c_str(), &a) != 0 || stat(input.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder there, a folder, and writable (a read-only mount included).
std::string folderRefusal(const std::string& dir, const std::string& what) {
  const std::string path = dir.empty() ? "." : dir;
  // Built before the system calls, so that no string work comes between a failing call and the
  // reading of its errno.
  const std::string start = "cannot write into the " + what + " '" + path + "': ";
  struct stat info;
  if (stat(path.c_str(), &info) != 0)
    return start + (errno == ENOENT ? "it does not exist (make it first)" : "check its path and permissions");
  if (!S_ISDIR(info.st_mode)) return start + "it is not a folder";
  if (access(path.c_str(), W_OK) == 0) return "";
  return start + (errno == EROFS ? "it is on a read-only file system" : "it is not writable (check its permissions)");
}

// Its framebuffer (colour and depth), the read-back copy, its two finished
// frames, and what llvmpipe keeps per pixel while it draws, with room to spare.
uint64_t workerBytes(int width, int height) { return static_cast<uint64_t>(width) * height * 24 + (64u << 20); }

// A temporary name in the folder, then the real one.
bool writePng(const std::string& dir, long long frame, int width, int height, const unsigned char* rgb,
              std::string* error) {
  char name[64];
  // Frame 42 becomes /frame_000042.png; numbers above 999999 just make the name longer.
  std::snprintf(name, sizeof(name), "/frame_%06lld.png", frame);
  const std::string path = dir + name;
  const std::string temporary = path + ".tmp";
  // Both names are in the same folder, so the rename replaces the target in one step and a
  // half-written PNG never has the final name.
  if (!writePngFile(temporary.c_str(), width, height, rgb, width * 3) ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, because remove() may change errno.
    const int why = errno;
    std::remove(temporary.c_str());
    *error = why == ENOSPC || why == EDQUOT
                 ? "cannot write '" + path + "': the disk is full (free some space, or give --frames another folder)"
                 : "cannot write '" + path + "': check the folder's space and permissions";
    return false;
  }
  return true;
}

int reportInterrupted(long long frame, long long total, bool video, bool quiet, int signal) {
  // Ends the progress line on stderr, so the message starts on a line of its own.
  if (!quiet) std::fputc('\n', stderr);
  report("interrupted at frame %lld of %lld%s", frame, total, video ? ": nothing written" : "");
  return interruptedStatus(signal);
}

namespace {

// One RGB frame (top row first) as planar YUV 4:2:0, BT.601 limited range,
// chroma from each 2x2 block's mean; width and height even.
void rgbToYuv420(const unsigned char* rgb, int width, int height, unsigned char* out) {
  // The three planes lie one after another: at 640x480, 307200 bytes of Y, then 76800 each of U
  // and V.
  unsigned char* yPlane = out;
  unsigned char* uPlane = out + static_cast<size_t>(width) * height;
  unsigned char* vPlane = uPlane + static_cast<size_t>(width / 2) * (height / 2);
  for (int y = 0; y < height; ++y) {
    const unsigned char* p = rgb + static_cast<size_t>(y) * width * 3;
    unsigned char* row = yPlane + static_cast<size_t>(y) * width;
    // The 128 rounds the division by 256. Black gives 0 + 16 = 16, and white (56228 >> 8) + 16 =
    // 235.
    for (int x = 0; x < width; ++x, p += 3) row[x] = static_cast<unsigned char>(((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8) + 16);
  }
  for (int y = 0; y < height / 2; ++y) {
    const unsigned char* a = rgb + static_cast<size_t>(2 * y) * width * 3;
    const unsigned char* b = a + static_cast<size_t>(width) * 3;
    for (int x = 0; x < width / 2; ++x, a += 6, b += 6) {
      // The two pixels side by side in row a and the two below them in row b; the 2 rounds the
      // mean to nearest.
      const int r = (a[0] + a[3] + b[0] + b[3] + 2) >> 2, g = (a[1] + a[4] + b[1] + b[4] + 2) >> 2,
                bl = (a[2] + a[5] + b[2] + b[5] + 2) >> 2;
      // The weights add up to zero, so any grey gives exactly 128. Pure blue gives (28688 >> 8) +
      // 128 = 240. Negative sums rely on the shift rounding down: pure yellow gives -112 + 128 =
      // 16.
      uPlane[static_cast<size_t>(y) * (width / 2) + x] = static_cast<unsigned char>(((-38 * r - 74 * g + 112 * bl + 128) >> 8) + 128);
      vPlane[static_cast<size_t>(y) * (width / 2) + x] = static_cast<unsigned char>(((112 * r - 94 * g - 18 * bl + 128) >> 8) + 128);
    }
  }
}

}  // namespace

// Reads the audio in place: no copy of the input.
media::AudioSource soundOf(const Audio& audio, long long first, long long count) {
  const long long available = static_cast<long long>(audio.frames());
  first = std::clamp(first, 0LL, available);
  // With 1000 frames of audio, first 900 and count 200, the end is 1000 and 100 frames are
  // delivered. A negative count delivers none.
  const long long end = std::min(available, first + std::max(0LL, count));
  // The position is held by shared pointer, so copies of the returned function carry on from one
  // place. The audio is captured by reference and must outlive them all.
  auto next = std::make_shared<long long>(first);
  return [&audio, next, end](int16_t* out, size_t frames) -> size_t {
    const long long take = std::min(static_cast<long long>(frames), end - *next);
    if (take <= 0) return 0;
    // Samples are interleaved, so positions and lengths in frames are multiplied by the channel
    // count.
    std::memcpy(out, audio.samples.data() + *next * audio.channels, sizeof(int16_t) * take * audio.channels);
    *next += take;
    return static_cast<size_t>(take);
  };
}

FrameOutput::~FrameOutput() {
  // Closes only a file that close() has not already ended; stdout belongs to the process.
  if (raw_ != nullptr && raw_ != stdout) std::fclose(raw_);
}

bool FrameOutput::open(const std::string& output, bool yuv, int width, int height, std::string* error) {
  name_ = output;
  width_ = width;
  height_ = height;
  if (output != "-" && media::isVideoName(output)) {
    if (yuv) return (*error = "--yuv420p is for raw frames: a video file converts its frames itself"), false;
    // Nothing is opened yet: openVideo() starts the writer with the name kept above.
    video_ = std::make_unique<media::VideoWriter>();
    return true;
  }
  yuv_ = yuv;
  // Three halves of a byte per pixel for YUV, three bytes for RGB: 460800 or 921600 at 640x480.
  frameBytes_ = static_cast<size_t>(width) * height * (yuv ? 3 : 6) / 2;
  if (yuv) converted_.reset(new unsigned char[frameBytes_]);
  raw_ = output == "-" ? stdout : std::fopen(output.c_str(), "wb");
  if (raw_ == nullptr) {
    *error = "cannot write '" + output + "': check the path and its permissions";
    return false;
  }
  // Static because stdio uses the buffer for as long as the stream is open, and stdout outlives
  // this object. It has to be set before the first write.
  static char buffer[1 << 20];
  setvbuf(raw_, buffer, _IOFBF, sizeof(buffer));
  return true;
}

bool FrameOutput::openVideo(const media::VideoFormat& format, media::AudioSource sound, std::string* error) {
  // Needs an open() that chose a video, which creates video_ and sets name_.
  return video_->open(name_, format, std::move(sound), error);
}

bool FrameOutput::write(long long frame, const unsigned char* rgb, std::string* error) {
  if (video_) {
    if (video_->addFrame(rgb)) return true;
    *error = video_->error();
    return false;
  }
  if (yuv_) {
    // The one conversion buffer serves this path alone; frames from the workers arrive converted
    // and go through writeConverted().
    rgbToYuv420(rgb, width_, height_, converted_.get());
    return writeRaw(frame, converted_.get(), error);
  }
  return writeRaw(frame, rgb, error);
}

replay::Conversion FrameOutput::workerConversion() {
  // Left empty, it tells the pipeline to hand on RGB frames as drawn.
  replay::Conversion conversion;
  if (video_) {
    if (!toYuv_.open(width_, height_)) return conversion;  // the writer converts, as it does for --dll
    conversion.bytes = toYuv_.yuvBytes();
    // Captures this object, which must therefore stay in place while the workers run. They are
    // forked processes, so each converts with its own copy of toYuv_.
    conversion.convert = [this](const unsigned char* rgb, unsigned char* out) { toYuv_.convert(rgb, out); };
  } else if (raw_ != nullptr && yuv_) {
    conversion.bytes = frameBytes_;
    const int width = width_, height = height_;
    conversion.convert = [width, height](const unsigned char* rgb, unsigned char* out) {
      rgbToYuv420(rgb, width, height, out);
    };
  }
  return conversion;
}

bool FrameOutput::writeConverted(long long frame, const unsigned char* data, std::string* error) {
  if (video_) {
    // Follows the choice made in workerConversion(): if the converter did not open, the workers
    // delivered RGB.
    if (!toYuv_.isOpen() ? video_->addFrame(data) : video_->addYuvFrame(data)) return true;
    *error = video_->error();
    return false;
  }
  return writeRaw(frame, data, error);
}

// Raw frames as they are to the file or pipe (none without -o).
bool FrameOutput::writeRaw(long long frame, const unsigned char* data, std::string* error) {
  if (raw_ == nullptr) return true;  // no -o: PNG frames alone
  if (std::fwrite(data, 1, frameBytes_, raw_) != frameBytes_) {
    *error = "cannot write frame " + std::to_string(frame) + " to the output (the reader has gone?)";
    return false;
  }
  return true;
}

int FrameOutput::close(bool ok, int status, const volatile sig_atomic_t* stop) {
  if (video_) {
    if (!ok || *stop != 0) {
      video_->discard();
    } else if (!video_->finish(stop)) {
      // A signal during finish() is not an output error, so it is left to the caller to report.
      if (*stop != 0) return status;
      report("%s", video_->error().c_str());
      return kExitOutput;
    }
    return status;
  }
  if (raw_ == stdout) {
    raw_ = nullptr;
    // Buffered frames may only fail here, after every fwrite succeeded. An earlier failure keeps
    // its own status.
    if (std::fflush(stdout) != 0 && status == 0) {
      report("cannot write the last frames to the output");
      return kExitOutput;
    }
  } else if (raw_ != nullptr) {
    // fclose writes out what is still buffered, so its result counts. Clearing raw_ keeps the
    // destructor from closing the file again.
    const bool closed = std::fclose(raw_) == 0;
    raw_ = nullptr;
    if (!closed && status == 0) return kExitOutput;
  }
  return status;
}
