// media_encode_audio.cpp: the video writer's sound: encoder, resampler, FIFO and its thread. Linux platform code.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "app/media_decode.h"
#include "app/media_encode_state.h"
#include "app/report.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace media {

namespace {

constexpr size_t kSoundChunk = 4096;  // source frames read at a time

// The rates tried for an encoder that lists none, beyond the source's own.
constexpr int kUnlistedRates[] = {48000, 96000, 192000, 384000};
constexpr int kOrdinaryRate = 48000;  // tried first for a source below it

}  // namespace

// Frees the sound's buffers, resampler and encoder.
SoundState::~SoundState() {
  av_frame_free(&frame);
  av_packet_free(&packet);
  if (out) av_freep(&out[0]);
  av_freep(&out);
  av_audio_fifo_free(fifo);
  swr_free(&resample);
  avcodec_free_context(&codec);
}

namespace {

// The rates to try for a source at `rate`: its own; then 48 kHz, every
// encoder's ordinary rate (and the only one Opus decoders give), when the
// source's is lower; then the lowest the encoder lists above it; then the
// rest from the highest down.
std::vector<int> ratesToTry(const AVCodec* codec, int rate) {
  std::vector<int> listed;
  if (codec->supported_samplerates)
    for (const int* r = codec->supported_samplerates; *r; ++r) listed.push_back(*r);
  else
    listed.assign(std::begin(kUnlistedRates), std::end(kUnlistedRates));
  std::sort(listed.begin(), listed.end());
  std::vector<int> out = {rate};
  if (rate < kOrdinaryRate && std::binary_search(listed.begin(), listed.end(), kOrdinaryRate))
    out.push_back(kOrdinaryRate);
  const auto above = std::upper_bound(listed.begin(), listed.end(), rate);
  if (above != listed.end()) out.push_back(*above);
  for (auto r = listed.rbegin(); r != listed.rend(); ++r)
    if (*r < rate) out.push_back(*r);
  return out;
}

}  // namespace

// The container's audio encoder opened for `rate` and `channels` (in
// trackLayout's order) in sound.codec; libav's code, below 0
// when it refuses them.
int VideoWriter::State::openSoundEncoder(const AVCodec* codec, int rate, int channels, bool globalHeader) {
  AVCodecContext*& audio = sound.codec;
  avcodec_free_context(&audio);
  audio = avcodec_alloc_context3(codec);
  if (audio == nullptr) return AVERROR(ENOMEM);
  audio->sample_rate = rate;
  trackLayout(channels, &audio->ch_layout);
  audio->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  audio->bit_rate = static_cast<int64_t>(container->audioBitRate) * std::max(channels, 2) / 2;
  audio->time_base = {1, rate};
  if (globalHeader) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  return avcodec_open2(audio, codec, nullptr);
}

// Opens the container's audio encoder at the source's rate and channels
// where it takes them (else the nearest rate it takes, and stereo, said in
// one line), its stream (after the picture's), the resampler from the
// source and the FIFO. Empty, or why not.
std::string VideoWriter::State::openSound(bool globalHeader) {
  const Container& c = *container;
  const AVCodec* audioCodec = avcodec_find_encoder_by_name(c.audioCodec);
  if (!audioCodec) return std::string("libavcodec has no ") + c.audioCodec + " encoder";
  // The encoder's own lines on what it refuses are not the user's business.
  av_log_set_level(AV_LOG_QUIET);
  int opened = AVERROR(EINVAL);
  for (const int channels : {format.channels, kDecodeChannels}) {
    for (const int rate : ratesToTry(audioCodec, format.sampleRate)) {
      opened = openSoundEncoder(audioCodec, rate, channels, globalHeader);
      if (opened >= 0) break;
    }
    if (opened >= 0 || channels == kDecodeChannels) break;
  }
  av_log_set_level(AV_LOG_ERROR);
  if (opened < 0) return "cannot start the " + std::string(c.audioCodec) + " encoder (" + avError(opened) + ")";
  AVCodecContext* audio = sound.codec;
  const bool rateKept = audio->sample_rate == format.sampleRate;
  const bool channelsKept = audio->ch_layout.nb_channels == format.channels;
  if (!rateKept || !channelsKept) {
    std::string written, lost;
    if (!rateKept) {
      written = "at " + std::to_string(audio->sample_rate) + " Hz";
      lost = std::to_string(format.sampleRate) + " Hz";
    }
    if (!channelsKept) {
      written += written.empty() ? "in stereo" : " in stereo";
      lost += lost.empty() ? "" : " and ";
      lost += std::to_string(format.channels) + " channels";
    }
    report("the sound is written %s: %s in %s cannot keep its %s", written.c_str(), c.audioName, c.extension,
           lost.c_str());
  }
  sound.stream = avformat_new_stream(mux, nullptr);
  avcodec_parameters_from_context(sound.stream->codecpar, audio);
  sound.stream->time_base = audio->time_base;
  AVChannelLayout in;
  trackLayout(format.channels, &in);
  if (swr_alloc_set_opts2(&sound.resample, &audio->ch_layout, audio->sample_fmt, audio->sample_rate, &in,
                          AV_SAMPLE_FMT_S16, format.sampleRate, 0, nullptr) < 0 ||
      swr_init(sound.resample) < 0)
    return "cannot resample the sound to " + std::to_string(audio->sample_rate) + " Hz";
  sound.fifo = av_audio_fifo_alloc(audio->sample_fmt, audio->ch_layout.nb_channels, 4 * kSoundChunk);
  sound.frame = av_frame_alloc();
  return std::string();
}

// Reads the source until the FIFO holds the sound up to sample `until` of
// the file's rate (or the source ends; then the resampler's tail too).
bool VideoWriter::State::pullSound(int64_t until) {
  SoundState& s = sound;
  while (!s.ended && s.sent + av_audio_fifo_size(s.fifo) < until) {
    s.in.resize(kSoundChunk * format.channels);
    const size_t got = s.source ? s.source(s.in.data(), kSoundChunk) : 0;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(s.in.data());
    const int need = swr_get_out_samples(s.resample, static_cast<int>(got));
    if (need > s.outCapacity) {
      if (s.out) av_freep(&s.out[0]);
      av_freep(&s.out);
      if (av_samples_alloc_array_and_samples(&s.out, nullptr, s.codec->ch_layout.nb_channels, need,
                                             s.codec->sample_fmt, 0) < 0)
        return fail(AVERROR(ENOMEM), "no memory for the sound");
      s.outCapacity = need;
    }
    // No input flushes the resampler's last samples.
    const int made = swr_convert(s.resample, s.out, s.outCapacity, got ? &in : nullptr, static_cast<int>(got));
    if (made < 0) return fail(made, "cannot resample the sound");
    if (made > 0 && av_audio_fifo_write(s.fifo, reinterpret_cast<void**>(s.out), made) < made)
      return fail(AVERROR(ENOMEM), "no memory for the sound");
    if (got == 0) s.ended = true;
  }
  return true;
}

// Encodes whole frames from the FIFO; `all` also the last, shorter one.
bool VideoWriter::State::encodeSound(bool all) {
  SoundState& s = sound;
  const int size = s.codec->frame_size > 0 ? s.codec->frame_size : static_cast<int>(kSoundChunk);
  for (;;) {
    const int have = av_audio_fifo_size(s.fifo);
    if (have == 0 || (have < size && !all)) return true;
    const int take = std::min(have, size);
    av_frame_unref(s.frame);
    s.frame->nb_samples = take;
    s.frame->format = s.codec->sample_fmt;
    s.frame->sample_rate = s.codec->sample_rate;
    if (av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout) < 0 || av_frame_get_buffer(s.frame, 0) < 0)
      return fail(AVERROR(ENOMEM), "no memory for the sound");
    av_audio_fifo_read(s.fifo, reinterpret_cast<void**>(s.frame->data), take);
    s.frame->pts = s.sent;
    s.sent += take;
    if (!encode(s.codec, s.stream, s.frame)) return false;
  }
}

// The pictures encoded so far, as samples of the file's sound.
int64_t VideoWriter::State::picturesInSamples() const {
  return av_rescale_q(framesOut.load(), video->time_base, {1, sound.codec->sample_rate});
}

// The sound's thread: the sound encoded up to a second ahead of the
// pictures (so the muxer interleaves both with little held back), and the
// rest once the last picture is in.
void VideoWriter::State::runSound() {
  const int64_t lead = sound.codec->sample_rate;
  for (;;) {
    bool last = false;
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] {
        return stopping || failed || videoDone ||
               (!sound.ended && picturesInSamples() + lead > sound.sent + av_audio_fifo_size(sound.fifo));
      });
      if (stopping || failed) return;
      last = videoDone;
    }
    if (!pullSound(last ? INT64_MAX : picturesInSamples() + lead) || !encodeSound(last)) return;
    if (last) {
      encode(sound.codec, sound.stream, nullptr);
      return;
    }
  }
}

}  // namespace media
