// media_encode_audio.cpp: the video writer's sound: encoder, resampler, FIFO and its thread. Linux platform code.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "app/media_encode_state.h"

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

// Opens the container's audio encoder, its stream (after the picture's), the
// resampler from the source's rate and channels, and the FIFO. Empty, or why not.
std::string VideoWriter::State::openSound(bool globalHeader) {
  const Container& c = *container;
  const AVCodec* audioCodec = avcodec_find_encoder_by_name(c.audioCodec);
  if (!audioCodec) return std::string("libavcodec has no ") + c.audioCodec + " encoder";
  AVCodecContext*& audio = sound.codec;
  audio = avcodec_alloc_context3(audioCodec);
  audio->sample_rate = c.audioRate;
  av_channel_layout_default(&audio->ch_layout, 2);
  audio->sample_fmt = audioCodec->sample_fmts ? audioCodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  audio->bit_rate = c.audioBitRate;
  audio->time_base = {1, c.audioRate};
  if (globalHeader) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(audio, audioCodec, nullptr);
  if (opened < 0) return "cannot start the " + std::string(c.audioCodec) + " encoder (" + avError(opened) + ")";
  sound.stream = avformat_new_stream(mux, nullptr);
  avcodec_parameters_from_context(sound.stream->codecpar, audio);
  sound.stream->time_base = audio->time_base;
  AVChannelLayout in;
  av_channel_layout_default(&in, format.channels);
  if (swr_alloc_set_opts2(&sound.resample, &audio->ch_layout, audio->sample_fmt, audio->sample_rate, &in,
                          AV_SAMPLE_FMT_S16, format.sampleRate, 0, nullptr) < 0 ||
      swr_init(sound.resample) < 0)
    return "cannot resample the sound to " + std::to_string(c.audioRate) + " Hz";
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
