// caps.cpp: what the pads take (from the library's limits), the source
// pad's negotiation with downstream, and the refusals' messages.
#include <string>

#include "gst/element.h"

namespace {

constexpr int kDefaultWidth = 640;  // the size and rate when downstream does not care
constexpr int kDefaultHeight = 480;
constexpr int kDefaultFpsN = 30;
constexpr int kDefaultFpsD = 1;

// The sound the library takes: 16-bit or float, interleaved, its channels and rates.
std::string sinkCapsText() {
  return "audio/x-raw, format=(string){ S16LE, F32LE }, layout=(string)interleaved, channels=(int)[ " +
         std::to_string(CORVELLE_MIN_CHANNELS) + ", " + std::to_string(CORVELLE_MAX_CHANNELS) + " ], rate=(int)[ " +
         std::to_string(CORVELLE_MIN_RATE) + ", " + std::to_string(CORVELLE_MAX_RATE) + " ]";
}

// The pictures the element makes: the library's RGBA (or its bytes as RGBx,
// or BGRx), any size the library draws, any frame rate above 0.
std::string srcCapsText() {
  const std::string size = "[ 1, " + std::to_string(CORVELLE_MAX_SIZE) + " ]";
  return "video/x-raw, format=(string){ RGBx, BGRx, RGBA }, width=(int)" + size + ", height=(int)" + size +
         ", framerate=(fraction)[ 1/2147483647, 2147483647/1 ]";
}

// The same in words, for the refusals.
std::string sinkCapsWords() {
  return "audio/x-raw S16LE or F32LE, interleaved, " + std::to_string(CORVELLE_MIN_CHANNELS) + " to " +
         std::to_string(CORVELLE_MAX_CHANNELS) + " channels, " + std::to_string(CORVELLE_MIN_RATE) + " to " +
         std::to_string(CORVELLE_MAX_RATE) + " Hz";
}
std::string srcCapsWords() {
  return "video/x-raw RGBx, BGRx or RGBA, 1x1 to " + std::to_string(CORVELLE_MAX_SIZE) + "x" +
         std::to_string(CORVELLE_MAX_SIZE) + ", at a frame rate above 0";
}

// Caps as text (for the messages).
std::string capsText(const GstCaps* caps) {
  gchar* text = gst_caps_to_string(caps);
  std::string out = text != nullptr ? text : "(none)";
  g_free(text);
  return out;
}

// Fixates the caps downstream leaves open to 640x480 at 30/1 as nearly as they allow.
GstCaps* fixateVideo(GstCaps* caps) {
  caps = gst_caps_truncate(caps);
  caps = gst_caps_make_writable(caps);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  gst_structure_fixate_field_nearest_int(s, "width", kDefaultWidth);
  gst_structure_fixate_field_nearest_int(s, "height", kDefaultHeight);
  gst_structure_fixate_field_nearest_fraction(s, "framerate", kDefaultFpsN, kDefaultFpsD);
  return gst_caps_fixate(caps);
}

// A pool of buffers of the caps' size, so that each frame is drawn into
// memory a frame before it had, not into a fresh megabyte.
GstBufferPool* makePool(GstCaps* caps, const GstVideoInfo& info) {
  GstBufferPool* pool = gst_video_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(GST_VIDEO_INFO_SIZE(&info)), 2, 0);
  if (!gst_buffer_pool_set_config(pool, config) || !gst_buffer_pool_set_active(pool, TRUE)) {
    gst_object_unref(pool);
    return nullptr;
  }
  return pool;
}

}  // namespace

// The pool's end.
void dropPool(ElementRun* run) {
  if (run->pool == nullptr) return;
  gst_buffer_pool_set_active(run->pool, FALSE);
  gst_object_unref(run->pool);
  run->pool = nullptr;
}

// The sink pad's template.
GstPadTemplate* sinkPadTemplate() {
  GstCaps* caps = gst_caps_from_string(sinkCapsText().c_str());
  GstPadTemplate* templ = gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps);
  gst_caps_unref(caps);
  return templ;
}

// The source pad's template.
GstPadTemplate* srcPadTemplate() {
  GstCaps* caps = gst_caps_from_string(srcCapsText().c_str());
  GstPadTemplate* templ = gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps);
  gst_caps_unref(caps);
  return templ;
}

// The template within the filter; an upstream that offers only what the
// sink refuses hears why, once a run (it fails with "not negotiated" itself).
gboolean answerCapsQuery(GstCorvelle* self, GstPad* pad, GstQuery* query) {
  GstCaps* filter = nullptr;
  gst_query_parse_caps(query, &filter);
  GstCaps* templ = gst_pad_get_pad_template_caps(pad);
  GstCaps* answer = filter != nullptr ? gst_caps_intersect_full(filter, templ, GST_CAPS_INTERSECT_FIRST)
                                      : gst_caps_ref(templ);
  if (pad == self->sinkPad && filter != nullptr && !gst_caps_is_empty(filter) && gst_caps_is_empty(answer) &&
      !g_atomic_int_exchange(&self->refusalPosted, 1))
    GST_ELEMENT_WARNING(self, CORE, NEGOTIATION,
                        ("corvelle takes %s, not %s: put audioconvert and audioresample before it",
                         sinkCapsWords().c_str(), capsText(filter).c_str()),
                        (nullptr));
  gst_query_set_caps_result(query, answer);
  gst_caps_unref(answer);
  gst_caps_unref(templ);
  return TRUE;
}

// Takes the sound's format, checked against the template.
bool acceptAudioCaps(GstCorvelle* self, GstCaps* caps) {
  GstCaps* templ = gst_pad_get_pad_template_caps(self->sinkPad);
  GstAudioInfo info;
  const bool fits = gst_caps_is_subset(caps, templ) && gst_audio_info_from_caps(&info, caps);
  gst_caps_unref(templ);
  if (!fits) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                      ("corvelle takes %s, not %s: put audioconvert and audioresample before it",
                       sinkCapsWords().c_str(), capsText(caps).c_str()),
                      (nullptr));
    return false;
  }
  self->run->audio = info;
  self->run->haveAudio = true;
  return true;
}

// Agrees the pictures' format, size and rate with downstream.
bool negotiateVideo(GstCorvelle* self) {
  GstCaps* templ = gst_pad_get_pad_template_caps(self->srcPad);
  GstCaps* offered = gst_pad_peer_query_caps(self->srcPad, nullptr);
  GstCaps* common = gst_caps_intersect_full(offered, templ, GST_CAPS_INTERSECT_FIRST);
  gst_caps_unref(templ);
  if (gst_caps_is_empty(common)) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                      ("corvelle draws %s; downstream takes none of it (%s): give such caps, or put videoconvert, "
                       "videoscale or videorate after it",
                       srcCapsWords().c_str(), capsText(offered).c_str()),
                      (nullptr));
    gst_caps_unref(offered);
    gst_caps_unref(common);
    return false;
  }
  gst_caps_unref(offered);
  GstCaps* chosen = fixateVideo(common);
  GstVideoInfo info;
  const bool set = gst_video_info_from_caps(&info, chosen) && gst_pad_set_caps(self->srcPad, chosen);
  if (!set)
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("corvelle: downstream refused %s", capsText(chosen).c_str()),
                      (nullptr));
  GstBufferPool* pool = set ? makePool(chosen, info) : nullptr;
  if (set && pool == nullptr)
    GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("corvelle: no memory for frames of %s", capsText(chosen).c_str()),
                      (nullptr));
  gst_caps_unref(chosen);
  if (pool == nullptr) return false;
  dropPool(self->run);
  self->run->pool = pool;
  self->run->video = info;
  self->run->haveVideo = true;
  return true;
}
