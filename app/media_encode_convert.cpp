// media_encode_convert.cpp: the video writer's colour conversion, RGB to
// planar YUV 4:2:0 through libswscale, for the writer itself and for a
// drawing worker that converts its own frames. Linux platform code.
#include <cstring>

#include "app/media_encode.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace media {

// The writer's one conversion, RGB24 to YUV 4:2:0 at the same size, on
// `threads` threads in bands (1: on the caller's); null when libswscale
// refuses it.
SwsContext* makeYuvConversion(int width, int height, int threads) {
  SwsContext* scale = sws_alloc_context();
  if (scale == nullptr) return nullptr;
  av_opt_set_int(scale, "srcw", width, 0);
  av_opt_set_int(scale, "srch", height, 0);
  av_opt_set_int(scale, "src_format", AV_PIX_FMT_RGB24, 0);
  av_opt_set_int(scale, "dstw", width, 0);
  av_opt_set_int(scale, "dsth", height, 0);
  av_opt_set_int(scale, "dst_format", AV_PIX_FMT_YUV420P, 0);
  av_opt_set_int(scale, "sws_flags", SWS_BILINEAR, 0);
  av_opt_set_int(scale, "threads", threads, 0);
  if (sws_init_context(scale, nullptr, nullptr) < 0) {
    sws_freeContext(scale);
    return nullptr;
  }
  return scale;
}

// Frees the conversion.
YuvConverter::~YuvConverter() { sws_freeContext(scale_); }

// A conversion on the caller's thread: it may be made before a fork and used in each child.
bool YuvConverter::open(int width, int height) {
  sws_freeContext(scale_);
  width_ = width;
  height_ = height;
  scale_ = makeYuvConversion(width, height, 1);
  return scale_ != nullptr;
}

// The planes packed one after another, rows without padding.
void YuvConverter::convert(const unsigned char* rgb, unsigned char* yuv) const {
  const uint8_t* in[4] = {rgb, nullptr, nullptr, nullptr};
  const int inStride[4] = {width_ * 3, 0, 0, 0};
  uint8_t* const out[4] = {yuv, yuv + static_cast<size_t>(width_) * height_,
                           yuv + static_cast<size_t>(width_) * height_ * 5 / 4, nullptr};
  const int outStride[4] = {width_, width_ / 2, width_ / 2, 0};
  sws_scale(scale_, in, inStride, 0, height_, out, outStride);
}

}  // namespace media
