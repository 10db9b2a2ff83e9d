// element_test.cpp: the element "corvelle" in pipelines: the frames' count
// and times at the end of the stream, a flushing seek, a new size mid-stream,
// two elements behind a tee, keys pressed while it runs, QoS in a live
// pipeline, caps and values it refuses, and many state cycles. The element
// is loaded from the build (GST_PLUGIN_PATH, set by the test's command).
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One frame as the appsink got it.
struct Frame {
  GstClockTime pts;
  GstClockTime duration;
  int width, height;
  std::string pixels;
};

// What a pipeline posted, and the frames its appsink "out" got.
struct PipelineRun {
  std::vector<Frame> frames;
  std::vector<std::string> warnings;  // "element: message"
  std::vector<std::string> errors;
  guint64 qosDropped = 0;             // frames corvelle reported dropped
  bool eos = false;
};

// A message's text, with the element that posted it.
std::string messageText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
    gst_message_parse_error(message, &error, &debug);
  else
    gst_message_parse_warning(message, &error, &debug);
  std::string text = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " + error->message;
  g_error_free(error);
  g_free(debug);
  return text;
}

// Files each bus message away.
void takeMessage(GstMessage* message, PipelineRun* run) {
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS: run->eos = true; break;
    case GST_MESSAGE_ERROR: run->errors.push_back(messageText(message)); break;
    case GST_MESSAGE_WARNING: run->warnings.push_back(messageText(message)); break;
    case GST_MESSAGE_QOS: {
      GstFormat format;
      guint64 processed, dropped;
      gst_message_parse_qos_stats(message, &format, &processed, &dropped);
      if (g_str_has_prefix(GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), "corvelle")) run->qosDropped = dropped;
      break;
    }
    default: break;
  }
}

// Takes a sample's frame.
Frame frameOf(GstSample* sample) {
  Frame frame;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
  gst_structure_get_int(s, "width", &frame.width);
  gst_structure_get_int(s, "height", &frame.height);
  frame.pts = GST_BUFFER_PTS(buffer);
  frame.duration = GST_BUFFER_DURATION(buffer);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_READ);
  frame.pixels.assign(reinterpret_cast<const char*>(map.data), map.size);
  gst_buffer_unmap(buffer, &map);
  return frame;
}

// Runs a pipeline that is PLAYING until EOS or an error, pulling the frames
// of the appsinks named in `sinks` (the first into run->frames, each into
// `more`); `eachFrame` is called after each frame of the first sink.
template <typename Hook>
void runPipeline(GstElement* pipeline, PipelineRun* run, Hook eachFrame, std::vector<std::vector<Frame>>* more = nullptr,
                 std::vector<std::string> sinks = {"out"}) {
  GstBus* bus = gst_element_get_bus(pipeline);
  std::vector<GstElement*> appsinks;
  for (const std::string& name : sinks) appsinks.push_back(gst_bin_get_by_name(GST_BIN(pipeline), name.c_str()));
  if (more != nullptr) more->assign(sinks.size(), {});
  const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  std::vector<bool> done(sinks.size(), false);
  while (g_get_monotonic_time() < deadline) {
    bool all = true;
    for (size_t i = 0; i < appsinks.size(); ++i) {
      if (appsinks[i] == nullptr || done[i]) continue;
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(appsinks[i]), 10 * GST_MSECOND);
      if (sample != nullptr) {
        Frame frame = frameOf(sample);
        gst_sample_unref(sample);
        if (more != nullptr) (*more)[i].push_back(frame);
        if (i == 0) {
          run->frames.push_back(frame);
          eachFrame(run->frames.size());
        }
      } else if (gst_app_sink_is_eos(GST_APP_SINK(appsinks[i]))) {
        done[i] = true;
      }
      all = all && done[i];
    }
    while (GstMessage* message = gst_bus_pop(bus)) {
      takeMessage(message, run);
      gst_message_unref(message);
    }
    if (!run->errors.empty() || (run->eos && (appsinks.empty() || appsinks[0] == nullptr || all))) break;
  }
  for (GstElement* sink : appsinks)
    if (sink != nullptr) gst_object_unref(sink);
  gst_object_unref(bus);
}

// Parses, plays to the end and ends a pipeline.
PipelineRun play(const std::string& description, std::vector<std::vector<Frame>>* more = nullptr,
         std::vector<std::string> sinks = {"out"}) {
  PipelineRun run;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  EXPECT_EQ(error, nullptr) << description << ": " << (error ? error->message : "");
  if (pipeline == nullptr) return run;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  runPipeline(pipeline, &run, [](size_t) {}, more, sinks);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return run;
}

// The appsink at the end of the pipelines below.
const std::string kSink = " ! appsink name=out sync=false";

// A sound that changes as it goes: ticks with a louder one every third.
std::string tickSound(int rate, int buffers, int perBuffer = 441) {
  return "audiotestsrc wave=ticks freq=300 tick-interval=100000000 marker-tick-period=3 samplesperbuffer=" +
         std::to_string(perBuffer) + " num-buffers=" + std::to_string(buffers) + " ! audio/x-raw,rate=" +
         std::to_string(rate) + ",channels=2";
}

// Whether any message holds `text`.
bool anyHolds(const std::vector<std::string>& messages, const std::string& text) {
  for (const std::string& m : messages)
    if (m.find(text) != std::string::npos) return true;
  return false;
}

// Everything posted, for a failure's message.
std::string allOf(const std::vector<std::string>& messages) {
  std::string out;
  for (const std::string& m : messages) out += m + "\n";
  return out;
}

class GstElementTest : public ::testing::Test {
 protected:
  // A WAV file of 3 s of ticks, for the seekable pipelines.
  static void SetUpTestSuite() {
    wavPath = std::string(g_get_tmp_dir()) + "/corvelle-gst-test-" + std::to_string(getpid()) + ".wav";
    PipelineRun made = play(tickSound(44100, 300) + " ! wavenc ! filesink location=" + wavPath, nullptr, {});
    ASSERT_TRUE(made.errors.empty()) << allOf(made.errors);
  }
  static void TearDownTestSuite() { std::remove(wavPath.c_str()); }
  static std::string wavPath;
};
std::string GstElementTest::wavPath;

// At the end of the stream the element draws the frames of the rest of
// the sound: as many as corvelle-render draws for a sound that long (its
// length times the frame rate, rounded), at their own times.
TEST_F(GstElementTest, EndOfStreamDrawsTheRestOfTheSound) {
  struct Case { int rate, buffers, perBuffer, fpsN, fpsD; };
  const Case cases[] = {
      {8000, 10, 1000, 30, 1},     // 1.25 s: 37.5 frames, 38 drawn
      {48000, 5, 960, 25, 1},      // 0.1 s: 2.5 frames, 3 drawn
      {44100, 1, 300, 30, 1},      // shorter than a block: 0.2 frames, none
      {22050, 40, 1000, 30000, 1001},
  };
  for (const Case& c : cases) {
    const double seconds = static_cast<double>(c.buffers) * c.perBuffer / c.rate;
    const long long want = std::llround(seconds * c.fpsN / c.fpsD);
    PipelineRun run = play(tickSound(c.rate, c.buffers, c.perBuffer) + " ! corvelle ! video/x-raw,width=16,height=12,framerate=" +
                   std::to_string(c.fpsN) + "/" + std::to_string(c.fpsD) + kSink);
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(seconds) + " s");
    ASSERT_TRUE(run.errors.empty()) << allOf(run.errors);
    ASSERT_EQ(static_cast<long long>(run.frames.size()), want);
    for (size_t n = 0; n < run.frames.size(); ++n)
      EXPECT_EQ(run.frames[n].pts, gst_util_uint64_scale(n, c.fpsD * GST_SECOND, c.fpsN)) << "frame " << n;
  }
}

// After a flushing seek the frames start at the first frame time at or
// after the new position and go on to the end, none twice, none missing.
TEST_F(GstElementTest, FlushingSeekGoesOnFromTheNewPosition) {
  GstElement* pipeline = gst_parse_launch(
      ("filesrc location=" + wavPath + " ! wavparse ! corvelle ! video/x-raw,width=16,height=12,framerate=30/1" +
       " ! appsink name=out sync=false max-buffers=2")
          .c_str(),
      nullptr);
  ASSERT_NE(pipeline, nullptr);
  PipelineRun run;
  bool sought = false;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  runPipeline(pipeline, &run, [&](size_t count) {
    if (count == 10 && !sought) {
      sought = gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                       static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                       2 * GST_SECOND + 10 * GST_MSECOND);
    }
  });
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  ASSERT_TRUE(sought);
  ASSERT_TRUE(run.errors.empty()) << allOf(run.errors);
  // Frames after the seek: from frame 61 (2.0333 s), the first at or after 2.01 s, to frame 89.
  size_t at = 0;
  while (at < run.frames.size() && run.frames[at].pts < 2 * GST_SECOND) ++at;
  ASSERT_GE(at, 10u);
  ASSERT_EQ(run.frames.size() - at, 90u - 61u);
  for (size_t i = at; i < run.frames.size(); ++i)
    EXPECT_EQ(run.frames[i].pts, gst_util_uint64_scale(61 + (i - at), GST_SECOND, 30));
}

// Downstream asks for a new size mid-stream: the frames after it have it,
// and the frames' times go on without a gap.
TEST_F(GstElementTest, NewSizeMidStream) {
  GstElement* pipeline = gst_parse_launch(
      (tickSound(44100, 100) + " ! corvelle ! capsfilter name=size caps=video/x-raw,width=32,height=24" +
       " ! appsink name=out sync=false max-buffers=1")
          .c_str(),
      nullptr);
  ASSERT_NE(pipeline, nullptr);
  GstElement* size = gst_bin_get_by_name(GST_BIN(pipeline), "size");
  PipelineRun run;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  runPipeline(pipeline, &run, [&](size_t count) {
    if (count != 10) return;
    GstCaps* caps = gst_caps_from_string("video/x-raw,width=20,height=10");
    g_object_set(size, "caps", caps, nullptr);
    gst_caps_unref(caps);
  });
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(size);
  gst_object_unref(pipeline);
  ASSERT_TRUE(run.errors.empty()) << allOf(run.errors);
  ASSERT_EQ(run.frames.size(), 30u);  // 1 s at 30/1
  EXPECT_EQ(run.frames.front().width, 32);
  EXPECT_EQ(run.frames.back().width, 20);
  EXPECT_EQ(run.frames.back().height, 10);
  EXPECT_EQ(run.frames.back().pixels.size(), 20u * 10u * 4u);
  for (size_t n = 1; n < run.frames.size(); ++n)
    EXPECT_EQ(run.frames[n].pts, run.frames[n - 1].pts + run.frames[n - 1].duration) << "frame " << n;
}

// Two elements behind a tee, with different settings, each draw exactly
// the frames it draws alone.
TEST_F(GstElementTest, TwoElementsBehindATeeDrawAsAlone) {
  const std::string caps = " ! video/x-raw,width=48,height=36 ! ";
  const std::string a = "corvelle display-mode=points amplitude=9";
  const std::string b = "corvelle display-mode=wireframe tunnel=true keys=5:6";
  std::vector<std::vector<Frame>> both;
  PipelineRun tee = play(tickSound(44100, 60) + " ! tee name=t t. ! queue ! " + a + caps + "appsink name=a sync=false t. ! queue ! " + b +
                     caps + "appsink name=b sync=false",
                 &both, {"a", "b"});
  ASSERT_TRUE(tee.errors.empty()) << allOf(tee.errors);
  std::vector<std::vector<Frame>> alone(2);
  play(tickSound(44100, 60) + " ! " + a + caps + "appsink name=out sync=false", &alone, {"out"});
  std::vector<std::vector<Frame>> aloneB;
  play(tickSound(44100, 60) + " ! " + b + caps + "appsink name=out sync=false", &aloneB, {"out"});
  ASSERT_EQ(both[0].size(), 18u);
  ASSERT_EQ(both[1].size(), 18u);
  ASSERT_EQ(alone[0].size(), 18u);
  ASSERT_EQ(aloneB[0].size(), 18u);
  for (size_t n = 0; n < 18; ++n) {
    EXPECT_TRUE(both[0][n].pixels == alone[0][n].pixels) << "a, frame " << n;
    EXPECT_TRUE(both[1][n].pixels == aloneB[0][n].pixels) << "b, frame " << n;
  }
  EXPECT_TRUE(both[0][10].pixels != both[1][10].pixels) << "the two settings drew the same frame";
}

// press-key presses a key before the next frame: 6 shows the oscilloscope
// (the scope property follows), Esc ends the stream; an unknown key is refused.
TEST_F(GstElementTest, PressKeyWhileRunning) {
  struct Case { const char* key; gboolean accepted; bool ends; };
  const Case cases[] = {{"6", TRUE, false}, {"Esc", TRUE, true}, {"no-such-key", FALSE, false}};
  PipelineRun plain = play(tickSound(44100, 100) + " ! corvelle ! video/x-raw,width=32,height=24" + kSink);
  ASSERT_EQ(plain.frames.size(), 30u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    GstElement* pipeline = gst_parse_launch(
        (tickSound(44100, 100) + " ! corvelle name=vis ! video/x-raw,width=32,height=24 ! appsink name=out sync=false max-buffers=1")
            .c_str(),
        nullptr);
    GstElement* vis = gst_bin_get_by_name(GST_BIN(pipeline), "vis");
    PipelineRun run;
    gboolean accepted = FALSE;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    runPipeline(pipeline, &run, [&](size_t count) {
      if (count == 10) g_signal_emit_by_name(vis, "press-key", c.key, &accepted);
    });
    gboolean scope = FALSE;
    g_object_get(vis, "scope", &scope, nullptr);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(vis);
    gst_object_unref(pipeline);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(anyHolds(run.warnings, "unknown key"), !c.accepted) << allOf(run.warnings);
    ASSERT_TRUE(run.errors.empty()) << allOf(run.errors);
    if (c.ends) {
      EXPECT_LT(run.frames.size(), 20u);  // the key goes with the next frame the element draws
      continue;
    }
    ASSERT_EQ(run.frames.size(), 30u);
    EXPECT_TRUE(run.frames[9].pixels == plain.frames[9].pixels) << "a frame before the key differs";
    const bool changed = run.frames[25].pixels != plain.frames[25].pixels;
    EXPECT_EQ(changed, c.accepted == TRUE);
    EXPECT_EQ(scope, c.accepted);
  }
}

// GLib's warnings of the test, "domain: message" (an out-of-range value).
std::vector<std::string> glibWarnings;
void keepGlibWarning(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
  glibWarnings.push_back(std::string(domain != nullptr ? domain : "") + ": " + message);
}

// Bad values: the property as it was, and a warning naming it: GLib's own
// for a number out of the range the property spec gives (as for every
// element), one on the bus for what only the element can check; before the
// element has a bus that warning waits for one.
TEST_F(GstElementTest, BadValuesWarnAndChangeNothing) {
  struct Case { const char* property; const char* value; const char* warning; bool glib; };
  const std::string empty = std::string(g_get_tmp_dir()) + "/corvelle-gst-empty-" + std::to_string(getpid()) + ".ini";
  g_file_set_contents(empty.c_str(), "", 0, nullptr);
  const Case cases[] = {
      {"amplitude", "99", "amplitude", true},       {"amplitude", "0", "amplitude", true},
      {"data-skip", "-3", "data-skip", true},       {"data-blend", "9", "data-blend", true},
      {"keys", "12:nokey", "keys", false},          {"keys", "x:6", "keys", false},
      {"settings-file", "/no/such/Corvelle.ini", "settings-file", false},
      {"settings-file", empty.c_str(), "not a 56-byte Corvelle.ini record", false},
  };
  const guint handler = g_log_set_handler("GLib-GObject", G_LOG_LEVEL_WARNING, keepGlibWarning, nullptr);
  for (bool withBus : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.property) + "=" + c.value + (withBus ? " in a pipeline" : " before one"));
      glibWarnings.clear();
      GstElement* pipeline = gst_pipeline_new(nullptr);
      GstElement* vis = gst_element_factory_make("corvelle", nullptr);
      ASSERT_NE(vis, nullptr);
      if (withBus) gst_bin_add(GST_BIN(pipeline), vis);
      g_object_set(vis, "keys", "3:6", nullptr);
      GValue before = G_VALUE_INIT, after = G_VALUE_INIT;
      g_value_init(&before, G_PARAM_SPEC_VALUE_TYPE(g_object_class_find_property(G_OBJECT_GET_CLASS(vis), c.property)));
      g_value_init(&after, G_VALUE_TYPE(&before));
      g_object_get_property(G_OBJECT(vis), c.property, &before);
      gst_util_set_object_arg(G_OBJECT(vis), c.property, c.value);
      g_object_get_property(G_OBJECT(vis), c.property, &after);
      EXPECT_EQ(gst_value_compare(&before, &after), GST_VALUE_EQUAL);
      if (!withBus) gst_bin_add(GST_BIN(pipeline), vis);
      gst_element_set_state(pipeline, GST_STATE_READY);
      PipelineRun run;
      GstBus* bus = gst_element_get_bus(pipeline);
      while (GstMessage* message = gst_bus_pop(bus)) {
        takeMessage(message, &run);
        gst_message_unref(message);
      }
      gst_object_unref(bus);
      if (c.glib) {
        EXPECT_TRUE(anyHolds(glibWarnings, std::string("'") + c.warning + "'")) << allOf(glibWarnings);
        EXPECT_TRUE(run.warnings.empty()) << allOf(run.warnings);
      } else {
        EXPECT_TRUE(anyHolds(run.warnings, std::string("corvelle: ") + c.property)) << allOf(run.warnings);
        EXPECT_TRUE(anyHolds(run.warnings, c.warning)) << allOf(run.warnings);
      }
      gst_element_set_state(pipeline, GST_STATE_NULL);
      g_value_unset(&before);
      g_value_unset(&after);
      gst_object_unref(pipeline);
    }
  }
  g_log_remove_handler("GLib-GObject", handler);
  std::remove(empty.c_str());
}

// A settings file is a 56-byte record or nothing: files one byte short,
// one byte long and empty are refused with a warning and every setting
// stays (amplitude 9, wireframe); the record itself is taken whole.
TEST_F(GstElementTest, SettingsFileTakesOnlyARecord) {
  const std::string path = std::string(g_get_tmp_dir()) + "/corvelle-gst-record-" + std::to_string(getpid()) + ".ini";
  std::string record(56, '\0');
  record[0] = 1, record[8] = 1, record[9] = 1, record[16] = 1;  // tag, tunnel, clouds; display mode 1 (time lines)
  record[20] = 1, record[24] = 12, record[28] = 2, record[36] = 3;  // anti-alias; amplitude 12, data skip 2, blend 3
  struct Case { size_t length; bool taken; };
  const Case cases[] = {{55, false}, {57, false}, {0, false}, {56, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes");
    std::string bytes = record;
    bytes.resize(c.length, '\x07');
    ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* vis = gst_element_factory_make("corvelle", nullptr);
    gst_bin_add(GST_BIN(pipeline), vis);
    gst_util_set_object_arg(G_OBJECT(vis), "display-mode", "wireframe");
    g_object_set(vis, "amplitude", 9, nullptr);
    g_object_set(vis, "settings-file", path.c_str(), nullptr);
    int amplitude = 0, skip = 0, mode = 0;
    gchar* file = nullptr;
    g_object_get(vis, "amplitude", &amplitude, "data-skip", &skip, "display-mode", &mode, "settings-file", &file, nullptr);
    PipelineRun run;
    GstBus* bus = gst_element_get_bus(pipeline);
    while (GstMessage* message = gst_bus_pop(bus)) {
      takeMessage(message, &run);
      gst_message_unref(message);
    }
    gst_object_unref(bus);
    if (c.taken) {
      EXPECT_EQ(amplitude, 12);
      EXPECT_EQ(skip, 2);
      EXPECT_EQ(mode, 1);
      EXPECT_EQ(std::string(file), path);
      EXPECT_TRUE(run.warnings.empty()) << allOf(run.warnings);
    } else {
      EXPECT_EQ(amplitude, 9);
      EXPECT_EQ(skip, 4);
      EXPECT_EQ(mode, 2);  // wireframe
      EXPECT_EQ(std::string(file), "");
      EXPECT_TRUE(anyHolds(run.warnings, "is not a 56-byte Corvelle.ini record")) << allOf(run.warnings);
    }
    g_free(file);
    gst_object_unref(pipeline);
  }
  std::remove(path.c_str());
}

// Caps the element refuses fail at negotiation with a message that says
// what it takes: an audio format, a size of 0x0, a frame rate of 0, a video format.
TEST_F(GstElementTest, RefusedCapsFailWithAClearMessage) {
  struct Case { const char* before; const char* after; const char* says; };
  const Case cases[] = {
      {"audio/x-raw,format=S32LE", "video/x-raw", "corvelle takes audio/x-raw S16LE or F32LE"},
      {"audio/x-raw,channels=9", "video/x-raw", "1 to 8 channels"},
      {"audio/x-raw", "video/x-raw,width=0,height=0", "corvelle draws video/x-raw RGBx, BGRx or RGBA"},
      {"audio/x-raw", "video/x-raw,framerate=0/1", "at a frame rate above 0"},
      {"audio/x-raw", "video/x-raw,format=I420", "corvelle draws video/x-raw RGBx, BGRx or RGBA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " / " + c.after);
    GstElement* pipeline = gst_parse_launch(
        "audiotestsrc num-buffers=5 ! capsfilter name=in ! corvelle ! capsfilter name=out ! fakesink", nullptr);
    ASSERT_NE(pipeline, nullptr);
    for (const char* name : {"in", "out"}) {
      GstElement* filter = gst_bin_get_by_name(GST_BIN(pipeline), name);
      GstCaps* caps = gst_caps_from_string(name[0] == 'i' ? c.before : c.after);
      g_object_set(filter, "caps", caps, nullptr);
      gst_caps_unref(caps);
      gst_object_unref(filter);
    }
    PipelineRun run;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    runPipeline(pipeline, &run, [](size_t) {}, nullptr, {});
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    EXPECT_FALSE(run.errors.empty());
    std::vector<std::string> all = run.errors;
    all.insert(all.end(), run.warnings.begin(), run.warnings.end());
    EXPECT_TRUE(anyHolds(all, c.says)) << allOf(all);
  }
}

// In a live pipeline whose sink cannot keep up, QoS drops frames instead
// of drawing them late, and says so on the bus.
TEST_F(GstElementTest, QosDropsLateFramesInALivePipeline) {
  PipelineRun run = play("audiotestsrc is-live=true num-buffers=100 samplesperbuffer=441 ! corvelle"
                 " ! video/x-raw,width=32,height=24,framerate=60/1 ! identity sleep-time=40000"
                 " ! appsink name=out sync=true qos=true");
  ASSERT_TRUE(run.errors.empty()) << allOf(run.errors);
  EXPECT_GT(run.qosDropped, 0u);
  EXPECT_LT(run.frames.size(), 60u);  // 1 s at 60/1, of which some were dropped
  EXPECT_GT(run.frames.size(), 0u);   // (how many reach the sink depends on the machine's load)
}

// The resident memory in kB.
long residentKb() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm != nullptr) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// NULL -> PLAYING -> NULL a hundred times: each run draws, and the memory
// after the last is what it was after the twentieth. The frames are big
// enough (300 kB) that what a run leaves behind of its GL context, its
// framebuffer or its frames adds up to far more than the allocator's noise
// (a couple of MB either way).
TEST_F(GstElementTest, HundredStateCyclesKeepMemoryFlat) {
  GstElement* pipeline =
      gst_parse_launch((tickSound(44100, 5) + " ! corvelle ! video/x-raw,width=320,height=240 ! appsink name=out sync=false").c_str(),
                       nullptr);
  ASSERT_NE(pipeline, nullptr);
  long after20 = 0;
  for (int cycle = 1; cycle <= 100; ++cycle) {
    PipelineRun run;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    runPipeline(pipeline, &run, [](size_t) {});
    gst_element_set_state(pipeline, GST_STATE_NULL);
    ASSERT_TRUE(run.errors.empty()) << "cycle " << cycle << ": " << allOf(run.errors);
    ASSERT_EQ(run.frames.size(), 2u) << "cycle " << cycle;  // 50 ms at 30/1: frames 0 and 1
    if (cycle == 20) after20 = residentKb();
  }
  gst_object_unref(pipeline);
  EXPECT_LT(residentKb() - after20, 6144) << "kB grown over 80 cycles";
}

}  // namespace

// GStreamer set up once for every test.
int main(int argc, char** argv) {
  // One malloc arena: each state cycle's new streaming threads would
  // otherwise each start an arena of their own, which looks like growth.
  mallopt(M_ARENA_MAX, 1);
  gst_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
