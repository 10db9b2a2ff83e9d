// wav_sound.cpp: a WAV file read block by block at the frames' offsets.
#include "app/wav_sound.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/offline.h"

namespace {

// Moves to a byte of the file; 64-bit offsets on every platform.
bool seekTo(FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The file's length in bytes, or false.
bool fileSize(FILE* file, uint64_t* size) {
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) != 0) return false;
  const long long end = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return false;
  const long long end = ftello(file);
#endif
  if (end < 0) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

}  // namespace

WavFile::~WavFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// The header through the shared parser, read from the file.
bool WavFile::open(const std::string& path, std::string* error) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    *error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  uint64_t size = 0;
  const WavBytes fromFile = [this](uint64_t offset, unsigned char* out, size_t count) {
    return seekTo(file_, offset) && std::fread(out, 1, count, file_) == count;
  };
  bool unreadable = !fileSize(file_, &size);
  if (!unreadable && !parseWavHeader(fromFile, size, &format_, error)) {
    unreadable = std::ferror(file_) != 0;
    if (!unreadable) {
      *error = "'" + path + "': " + *error;
      return false;
    }
  }
  if (unreadable) {
    *error = "cannot read '" + path + "'";
    return false;
  }
  return true;
}

// The frames' bytes in one read, converted.
size_t WavFile::read(uint64_t first, int16_t* out, size_t count) {
  if (first >= format_.frames) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, format_.frames - first));
  const size_t frameBytes = format_.frameBytes();
  bytes_.resize(count * frameBytes);
  size_t got = 0;
  if (seekTo(file_, format_.dataOffset + first * frameBytes)) got = std::fread(bytes_.data(), 1, bytes_.size(), file_);
  if (got < bytes_.size() && failure_.empty()) failure_ = "cannot read '" + path_ + "': it ended or changed while read";
  const size_t frames = got / frameBytes;
  convertWavFrames(bytes_.data(), frames, format_, out);
  return frames;
}

// The file, then the run's frames.
bool WavSound::open(const std::string& path, const RunDescription& options, std::string* error) {
  if (!file_.open(path, error)) return false;
  window_.reshape();
  countFrames(options);
  return true;
}

void WavSound::countFrames(const RunDescription& options) { total_ = offlineFrameCount(options, seconds()); }

// The block at the frame, read from its place in the file.
SoundWindow::Frames WavWindow::framesAt(long long first) {
  return {block_, file_->read(static_cast<uint64_t>(first), block_, kVisPositions)};
}

void WavSound::visAt(double seconds, PlayState state, VisData* out) {
  window_.visAt(seconds, state == PlayState::Stopped, out);
}

// The input's checks in loadRunInput's order and words.
bool loadWavRun(const RunDescription& options, WavSound* sound, std::string* trackName, std::string* error) {
  if (!inputFound(options.input, error)) return false;
  if (!sound->open(options.input, options, error)) return false;
  *trackName = runTrackName(options, "");
  return checkRunLength(options, sound->seconds(), error);
}

// A reader of its own that moves on through the file.
std::function<size_t(int16_t* out, size_t frames)> wavFramesFrom(const std::string& path, long long first,
                                                                 long long count) {
  auto file = std::make_shared<WavFile>();
  std::string ignored;
  if (!file->open(path, &ignored)) return nullptr;
  const long long available = static_cast<long long>(file->format().frames);
  first = std::clamp(first, 0LL, available);
  const long long end = std::min(available, first + std::max(0LL, count));
  auto next = std::make_shared<long long>(first);
  return [file, next, end](int16_t* out, size_t frames) -> size_t {
    const long long take = std::min(static_cast<long long>(frames), end - *next);
    if (take <= 0) return 0;
    const size_t got = file->read(static_cast<uint64_t>(*next), out, static_cast<size_t>(take));
    *next += static_cast<long long>(got);
    return got;
  };
}
