// element.cpp: the element's type, its pads' events and queries, the sound
// fed to the library and the frames drawn from it.
//
// Timing: frame n is the picture at n / framerate seconds of the stream
// (its buffer's timestamp), drawn from the sound at that time with the
// analysis corvelle-render uses: the library analyses the 576 sound frames
// that start at the frame's time. So frame n is drawn once the sound up to
// its time plus 576 frames has arrived, or at the end of the stream, when
// the frames of the rest of the sound are drawn (as many as corvelle-render
// draws for a sound of that length).
//
// A GstElement of its own, not pbutils' GstAudioVisualizer: that base class
// cuts the sound into a whole number of samples per frame (the rate over the
// frame rate, rounded) and times each frame by its adapter's position, so at
// 44.1 kHz and 24 fps, or at 30000/1001, its frames drift from n / framerate;
// and it hands a frame the samples from its time on only when they are in the
// adapter, with no say in how far ahead. Here a frame's sound is found by
// its own time, exactly as corvelle-render finds it.
//
// Sections: the type and its life; frames out; sound in; events and queries;
// the class and the instance.
#include "gst/element.h"

#include <cmath>
#include <cstring>

#include "engine/audio.h"
#include "app/offline.h"

GST_DEBUG_CATEGORY_STATIC(corvelleDebug);
#define GST_CAT_DEFAULT corvelleDebug

G_DEFINE_TYPE(GstCorvelle, gst_corvelle, GST_TYPE_ELEMENT)

namespace {

constexpr int kBlockFrames = 576;  // sound frames one picture's analysis reads
// How far a buffer's timestamp may stray from the end of the sound before it
// and still continue it (a live source's clock jitter): as GStreamer's audio
// sinks' alignment threshold. Further away is a gap or an overlap.
constexpr GstClockTime kContinuityTolerance = 40 * GST_MSECOND;

// ---------------------------------------------------------------- the type and its life

GstFlowReturn chainAudio(GstPad* pad, GstObject* parent, GstBuffer* buffer);
gboolean sinkEvent(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean srcEvent(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean sinkQuery(GstPad* pad, GstObject* parent, GstQuery* query);
gboolean srcQuery(GstPad* pad, GstObject* parent, GstQuery* query);

// Forgets where the stream stood: a new run, or a flush.
void resetStream(ElementRun* run) {
  gst_segment_init(&run->segment, GST_FORMAT_TIME);
  run->segmentPending = false;
  run->soundStarted = false;
  run->soundFirst = run->soundEnd = 0;
  run->nextFrame = 0;
  run->frameKnown = false;
  run->qosEarliest = GST_CLOCK_TIME_NONE;
}

// Makes the run's instance from the properties' settings, with the
// toggles' keys queued for its first frame.
bool startRun(GstCorvelle* self) {
  ElementRun* run = self->run;
  g_mutex_lock(&self->lock);
  unsigned char record[CORVELLE_RECORD_SIZE];
  corvelle_status status = corvelle_read_record(self->config->settings, record, sizeof(record));
  if (status == CORVELLE_OK) status = corvelle_create_from_record(record, sizeof(record), &run->engine);
  run->toggles = SceneToggles();  // the library starts with them so
  run->pendingKeys = togglesKeys(run->toggles, self->config->toggles);
  run->toggles = self->config->toggles;
  g_mutex_unlock(&self->lock);
  if (status != CORVELLE_OK) {
    GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("corvelle: cannot make the visualizer: %s", corvelle_last_error()),
                      (nullptr));
    return false;
  }
  run->keyWalk.restart();
  run->ended = false;
  g_atomic_int_set(&self->refusalPosted, 0);
  run->haveAudio = run->haveVideo = false;
  run->processed = run->dropped = 0;
  resetStream(run);
  return true;
}

// Ends the run's instance (the streaming thread has stopped).
void stopRun(GstCorvelle* self) {
  g_mutex_lock(&self->lock);
  corvelle_destroy(self->run->engine);
  self->run->engine = nullptr;
  self->run->pendingKeys.clear();
  g_mutex_unlock(&self->lock);
  dropPool(self->run);
}

// The run starts at READY -> PAUSED and ends at PAUSED -> READY.
GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
  GstCorvelle* self = GST_CORVELLE(element);
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && !startRun(self)) return GST_STATE_CHANGE_FAILURE;
  GstStateChangeReturn result = GST_ELEMENT_CLASS(gst_corvelle_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) stopRun(self);
  if (transition == GST_STATE_CHANGE_NULL_TO_READY) postHeldWarnings(self);
  return result;
}

// ---------------------------------------------------------------- frames out

// The timestamp of frame n at the source pad's frame rate.
GstClockTime framePts(const GstVideoInfo& video, long long n) {
  return gst_util_uint64_scale(static_cast<guint64>(n), static_cast<guint64>(video.fps_d) * GST_SECOND,
                               static_cast<guint64>(video.fps_n));
}

// The time frame n shows, in seconds, as corvelle-render counts it: n / framerate.
double frameSeconds(const GstVideoInfo& video, long long n) {
  return static_cast<double>(n) * video.fps_d / video.fps_n;
}

// The first frame at or after the timestamp.
long long firstFrameAt(const GstVideoInfo& video, GstClockTime pts) {
  return static_cast<long long>(gst_util_uint64_scale_ceil(pts, static_cast<guint64>(video.fps_n),
                                                           static_cast<guint64>(video.fps_d) * GST_SECOND));
}

// Presses the keys due before frame n: the toggles' and press-key's, then
// the key script's. False when a key asked to end the run (Esc).
bool pressKeysBefore(GstCorvelle* self, long long n) {
  ElementRun* run = self->run;
  std::vector<int> keys;
  g_mutex_lock(&self->lock);
  keys.swap(run->pendingKeys);
  run->keyWalk.at(self->config->keys, n);
  const std::vector<int> scripted = run->keyWalk.pressed();
  for (int key : scripted) noteKey(&run->toggles, key);
  g_mutex_unlock(&self->lock);
  keys.insert(keys.end(), scripted.begin(), scripted.end());
  for (int key : keys) {
    int quit = 0;
    g_mutex_lock(&self->lock);
    const corvelle_status status = corvelle_press_key(run->engine, static_cast<uint32_t>(key), &quit);
    const std::string why = status == CORVELLE_OK ? "" : corvelle_last_error();
    g_mutex_unlock(&self->lock);
    if (status != CORVELLE_OK) warnRefused(self, "key refused: " + why);
    if (quit) return false;
  }
  return true;
}

// True when QoS says frame n would reach the sink too late: it is dropped
// and the drop reported.
bool lateFrame(GstCorvelle* self, GstClockTime pts, GstClockTime duration) {
  ElementRun* run = self->run;
  const GstClockTime running = gst_segment_to_running_time(&run->segment, GST_FORMAT_TIME, pts);
  GST_OBJECT_LOCK(self);
  const GstClockTime earliest = run->qosEarliest;
  GST_OBJECT_UNLOCK(self);
  if (!GST_CLOCK_TIME_IS_VALID(earliest) || !GST_CLOCK_TIME_IS_VALID(running) || running + duration > earliest)
    return false;
  ++run->dropped;
  // live: FALSE, the element makes no data of its own on a clock.
  GstMessage* qos = gst_message_new_qos(GST_OBJECT(self), FALSE, running,
                                        gst_segment_to_stream_time(&run->segment, GST_FORMAT_TIME, pts), pts, duration);
  gst_message_set_qos_stats(qos, GST_FORMAT_BUFFERS, run->processed, run->dropped);
  gst_element_post_message(GST_ELEMENT(self), qos);
  return true;
}

// Puts the library's RGBA picture into the pad's format (RGBx and RGBA as
// they stand; BGRx with red and blue swapped).
void toPadFormat(const GstVideoInfo& video, uint8_t* pixels, size_t bytes) {
  if (GST_VIDEO_INFO_FORMAT(&video) != GST_VIDEO_FORMAT_BGRx) return;
  for (size_t i = 0; i + 3 < bytes; i += 4) std::swap(pixels[i], pixels[i + 2]);
}

// Draws frame n and pushes it downstream.
GstFlowReturn drawFrame(GstCorvelle* self, long long n) {
  ElementRun* run = self->run;
  const GstVideoInfo& video = run->video;
  const GstClockTime pts = framePts(video, n);
  const GstClockTime duration = framePts(video, n + 1) - pts;
  if (!pressKeysBefore(self, n)) {
    // As corvelle-render ends its run: no frame from here; upstream sends the EOS.
    GST_INFO_OBJECT(self, "Esc pressed before frame %lld: the stream ends", n);
    run->ended = true;
    return GST_FLOW_EOS;
  }
  if (lateFrame(self, pts, duration)) return GST_FLOW_OK;
  GstBuffer* frame = nullptr;
  const GstFlowReturn got = gst_buffer_pool_acquire_buffer(run->pool, &frame, nullptr);
  if (got != GST_FLOW_OK) return got;  // flushing
  GstMapInfo map;
  if (!gst_buffer_map(frame, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(frame);
    GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("corvelle: no memory for a frame"), (nullptr));
    return GST_FLOW_ERROR;
  }
  g_mutex_lock(&self->lock);
  const corvelle_status status =
      corvelle_draw_offscreen(run->engine, frameSeconds(video, n), GST_VIDEO_INFO_WIDTH(&video),
                              GST_VIDEO_INFO_HEIGHT(&video), map.data, GST_VIDEO_INFO_PLANE_STRIDE(&video, 0));
  g_mutex_unlock(&self->lock);
  if (status != CORVELLE_OK) {
    gst_buffer_unmap(frame, &map);
    gst_buffer_unref(frame);
    GST_ELEMENT_ERROR(self, LIBRARY, FAILED, ("corvelle: cannot draw a frame: %s", corvelle_last_error()),
                      ("%s", corvelle_status_name(status)));
    return GST_FLOW_ERROR;
  }
  toPadFormat(video, map.data, map.size);
  gst_buffer_unmap(frame, &map);
  GST_BUFFER_PTS(frame) = pts;
  GST_BUFFER_DURATION(frame) = duration;
  GST_BUFFER_OFFSET(frame) = static_cast<guint64>(n);
  ++run->processed;
  return gst_pad_push(self->srcPad, frame);
}

// Draws every frame whose sound has arrived; at the end of the sound
// (`atEnd`) also the frames of the rest of it, as many as corvelle-render
// draws for a sound that long.
GstFlowReturn drawReadyFrames(GstCorvelle* self, bool atEnd) {
  ElementRun* run = self->run;
  if (!run->soundStarted || !run->haveVideo || run->ended) return GST_FLOW_OK;
  const GstVideoInfo& video = run->video;
  const int rate = GST_AUDIO_INFO_RATE(&run->audio);
  // corvelle-render's count for a sound of this length (the stream's sound starts at 0).
  RunDescription count;
  count.fps = static_cast<double>(video.fps_n) / video.fps_d;
  const long long endFrames = offlineFrameCount(count, static_cast<double>(run->soundEnd) / rate);
  for (;;) {
    const long long n = run->nextFrame;
    if (atEnd ? n >= endFrames : frameAt(frameSeconds(video, n), rate) + kBlockFrames > run->soundEnd) break;
    const GstClockTime pts = framePts(video, n);
    if (GST_CLOCK_TIME_IS_VALID(run->segment.stop) && pts >= run->segment.stop) break;
    const GstFlowReturn flow = drawFrame(self, n);
    if (flow != GST_FLOW_OK) return flow;
    run->nextFrame = n + 1;
  }
  return GST_FLOW_OK;
}

// Negotiates the source pad again (downstream asked, or new sound caps); a
// new frame rate numbers the frames anew from the time the next one was due.
bool renegotiateVideo(GstCorvelle* self) {
  ElementRun* run = self->run;
  const bool had = run->haveVideo;
  const GstVideoInfo before = run->video;
  if (!negotiateVideo(self)) return false;
  if (had && run->frameKnown && (before.fps_n != run->video.fps_n || before.fps_d != run->video.fps_d))
    run->nextFrame = firstFrameAt(run->video, framePts(before, run->nextFrame));
  return true;
}

// ---------------------------------------------------------------- sound in

// Feeds one buffer of sound to the library at the time of its first frame.
bool feedSound(GstCorvelle* self, const GstMapInfo& map, size_t frames, double seconds) {
  ElementRun* run = self->run;
  const int channels = GST_AUDIO_INFO_CHANNELS(&run->audio);
  const int rate = GST_AUDIO_INFO_RATE(&run->audio);
  g_mutex_lock(&self->lock);
  corvelle_status status;
  if (GST_AUDIO_INFO_FORMAT(&run->audio) == GST_AUDIO_FORMAT_F32LE)
    status = corvelle_feed_f32(run->engine, reinterpret_cast<const float*>(map.data), frames, channels, rate, seconds);
  else
    status = corvelle_feed_s16(run->engine, reinterpret_cast<const int16_t*>(map.data), frames, channels, rate,
                               seconds);
  g_mutex_unlock(&self->lock);
  if (status != CORVELLE_OK)
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("corvelle: the sound was refused: %s", corvelle_last_error()),
                      (nullptr));
  return status == CORVELLE_OK;
}

// Where a buffer's sound starts, as a frame number at the rate: its
// timestamp's, or right after the sound before when it has none or
// continues it (within kContinuityTolerance).
long long soundFrameOf(const ElementRun& run, GstBuffer* buffer, int rate) {
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  if (!GST_CLOCK_TIME_IS_VALID(pts)) return run.soundStarted ? run.soundEnd : 0;
  const long long at = frameAt(static_cast<double>(pts) / GST_SECOND, rate);
  const long long tolerance = static_cast<long long>(gst_util_uint64_scale(kContinuityTolerance, rate, GST_SECOND));
  if (run.soundStarted && std::llabs(at - run.soundEnd) <= tolerance) return run.soundEnd;
  return at;
}

// One buffer of sound: fed, then every frame it completes drawn.
GstFlowReturn chainAudio(GstPad*, GstObject* parent, GstBuffer* buffer) {
  GstCorvelle* self = GST_CORVELLE(parent);
  ElementRun* run = self->run;
  if (!run->haveAudio) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("corvelle: sound arrived before its caps"), (nullptr));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  if (run->ended) {
    gst_buffer_unref(buffer);
    return GST_FLOW_EOS;
  }
  if (gst_pad_check_reconfigure(self->srcPad) || !run->haveVideo) {
    if (!renegotiateVideo(self)) {
      gst_buffer_unref(buffer);
      gst_pad_mark_reconfigure(self->srcPad);
      return GST_PAD_IS_FLUSHING(self->srcPad) ? GST_FLOW_FLUSHING : GST_FLOW_NOT_NEGOTIATED;
    }
  }
  if (run->segmentPending) {
    gst_pad_push_event(self->srcPad, gst_event_new_segment(&run->segment));
    run->segmentPending = false;
  }
  const int rate = GST_AUDIO_INFO_RATE(&run->audio);
  buffer = gst_audio_buffer_clip(buffer, &run->segment, rate, GST_AUDIO_INFO_BPF(&run->audio));
  if (buffer == nullptr) return GST_FLOW_OK;
  const long long first = soundFrameOf(*run, buffer, rate);
  if (run->soundStarted && first != run->soundEnd) {
    // A gap or an overlap: the frames of the sound before are drawn as at its end.
    const GstFlowReturn flow = drawReadyFrames(self, true);
    if (flow != GST_FLOW_OK) {
      gst_buffer_unref(buffer);
      return flow;
    }
    run->soundStarted = false;
  }
  if (!run->soundStarted) {
    run->soundFirst = run->soundEnd = first;
    const long long firstFrame = firstFrameAt(run->video, gst_util_uint64_scale(first, GST_SECOND, rate));
    if (!run->frameKnown || firstFrame > run->nextFrame) run->nextFrame = firstFrame;
    run->frameKnown = true;
    run->soundStarted = true;
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    gst_buffer_unref(buffer);
    return GST_FLOW_ERROR;
  }
  const size_t frames = map.size / GST_AUDIO_INFO_BPF(&run->audio);
  const bool fed = feedSound(self, map, frames, static_cast<double>(run->soundEnd) / rate);
  gst_buffer_unmap(buffer, &map);
  gst_buffer_unref(buffer);
  if (!fed) return GST_FLOW_ERROR;
  run->soundEnd += static_cast<long long>(frames);
  return drawReadyFrames(self, false);
}

// ---------------------------------------------------------------- events and queries

// The sink pad's events: caps, segments, flushes, the end of the stream.
gboolean sinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstCorvelle* self = GST_CORVELLE(parent);
  ElementRun* run = self->run;
  switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
      GstCaps* caps = nullptr;
      gst_event_parse_caps(event, &caps);
      if (run->soundStarted) drawReadyFrames(self, true);  // a new format starts the sound afresh
      run->soundStarted = false;
      const bool accepted = acceptAudioCaps(self, caps) && renegotiateVideo(self);
      gst_event_unref(event);
      return accepted;
    }
    case GST_EVENT_SEGMENT: {
      const GstSegment* segment = nullptr;
      gst_event_parse_segment(event, &segment);
      if (segment->format != GST_FORMAT_TIME) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("corvelle: the sound's segment is not in time"), (nullptr));
        gst_event_unref(event);
        return FALSE;
      }
      gst_segment_copy_into(segment, &run->segment);
      gst_event_unref(event);
      run->segmentPending = true;
      if (run->haveVideo) {
        run->segmentPending = false;
        return gst_pad_push_event(self->srcPad, gst_event_new_segment(&run->segment));
      }
      return TRUE;
    }
    case GST_EVENT_FLUSH_STOP:
      resetStream(run);
      return gst_pad_push_event(self->srcPad, event);
    case GST_EVENT_EOS:
      drawReadyFrames(self, true);
      return gst_pad_push_event(self->srcPad, event);
    case GST_EVENT_GAP:
      // No sound for a while: the frames of that time are drawn when sound comes again.
      gst_event_unref(event);
      return TRUE;
    case GST_EVENT_STREAM_START:
      run->ended = false;  // a new stream (playbin's next track) draws again
      return gst_pad_event_default(pad, parent, event);
    default:
      return gst_pad_event_default(pad, parent, event);
  }
}

// The source pad's events: QoS is the element's; the rest goes upstream.
gboolean srcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  GstCorvelle* self = GST_CORVELLE(parent);
  if (GST_EVENT_TYPE(event) != GST_EVENT_QOS) return gst_pad_event_default(pad, parent, event);
  GstQOSType type;
  gdouble proportion;
  GstClockTimeDiff diff;
  GstClockTime timestamp;
  gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
  GST_OBJECT_LOCK(self);
  // As the video base classes do: late frames push the mark on by twice the lateness.
  if (diff >= 0)
    self->run->qosEarliest = timestamp + 2 * static_cast<GstClockTime>(diff);
  else
    self->run->qosEarliest = timestamp + diff;
  GST_OBJECT_UNLOCK(self);
  gst_event_unref(event);
  return TRUE;
}

// The sink pad's queries: its caps.
gboolean sinkQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS) return answerCapsQuery(GST_CORVELLE(parent), pad, query);
  return gst_pad_query_default(pad, parent, query);
}

// The source pad's queries: its caps, and the latency the 576 frames of
// sound ahead of each picture add.
gboolean srcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  GstCorvelle* self = GST_CORVELLE(parent);
  if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS) return answerCapsQuery(self, pad, query);
  if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) return gst_pad_query_default(pad, parent, query);
  if (!gst_pad_peer_query(self->sinkPad, query)) return FALSE;
  gboolean live;
  GstClockTime minimum, maximum;
  gst_query_parse_latency(query, &live, &minimum, &maximum);
  if (self->run->haveAudio) {
    const GstClockTime ahead = gst_util_uint64_scale_ceil(kBlockFrames, GST_SECOND, GST_AUDIO_INFO_RATE(&self->run->audio));
    minimum += ahead;
    if (GST_CLOCK_TIME_IS_VALID(maximum)) maximum += ahead;
  }
  gst_query_set_latency(query, live, minimum, maximum);
  return TRUE;
}

}  // namespace

// The element's end: its settings record and its state.
static void finalize(GObject* object) {
  GstCorvelle* self = GST_CORVELLE(object);
  corvelle_destroy(self->run->engine);
  corvelle_destroy(self->config->settings);
  dropPool(self->run);
  delete self->run;
  delete self->config;
  g_mutex_clear(&self->lock);
  G_OBJECT_CLASS(gst_corvelle_parent_class)->finalize(object);
}

// The element's class: its metadata, pads, properties and the run's state changes.
static void gst_corvelle_class_init(GstCorvelleClass* klass) {
  GST_DEBUG_CATEGORY_INIT(corvelleDebug, "corvelle", 0, "Corvelle visualization");
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(
      elementClass, "Corvelle", "Visualization",
      "A flowing spectrum landscape with clouds, an oscilloscope and a tunnel, drawn with OpenGL offscreen",
      "The Corvelle developers");
  gst_element_class_add_pad_template(elementClass, sinkPadTemplate());
  gst_element_class_add_pad_template(elementClass, srcPadTemplate());
  elementClass->change_state = changeState;
  G_OBJECT_CLASS(klass)->finalize = finalize;
  installProperties(G_OBJECT_CLASS(klass));
}

// A new element: its pads and its settings record (the library's defaults).
static void gst_corvelle_init(GstCorvelle* self) {
  GstElementClass* elementClass = GST_ELEMENT_GET_CLASS(self);
  self->sinkPad = gst_pad_new_from_template(gst_element_class_get_pad_template(elementClass, "sink"), "sink");
  gst_pad_set_chain_function(self->sinkPad, chainAudio);
  gst_pad_set_event_function(self->sinkPad, sinkEvent);
  gst_pad_set_query_function(self->sinkPad, sinkQuery);
  gst_element_add_pad(GST_ELEMENT(self), self->sinkPad);
  self->srcPad = gst_pad_new_from_template(gst_element_class_get_pad_template(elementClass, "src"), "src");
  gst_pad_set_event_function(self->srcPad, srcEvent);
  gst_pad_set_query_function(self->srcPad, srcQuery);
  gst_element_add_pad(GST_ELEMENT(self), self->srcPad);
  g_mutex_init(&self->lock);
  self->config = new ElementConfig();
  self->run = new ElementRun();
  if (corvelle_create(&self->config->settings) != CORVELLE_OK)
    GST_ERROR_OBJECT(self, "no settings record: %s", corvelle_last_error());
  gst_video_info_init(&self->run->video);
  gst_audio_info_init(&self->run->audio);
  resetStream(self->run);
}
