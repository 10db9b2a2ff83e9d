// media_encode.cpp: the video writer (see media_encode.h); its sound is in media_encode_audio.cpp. Linux platform code.
//
// Index:
//   containers     the extension's muxer, codecs and their options
//   State          the picture's side freed; failures sorted
//   packets        encoder output into the muxer
//   threads        the pictures from the queue, the sound's thread beside them
//   file           the finished file closed, synced and renamed
//   (open          temporary file, streams, encoders, header, thread: media_encode_open.cpp)
//   frames, finish, discard
#include "app/media_encode.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/media_encode_state.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace media {

const char kDefaultX264Preset[] = "superfast";

namespace {

const Container kContainers[] = {
    {".mp4", "mp4", "libx264", "aac", "AAC", 192000, false},
    {".mov", "mov", "libx264", "aac", "AAC", 192000, false},
    {".mkv", "matroska", "libx264", "flac", "FLAC", 0, true},
    {".webm", "webm", "libvpx-vp9", "libopus", "Opus", 160000, true},
};

}  // namespace

// The container `path` names by its extension (any case), or null.
const Container* containerFor(const std::string& path) {
  for (const Container& c : kContainers) {
    const size_t n = std::strlen(c.extension);
    if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, c.extension) == 0) return &c;
  }
  return nullptr;
}

// libav's words for an error code.
std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// Whether the name's extension is one of the containers.
bool isVideoName(const std::string& path) { return containerFor(path) != nullptr; }

// Read from /proc: umask() itself would change the mask, for a moment, for every thread.
mode_t newFileMode() {
  unsigned mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[128];
    while (std::fgets(line, sizeof(line), f))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(f);
  }
  return static_cast<mode_t>(0666 & ~mask);
}

// Frees the pictures' frames, packet, converter and encoder, and the muxer.
VideoWriter::State::~State() {
  for (AVFrame* f : ready) av_frame_free(&f);
  for (AVFrame* f : spare) av_frame_free(&f);
  av_frame_free(&source);
  av_packet_free(&packet);
  sws_freeContext(scale);
  avcodec_free_context(&video);
  if (mux) {
    if (mux->pb) avio_closep(&mux->pb);
    avformat_free_context(mux);
  }
}

// Records the first failure: ENOSPC and EDQUOT as a full disk, the rest as
// they are. Always false.
bool VideoWriter::State::fail(int code, const std::string& what) {
  std::lock_guard<std::mutex> hold(lock);
  if (failed.load()) return false;
  if (code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT) ||
      (mux && mux->pb && (mux->pb->error == AVERROR(ENOSPC) || mux->pb->error == AVERROR(EDQUOT)))) {
    failure = WriteFailure::DiskFull;
    error = "the disk is full writing " + path + ": nothing written";
  } else {
    failure = WriteFailure::Other;
    error = what + (code < 0 ? " (" + avError(code) + ")" : "") + ": nothing written";
  }
  failed = true;
  changed.notify_all();
  return false;
}

// Moves every packet the encoder has ready into the muxer.
bool VideoWriter::State::writePackets(AVCodecContext* codec, AVStream* stream, AVPacket* packet) {
  for (;;) {
    if (stopping) return false;  // discard(): the encoder's delayed frames are not waited for
    int got = avcodec_receive_packet(codec, packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return fail(got, "the encoder failed on " + path);
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    if (codec == sound.codec && container->primingInStamps) {
      const int64_t priming = av_rescale_q(codec->initial_padding, {1, codec->sample_rate}, stream->time_base);
      packet->pts += priming;
      packet->dts += priming;
    }
    packet->stream_index = stream->index;
    std::lock_guard<std::mutex> hold(muxLock);
    int wrote = av_interleaved_write_frame(mux, packet);
    if (wrote < 0) return fail(wrote, "cannot write " + path);
  }
}

// Sends a frame (null: the end) to an encoder and writes what comes out.
bool VideoWriter::State::encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  int sent = avcodec_send_frame(codec, frame);
  if (sent < 0) return fail(sent, "the encoder failed on " + path);
  return writePackets(codec, stream, codec == sound.codec ? sound.packet : packet);
}

// Encodes one picture.
bool VideoWriter::State::encodeFrame(AVFrame* frame) {
  frame->pts = framesOut.load();
  if (!encode(video, videoStream, frame)) return false;
  ++framesOut;
  return true;
}

// The encoder's thread; finish() waits for threadDone.
void VideoWriter::State::run() {
  encodeAll();
  {
    std::lock_guard<std::mutex> hold(lock);
    threadDone = true;
  }
  changed.notify_all();
}

// Queued frames in order until finish() or discard(), the sound on a thread
// of its own beside it; then the index, and the file closed and synced.
void VideoWriter::State::encodeAll() {
  std::thread soundThread;
  if (sound.codec) soundThread = std::thread([this] { runSound(); });
  bool ok = true;
  for (;;) {
    AVFrame* frame = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return !ready.empty() || finishing || stopping || failed; });
      if (stopping || failed) {
        ok = false;
        break;
      }
      if (ready.empty()) break;  // finishing, every frame in
      frame = ready.front();
      ready.pop_front();
    }
    ok = encodeFrame(frame);
    {
      std::lock_guard<std::mutex> hold(lock);
      spare.push_back(frame);
    }
    changed.notify_all();
    if (!ok) break;
  }
  // The end: the picture encoder's delayed packets, the rest of the sound, the index.
  if (ok) ok = encode(video, videoStream, nullptr);
  {
    std::lock_guard<std::mutex> hold(lock);
    videoDone = true;
  }
  changed.notify_all();
  if (soundThread.joinable()) soundThread.join();
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!ok || failed || stopping) return;
  }
  const int trailer = av_write_trailer(mux);
  if (trailer < 0 || mux->pb->error < 0) {
    fail(trailer < 0 ? trailer : mux->pb->error, "cannot write " + path);
    return;
  }
  closeFile();
}

// Closes and syncs the finished file.
bool VideoWriter::State::closeFile() {
  avio_flush(mux->pb);
  const int flushError = mux->pb->error;
  const int closed = avio_closep(&mux->pb);
  if (flushError < 0 || closed < 0) return fail(flushError < 0 ? flushError : closed, "cannot write " + path);
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    const int code = AVERROR(errno);
    if (fd >= 0) ::close(fd);
    return fail(code, "cannot write " + path);
  }
  ::close(fd);
  return true;
}

namespace {

// A test's hook: with CORVELLE_TEST_RENAME_PAUSE=FILE the rename waits half
// a second, FILE made at its start, so that a signal can be sent then.
void pauseInRename() {
  const char* marker = std::getenv("CORVELLE_TEST_RENAME_PAUSE");
  if (marker == nullptr || *marker == '\0') return;
  if (FILE* f = std::fopen(marker, "w")) std::fclose(f);
  usleep(500 * 1000);
}

}  // namespace

// The finished file renamed into place, SIGINT and SIGTERM held meanwhile;
// one that came by then undoes it: an earlier file of the name is swapped
// back (the two were exchanged, not one renamed over the other), a new name
// removed.
bool VideoWriter::State::commit(const volatile sig_atomic_t* stop) {
  sigset_t held, before;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &held, &before);
  bool exchanged = false, renamed = false;
  int code = 0;
  if (stop == nullptr || *stop == 0) {
    exchanged = ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0;
    // No earlier file, or a file system that cannot exchange: a plain rename.
    renamed = exchanged || ((errno == ENOENT || errno == EINVAL || errno == ENOSYS) &&
                            std::rename(temporary.c_str(), path.c_str()) == 0);
    if (!renamed) code = AVERROR(errno);
    pauseInRename();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);  // a signal held meanwhile is taken here
  if (stop != nullptr && *stop != 0) {
    if (exchanged) ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
    else if (renamed) std::remove(path.c_str());
    return false;  // discard() removes the temporary file
  }
  if (!renamed) return fail(code, "cannot write " + path + ": check its permissions");
  if (exchanged) std::remove(temporary.c_str());  // the earlier file
  temporary.clear();
  // The rename itself on the disk: the folder synced.
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// An idle writer: open() starts it.
VideoWriter::VideoWriter() : state_(std::make_unique<State>()) {}

// Stops the threads and removes an unfinished file.
VideoWriter::~VideoWriter() { discard(); }

// A spare frame, writable, once the encoder has one free; null once the write has failed.
AVFrame* VideoWriter::State::spareFrame() {
  AVFrame* frame = nullptr;
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return !spare.empty() || failed; });
    if (failed) return nullptr;
    frame = spare.front();
    spare.pop_front();
  }
  if (av_frame_make_writable(frame) < 0) {
    {
      std::lock_guard<std::mutex> hold(lock);
      spare.push_back(frame);
    }
    fail(AVERROR(ENOMEM), "no memory for the video's frames");
    return nullptr;
  }
  return frame;
}

// Hands a filled frame to the encoder's thread.
bool VideoWriter::State::queueFrame(AVFrame* frame) {
  {
    std::lock_guard<std::mutex> hold(lock);
    ready.push_back(frame);
    ++framesIn;
  }
  changed.notify_all();
  return true;
}

// Converts one RGB frame into a spare YUV frame and queues it for the encoder.
bool VideoWriter::addFrame(const unsigned char* rgb) {
  State& s = *state_;
  AVFrame* frame = s.spareFrame();
  if (frame == nullptr) return false;
  s.source->format = AV_PIX_FMT_RGB24;
  s.source->width = s.format.width;
  s.source->height = s.format.height;
  s.source->data[0] = const_cast<uint8_t*>(rgb);
  s.source->linesize[0] = s.format.width * 3;
  const int converted = sws_scale_frame(s.scale, frame, s.source);
  if (converted < 0) {
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.spare.push_back(frame);
    }
    return s.fail(converted, "cannot convert a frame for " + s.path);
  }
  return s.queueFrame(frame);
}

// Copies an already converted frame's planes into a spare frame and queues it.
bool VideoWriter::addYuvFrame(const unsigned char* yuv) {
  State& s = *state_;
  AVFrame* frame = s.spareFrame();
  if (frame == nullptr) return false;
  const int width = s.format.width, height = s.format.height;
  const unsigned char* in = yuv;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? width : width / 2, h = plane == 0 ? height : height / 2;
    for (int y = 0; y < h; ++y, in += w)
      std::memcpy(frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane], in, static_cast<size_t>(w));
  }
  return s.queueFrame(frame);
}

// Lets the thread encode the rest and finish the file, then renames it;
// false (nothing kept) on a failure or a stop.
bool VideoWriter::finish(const volatile sig_atomic_t* stop) {
  State& s = *state_;
  if (!s.thread.joinable()) return false;
  {
    std::unique_lock<std::mutex> hold(s.lock);
    s.finishing = true;
    s.changed.notify_all();
    while (!s.threadDone && !(stop != nullptr && *stop != 0))
      s.changed.wait_for(hold, std::chrono::milliseconds(50));
  }
  if (s.failed || !s.threadDone || !s.commit(stop)) {
    discard();
    return false;
  }
  s.thread.join();
  return true;
}

// Stops the thread and removes the temporary file.
void VideoWriter::discard() {
  State& s = *state_;
  if (s.thread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.stopping = true;
    }
    s.changed.notify_all();
    s.thread.join();
  }
  if (s.mux && s.mux->pb) avio_closep(&s.mux->pb);
  if (!s.temporary.empty()) std::remove(s.temporary.c_str());
  s.temporary.clear();
}

// The first failure's message, its kind and the pictures encoded.
const std::string& VideoWriter::error() const { return state_->error; }
WriteFailure VideoWriter::failure() const { return state_->failure; }
long long VideoWriter::framesWritten() const { return state_->framesOut.load(); }

}  // namespace media
