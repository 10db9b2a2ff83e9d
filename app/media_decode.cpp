// media_decode.cpp: the decoder. libavformat reads the chosen stream's
// packets, libavcodec decodes them, the cut at the start and the end is made
// on the decoded frames at the input's own rate (as ffmpeg's input -ss and
// -t do), and libswresample turns what is kept into 44.1 kHz stereo 16-bit
// (or 16-bit at the input's own rate and channels).
//
// Index:
//   trackLayout   the layouts of a kept track, by channel count
//   State         one open input: seek, corrupt packets, the resampler, the
//                 cut of each decoded frame, the decoding loop
//   MediaDecoder  open (the stream chosen, the shape), seek, read, counts
//   whole files   noSoundMessage, decodeMediaFile
#include "app/media_decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/report.h"

namespace {

// libav's words for an error code.
std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// A time in seconds as libav's microseconds, rounded as ffmpeg's -ss and -t.
int64_t toMicros(double seconds) { return std::llround(seconds * AV_TIME_BASE); }

// libav's lines: a demuxer's and a decoder's are dropped (a damaged input
// says so in the decoder's one warning), whatever level another part of the
// program (the encoder) lets through; the rest go to libav's own printer.
void quietReading(void* object, int level, const char* format, va_list args) {
  if (object != nullptr) {
    const AVClass* kind = *static_cast<const AVClass* const*>(object);
    if (kind == avformat_get_class() && static_cast<const AVFormatContext*>(object)->iformat != nullptr) return;
    if (kind == avcodec_get_class()) {
      const AVCodec* codec = static_cast<const AVCodecContext*>(object)->codec;
      if (codec != nullptr && av_codec_is_decoder(codec)) return;
    }
  }
  av_log_default_callback(object, level, format, args);
}

}  // namespace

// libav's names of the layouts, by channel count.
void trackLayout(int channels, AVChannelLayout* out) {
  static const char* const kNames[kMaxKeptChannels] = {"mono", "stereo", "3.0", "quad", "5.0", "5.1", "6.1", "7.1"};
  if (channels < 1 || channels > kMaxKeptChannels || av_channel_layout_from_string(out, kNames[channels - 1]) < 0)
    av_channel_layout_default(out, channels);
}

// Everything one open input holds; reset by open() and seek().
struct MediaDecoder::State {
  std::string path;                // the input, for messages
  bool warn = true;                // report the first corrupt packet
  DecodeShape shape = DecodeShape::Analysis;
  int outRate = kDecodeRate;       // what read() gives
  int outChannels = kDecodeChannels;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;       // made for the first frame; remade when its format changes
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;                 // the chosen audio stream's index
  int64_t startMicros = 0;         // the cut's start from the input's beginning; 0: no cut
  int64_t lengthMicros = -1;       // the cut's length; below 0: to the end
  int swrRate = 0;                 // the resampler's input: rate, sample format, layout
  int swrFormat = -1;
  AVChannelLayout swrLayout{};
  int64_t keptIn = 0;              // input samples kept since the cut's start
  int64_t nextPts = AV_NOPTS_VALUE;  // where the last frame ended (stream time base)
  bool needPacket = false;         // the decoder failed on a packet: feed it the next one
  bool inputDone = false;          // no more packets: end of input, a read error, or the cut's end
  bool drainSent = false;          // the decoder was told the input ended
  bool decoderDone = false;        // the decoder gave its last frame (or the cut ended)
  bool flushed = false;            // the resampler gave its tail
  bool ended = false;              // read() delivered the last sample
  bool warned = false;             // the corrupt-packet line was written
  std::vector<int16_t> pending;    // converted frames not yet read
  size_t pendingAt = 0;            // values of `pending` already read
  std::string failure;             // why reading stopped early
  MediaDecodeStats stats;
  int64_t bytesBefore = 0;         // bytes read by the opens before a seek

  ~State() { close(); }

  // Places the demuxer at the cut's start, as ffmpeg's -ss does; a seek that
  // fails leaves the cut to drop what comes first.
  void seekToStart() {
    int64_t target = startMicros + (format->start_time != AV_NOPTS_VALUE ? format->start_time : 0);
    // Streams that reorder frames seek a little earlier, so that the frame
    // at the start is reached whole.
    bool reorders = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) reorders = reorders || format->streams[i]->codecpar->video_delay;
    if (reorders && !(format->iformat->flags & AVFMT_SEEK_TO_PTS)) target -= 3 * AV_TIME_BASE / 23;
    avformat_seek_file(format, -1, INT64_MIN, target, target, 0);
  }

  // Frees everything libav holds.
  void close() {
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  // One line for the first corrupt packet; the rest are skipped quietly.
  void corrupt(int code) {
    ++stats.corruptPackets;
    if (!warn || warned) return;
    warned = true;
    const double at = nextPts == AV_NOPTS_VALUE ? 0.0 : nextPts * av_q2d(format->streams[stream]->time_base);
    report("warning: '%s': skipped corrupt data near %.2f s (%s); the rest goes on", path.c_str(), at,
           avError(code).c_str());
  }

  // Appends the resampler's tail to `pending`.
  void flushResampler() {
    if (swr == nullptr) return;
    const int room = swr_get_out_samples(swr, 0);
    if (room <= 0) return;
    const size_t at = pending.size();
    pending.resize(at + static_cast<size_t>(room) * outChannels);
    uint8_t* out = reinterpret_cast<uint8_t*>(pending.data() + at);
    const int got = swr_convert(swr, &out, room, nullptr, 0);
    pending.resize(at + static_cast<size_t>(std::max(got, 0)) * outChannels);
  }

  // A resampler for the frame's rate, format and layout, flushing the old
  // one first when they change. False when libswresample refuses them.
  bool resamplerFor(const AVFrame* f) {
    AVChannelLayout layout{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&layout, f->ch_layout.nb_channels);
    else
      av_channel_layout_copy(&layout, &f->ch_layout);
    if (swr != nullptr && f->sample_rate == swrRate && f->format == swrFormat &&
        av_channel_layout_compare(&layout, &swrLayout) == 0) {
      av_channel_layout_uninit(&layout);
      return true;
    }
    flushResampler();
    swr_free(&swr);
    av_channel_layout_uninit(&swrLayout);
    AVChannelLayout target{};
    trackLayout(outChannels, &target);
    int code = swr_alloc_set_opts2(&swr, &target, AV_SAMPLE_FMT_S16, outRate, &layout,
                                   static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    if (code >= 0) code = swr_init(swr);
    av_channel_layout_uninit(&target);
    if (code < 0) {
      av_channel_layout_uninit(&layout);
      swr_free(&swr);
      failure = "'" + path + "': cannot convert its sound (" + avError(code) + ")";
      return false;
    }
    swrLayout = layout;
    swrRate = f->sample_rate;
    swrFormat = f->format;
    return true;
  }

  // Cuts one decoded frame to the window and converts what is kept into `pending`.
  void takeFrame(const AVFrame* f) {
    const AVStream* st = format->streams[stream];
    int64_t pts = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = nextPts;
    const int rate = f->sample_rate > 0 ? f->sample_rate : 1;
    const AVRational perSample{1, rate};
    if (pts != AV_NOPTS_VALUE)
      nextPts = pts + av_rescale_q(f->nb_samples, perSample, st->time_base);
    int64_t drop = 0;
    if (startMicros > 0 && pts != AV_NOPTS_VALUE) {
      // Timestamps from the input's start plus the cut's start, in samples.
      const int64_t origin = startMicros + (format->start_time != AV_NOPTS_VALUE ? format->start_time : 0);
      const int64_t at = av_rescale_q(pts - av_rescale_q(origin, AV_TIME_BASE_Q, st->time_base), st->time_base,
                                      perSample);
      drop = std::clamp<int64_t>(-at, 0, f->nb_samples);
    }
    int64_t keep = f->nb_samples - drop;
    if (lengthMicros >= 0) {
      const int64_t limit = av_rescale_q(lengthMicros, AV_TIME_BASE_Q, perSample);
      if (keptIn + keep >= limit) {
        keep = std::max<int64_t>(limit - keptIn, 0);
        inputDone = decoderDone = true;  // the cut's end: read no further
      }
    }
    if (keep <= 0 || !resamplerFor(f)) return;
    keptIn += keep;
    const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(f->format));
    const int channels = f->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f->format));
    std::vector<const uint8_t*> in(planar ? channels : 1);
    for (size_t p = 0; p < in.size(); ++p)
      in[p] = f->extended_data[p] + drop * bytes * (planar ? 1 : channels);
    const int room = swr_get_out_samples(swr, static_cast<int>(keep));
    const size_t at = pending.size();
    pending.resize(at + static_cast<size_t>(std::max(room, 0)) * outChannels);
    uint8_t* out = reinterpret_cast<uint8_t*>(pending.data() + at);
    const int got = swr_convert(swr, &out, room, in.data(), static_cast<int>(keep));
    pending.resize(at + static_cast<size_t>(std::max(got, 0)) * outChannels);
  }

  // Decodes until `pending` holds sound; false at the end of the stream.
  bool fill() {
    while (pending.size() == pendingAt) {
      pending.clear();
      pendingAt = 0;
      if (flushed) return false;
      if (decoderDone) {
        flushResampler();
        flushed = true;
        continue;
      }
      if (!needPacket) {
        const int got = avcodec_receive_frame(codec, frame);
        if (got == 0) {
          takeFrame(frame);
          av_frame_unref(frame);
          continue;
        }
        if (got == AVERROR_EOF) {
          decoderDone = true;
          continue;
        }
        if (got != AVERROR(EAGAIN)) {
          corrupt(got);
          needPacket = true;
          continue;
        }
      }
      needPacket = false;
      if (inputDone) {
        if (drainSent) {  // a decoder that neither drains nor ends: stop here
          decoderDone = true;
          continue;
        }
        avcodec_send_packet(codec, nullptr);
        drainSent = true;
        continue;
      }
      const int read = av_read_frame(format, packet);
      if (read < 0) {
        if (read != AVERROR_EOF && !(format->pb != nullptr && avio_feof(format->pb)))
          failure = "'" + path + "': cannot read it further (" + avError(read) + ")";
        inputDone = true;
        continue;
      }
      if (packet->stream_index == stream) {
        ++stats.packetsRead;
        const int sent = avcodec_send_packet(codec, packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) corrupt(sent);
      }
      av_packet_unref(packet);
    }
    return true;
  }
};

MediaDecoder::MediaDecoder() : state_(std::make_unique<State>()) {}
MediaDecoder::~MediaDecoder() = default;

// Opens the input, chooses its audio stream and places it at the start.
bool MediaDecoder::open(const std::string& path, double startSeconds, double seconds, std::string* error,
                        bool warn, DecodeShape shape) {
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.path = path;
  s.warn = warn;
  s.shape = shape;
  s.startMicros = startSeconds > 0 ? toMicros(startSeconds) : 0;
  s.lengthMicros = seconds >= 0 ? toMicros(seconds) : -1;
  av_log_set_level(AV_LOG_QUIET);  // the decoder says what matters itself, in one line
  av_log_set_callback(quietReading);
  // Always a file: a name with a colon in it is not a protocol's address.
  int code = avformat_open_input(&s.format, ("file:" + path).c_str(), nullptr, nullptr);
  if (code == AVERROR(ENOENT)) {
    *error = "input '" + path + "' not found: check the path";
    return false;
  }
  if (code == AVERROR(EACCES)) {
    *error = "cannot open '" + path + "': " + std::strerror(EACCES);
    return false;
  }
  if (code == AVERROR_INVALIDDATA || code == AVERROR(EINVAL)) {  // a format no demuxer knows, whatever the name says
    *error = "'" + path + "' is not a sound or video file this program reads: give an audio file";
    return false;
  }
  if (code < 0) {
    *error = "'" + path + "' is not a sound or video file this program reads (" + avError(code) + ")";
    return false;
  }
  code = avformat_find_stream_info(s.format, nullptr);
  if (code < 0) {
    *error = "'" + path + "': cannot read its streams (" + avError(code) + ")";
    return false;
  }
  const AVCodec* decoder = nullptr;
  s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (s.stream == AVERROR_DECODER_NOT_FOUND) {
    *error = "'" + path + "': no decoder for its sound";
    return false;
  }
  if (s.stream < 0) {
    *error = "'" + path + "' has no audio stream: give a file with sound";
    return false;
  }
  // The first seek, as ffmpeg's -ss makes it: before the other streams are
  // set aside (the demuxer then seeks by its default stream, a video's key
  // frames, which gives the sound its run-in) and before the decoder opens.
  if (s.startMicros > 0) s.seekToStart();
  for (unsigned i = 0; i < s.format->nb_streams; ++i)
    if (static_cast<int>(i) != s.stream) s.format->streams[i]->discard = AVDISCARD_ALL;
  AVStream* st = s.format->streams[s.stream];
  s.codec = avcodec_alloc_context3(decoder);
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (s.codec == nullptr || s.packet == nullptr || s.frame == nullptr) {
    *error = "out of memory opening '" + path + "'";
    return false;
  }
  code = avcodec_parameters_to_context(s.codec, st->codecpar);
  s.codec->pkt_timebase = st->time_base;
  if (code >= 0) code = avcodec_open2(s.codec, decoder, nullptr);
  if (code < 0) {
    *error = "'" + path + "': cannot decode its sound (" + avError(code) + ")";
    return false;
  }
  // The input's own shape, as its stream states it (the frames that differ
  // from it later are converted to it).
  if (shape == DecodeShape::Input) {
    const int channels = s.codec->ch_layout.nb_channels;
    if (s.codec->sample_rate > 0) s.outRate = s.codec->sample_rate;
    if (channels > 0 && channels <= kMaxKeptChannels) s.outChannels = channels;
    if (channels > kMaxKeptChannels) report(stereoTrackMessage(channels));
  }
  return true;
}

// The shape read() gives: the analysis's, or the input's own from open().
int MediaDecoder::rate() const { return state_->outRate; }
int MediaDecoder::channels() const { return state_->outChannels; }

// A new start: the input opened again there, so that the samples are those
// a first open at that start gives (a decoder flushed at a seek point and
// one opened fresh there differ in their first frames for some codecs).
bool MediaDecoder::seek(double startSeconds) {
  State& s = *state_;
  if (s.format == nullptr) return false;
  const std::string path = s.path;
  const bool warn = s.warn && !s.warned;
  const DecodeShape shape = s.shape;
  const double length = s.lengthMicros >= 0 ? static_cast<double>(s.lengthMicros) / AV_TIME_BASE : -1.0;
  MediaDecodeStats earlier = stats();
  std::string error;
  const bool opened = open(path, startSeconds, length, &error, warn, shape);
  state_->stats.packetsRead += earlier.packetsRead;
  state_->stats.corruptPackets += earlier.corruptPackets;
  state_->bytesBefore = earlier.bytesRead;
  if (!opened) {
    state_->ended = true;
    state_->failure = error;
  }
  return opened;
}

// Copies converted sound out, decoding more as needed.
size_t MediaDecoder::read(int16_t* out, size_t frames) {
  State& s = *state_;
  if (s.format == nullptr || s.ended) return 0;
  size_t done = 0;
  while (done < frames) {
    if (s.pending.size() == s.pendingAt && !s.fill()) {
      s.ended = true;
      break;
    }
    const size_t n = static_cast<size_t>(s.outChannels);
    const size_t take = std::min(frames - done, (s.pending.size() - s.pendingAt) / n);
    std::memcpy(out + done * n, s.pending.data() + s.pendingAt, take * n * sizeof(int16_t));
    s.pendingAt += take * n;
    done += take;
  }
  s.stats.framesOut += static_cast<int64_t>(done);
  return done;
}

bool MediaDecoder::ended() const { return state_->ended; }

const std::string& MediaDecoder::failure() const { return state_->failure; }

// The container's duration, when it states one.
double MediaDecoder::containerSeconds() const {
  const AVFormatContext* f = state_->format;
  if (f == nullptr || f->duration == AV_NOPTS_VALUE || f->duration <= 0) return -1.0;
  return static_cast<double>(f->duration) / AV_TIME_BASE;
}

// The counts, with the input's bytes read so far.
MediaDecodeStats MediaDecoder::stats() const {
  MediaDecodeStats out = state_->stats;
  out.bytesRead = state_->bytesBefore;
  if (state_->format != nullptr && state_->format->pb != nullptr) out.bytesRead += state_->format->pb->bytes_read;
  return out;
}

// Said when a track's channels are more than a video keeps.
std::string stereoTrackMessage(int channels) {
  return "the sound is written in stereo: a video keeps at most " + std::to_string(kMaxKeptChannels) +
         " channels, not " + std::to_string(channels);
}

// Said once the first read of a stream gave nothing.
std::string noSoundMessage(const std::string& path) { return "'" + path + "' holds no sound: give a file with audio"; }

// Reads every frame of the input into one Audio.
bool decodeMediaFile(const std::string& path, Audio* out, std::string* error) {
  MediaDecoder decoder;
  if (!decoder.open(path, 0.0, -1.0, error)) return false;
  out->rate = kDecodeRate;
  out->channels = kDecodeChannels;
  out->samples.clear();
  constexpr size_t kStep = 1 << 15;
  size_t got;
  do {
    const size_t at = out->samples.size();
    out->samples.resize(at + kStep * kDecodeChannels);
    got = decoder.read(out->samples.data() + at, kStep);
    out->samples.resize(at + got * kDecodeChannels);
  } while (got > 0);
  if (!decoder.failure().empty()) {
    *error = decoder.failure();
    return false;
  }
  if (out->samples.empty()) {
    *error = noSoundMessage(path);
    return false;
  }
  return true;
}
