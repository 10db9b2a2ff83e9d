// av_probe.cpp: what a player makes of a written video, for the A/V sync
// test: the time of the first decoded picture, of the first decoded sound
// sample (the decoder skips the encoder's priming as the container says),
// and of the first sample louder than a threshold, in seconds; or what its
// streams state and how far a picture's time is from its frame's:
//   av_probe FILE [THRESHOLD]   prints "video V audio A loud L frames N"
//   av_probe --streams FILE     prints "fps N/D worst W rate R channels C":
//     the video's average rate, the largest distance in seconds between a
//     picture's time and n / fps (the pictures in order of time), and the
//     sound's sample rate and channels
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// A decoder for stream `index` of `format`, or null.
AVCodecContext* openDecoder(AVFormatContext* format, int index) {
  const AVCodecParameters* par = format->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!context || avcodec_parameters_to_context(context, par) < 0 || avcodec_open2(context, codec, nullptr) < 0)
    return nullptr;
  context->pkt_timebase = format->streams[index]->time_base;
  return context;
}

// The largest magnitude of sample `i` over the channels, from 0 to 1.
double loudness(const AVFrame* frame, int i) {
  double most = 0;
  const int channels = frame->ch_layout.nb_channels;
  for (int c = 0; c < channels; ++c) {
    double v = 0;
    switch (frame->format) {
      case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float*>(frame->extended_data[c])[i]; break;
      case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(frame->data[0])[i * channels + c]; break;
      case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t*>(frame->extended_data[c])[i] / 32768.0; break;
      case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(frame->data[0])[i * channels + c] / 32768.0; break;
      case AV_SAMPLE_FMT_S32P: v = reinterpret_cast<const int32_t*>(frame->extended_data[c])[i] / 2147483648.0; break;
      case AV_SAMPLE_FMT_S32: v = reinterpret_cast<const int32_t*>(frame->data[0])[i * channels + c] / 2147483648.0; break;
      default: std::fprintf(stderr, "av_probe: sample format %d not handled\n", frame->format); std::exit(1);
    }
    most = std::fmax(most, std::fabs(v));
  }
  return most;
}

// The --streams line for an open file.
int printStreams(AVFormatContext* format) {
  const int v = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int a = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (v < 0 || a < 0) {
    std::fprintf(stderr, "av_probe: the file needs a video and a sound stream\n");
    return 1;
  }
  const AVStream* video = format->streams[v];
  std::vector<int64_t> times;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == v) times.push_back(packet->pts);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  std::sort(times.begin(), times.end());
  const AVRational fps = video->avg_frame_rate;
  double worst = 0;
  for (size_t n = 0; n < times.size(); ++n)
    worst = std::fmax(worst, std::fabs((times[n] - times[0]) * av_q2d(video->time_base) - n / av_q2d(fps)));
  const AVCodecParameters* sound = format->streams[a]->codecpar;
  std::printf("fps %d/%d worst %.6f rate %d channels %d\n", fps.num, fps.den, worst, sound->sample_rate,
              sound->ch_layout.nb_channels);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool streams = argc > 2 && std::strcmp(argv[1], "--streams") == 0;
  if (argc < 2 || (streams && argc != 3)) {
    std::fprintf(stderr, "usage: av_probe FILE [THRESHOLD] | av_probe --streams FILE\n");
    return 2;
  }
  if (streams) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, argv[2], nullptr, nullptr) < 0 || avformat_find_stream_info(format, nullptr) < 0) {
      std::fprintf(stderr, "av_probe: cannot open %s\n", argv[2]);
      return 1;
    }
    const int status = printStreams(format);
    avformat_close_input(&format);
    return status;
  }
  const double threshold = argc > 2 ? std::atof(argv[2]) : 0.25;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, argv[1], nullptr, nullptr) < 0 || avformat_find_stream_info(format, nullptr) < 0) {
    std::fprintf(stderr, "av_probe: cannot open %s\n", argv[1]);
    return 1;
  }
  const int v = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int a = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVCodecContext* video = v >= 0 ? openDecoder(format, v) : nullptr;
  AVCodecContext* audio = a >= 0 ? openDecoder(format, a) : nullptr;
  if (!video || !audio) {
    std::fprintf(stderr, "av_probe: %s needs a video and a sound stream\n", argv[1]);
    return 1;
  }
  double firstVideo = NAN, firstAudio = NAN, firstLoud = NAN;
  long long frames = 0;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Decodes what `context` has ready; `flush` sends the end first.
  auto drain = [&](AVCodecContext* context, int index, AVPacket* in) {
    if (avcodec_send_packet(context, in) < 0) return;
    while (avcodec_receive_frame(context, frame) >= 0) {
      const double tb = av_q2d(format->streams[index]->time_base);
      const double start = frame->best_effort_timestamp * tb;
      if (context == video) {
        if (std::isnan(firstVideo) || start < firstVideo) firstVideo = start;
        ++frames;
      } else {
        if (std::isnan(firstAudio)) firstAudio = start;
        for (int i = 0; std::isnan(firstLoud) && i < frame->nb_samples; ++i)
          if (loudness(frame, i) > threshold) firstLoud = start + static_cast<double>(i) / frame->sample_rate;
      }
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == v) drain(video, v, packet);
    if (packet->stream_index == a) drain(audio, a, packet);
    av_packet_unref(packet);
  }
  drain(video, v, nullptr);
  drain(audio, a, nullptr);
  std::printf("video %.6f audio %.6f loud %.6f frames %lld\n", firstVideo, firstAudio, firstLoud, frames);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  avformat_close_input(&format);
  return 0;
}
