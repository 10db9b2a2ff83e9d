// media_encode_open.cpp: the video writer's start (see media_encode.h): the
// temporary file, the muxer, the picture's encoder (the sound's is in
// media_encode_audio.cpp), the frames, the header and the encoder's thread.
// Linux platform code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/media_encode.h"
#include "app/media_encode_state.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace media {

namespace {

constexpr int kQueueFrames = 6;        // converted frames waiting for the encoder
constexpr int kConversionThreads = 4;  // RGB to YUV 4:2:0 in this many bands at once

}  // namespace

// The temporary file: hidden, beside the target, unique to this render.
std::string VideoWriter::State::makeTemporary() {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = path.substr(folder.size());
  const std::string extension = path.substr(path.size() - std::strlen(container->extension));
  std::string pattern = folder + "." + base + ".XXXXXX.partial" + extension;
  const int fd = mkostemps(pattern.data(), static_cast<int>(std::strlen(".partial") + extension.size()), O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOSPC || errno == EDQUOT) return "the disk is full writing " + path + ": nothing written";
    return "cannot write in '" + (folder.empty() ? std::string(".") : folder) + "': check its permissions";
  }
  temporary = pattern;
  ::fchmod(fd, newFileMode());
  ::close(fd);
  return "";
}

// The picture's encoder and stream.
std::string VideoWriter::State::openPicture(bool globalHeader) {
  const Container& c = *container;
  const AVCodec* videoCodec = avcodec_find_encoder_by_name(c.videoCodec);
  if (!videoCodec) return std::string("libavcodec has no ") + c.videoCodec + " encoder";
  video = avcodec_alloc_context3(videoCodec);
  const AVRational rate = av_d2q(format.fps, 1000000);
  video->width = format.width;
  video->height = format.height;
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->time_base = av_inv_q(rate);
  video->framerate = rate;
  video->color_range = AVCOL_RANGE_MPEG;
  video->colorspace = AVCOL_SPC_SMPTE170M;
  video->thread_count = format.threads;
  if (globalHeader) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (std::strcmp(c.videoCodec, "libx264") == 0) {
    av_dict_set(&options, "preset", format.x264Preset.empty() ? kDefaultX264Preset : format.x264Preset.c_str(), 0);
    av_dict_set(&options, "crf", "18", 0);
  } else {
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
    av_dict_set(&options, "crf", "30", 0);
    video->bit_rate = 0;
  }
  const int opened = avcodec_open2(video, videoCodec, &options);
  av_dict_free(&options);
  if (opened < 0) return "cannot start the " + std::string(c.videoCodec) + " encoder (" + avError(opened) + ")";
  videoStream = avformat_new_stream(mux, nullptr);
  avcodec_parameters_from_context(videoStream->codecpar, video);
  videoStream->time_base = video->time_base;
  videoStream->avg_frame_rate = rate;
  return "";
}

// The conversion, the packets and the queue's frames. The colour conversion
// runs in bands on threads of its own: at 1280x720 one thread would spend
// most of each frame's time on it.
std::string VideoWriter::State::allocateFrames() {
  scale = makeYuvConversion(format.width, format.height, kConversionThreads);
  source = av_frame_alloc();
  packet = av_packet_alloc();
  sound.packet = av_packet_alloc();
  for (int i = 0; i < kQueueFrames; ++i) {
    AVFrame* f = av_frame_alloc();
    if (!f) return "no memory for the video's frames";
    spare.push_back(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = format.width;
    f->height = format.height;
    if (av_frame_get_buffer(f, 0) < 0) return "no memory for the video's frames";
  }
  if (!scale || !source || !packet || !sound.packet) return "no memory for the video";
  return "";
}

// The file opened and the container's header written.
std::string VideoWriter::State::writeHeader() {
  const int io = avio_open(&mux->pb, temporary.c_str(), AVIO_FLAG_WRITE);
  if (io < 0) return "cannot write '" + path + "' (" + avError(io) + ")";
  AVDictionary* options = nullptr;
  if (std::strcmp(container->muxer, "mp4") == 0 || std::strcmp(container->muxer, "mov") == 0)
    av_dict_set(&options, "movflags", "+faststart", 0);
  const int header = avformat_write_header(mux, &options);
  av_dict_free(&options);
  if (header < 0) {
    fail(header, "cannot write " + path);
    return error;
  }
  headerWritten = true;
  return "";
}

// Makes the temporary file, opens the muxer and the encoders, writes the header and starts the thread.
bool VideoWriter::open(const std::string& path, const VideoFormat& format, AudioSource sound, std::string* error) {
  State& s = *state_;
  av_log_set_level(AV_LOG_ERROR);  // the libraries' own lines: errors only
  s.path = path;
  s.format = format;
  s.sound.source = std::move(sound);
  s.container = containerFor(path);
  auto refuse = [&](const std::string& why) {
    *error = why;
    discard();
    return false;
  };
  if (!s.container) return refuse("cannot write '" + path + "': give a name ending in .mp4, .mov, .mkv or .webm");
  if (format.width % 2 || format.height % 2 || format.width < 2 || format.height < 2)
    return refuse("a video needs an even width and height");
  if (format.channels > 0 && !s.sound.source)
    return refuse("cannot read the sound again for " + path + ": nothing written");
  std::string refused = s.makeTemporary();
  if (!refused.empty()) return refuse(refused);
  if (avformat_alloc_output_context2(&s.mux, nullptr, s.container->muxer, s.temporary.c_str()) < 0 || !s.mux)
    return refuse(std::string("libavformat has no ") + s.container->muxer + " muxer");
  const bool globalHeader = (s.mux->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  refused = s.openPicture(globalHeader);
  if (refused.empty() && format.channels > 0) refused = s.openSound(globalHeader);
  if (refused.empty()) refused = s.allocateFrames();
  if (refused.empty()) refused = s.writeHeader();
  if (!refused.empty()) return refuse(refused);
  s.thread = std::thread([&s] { s.run(); });
  return true;
}

}  // namespace media
