// element.h: the GStreamer element "corvelle": sound in on its sink pad,
// the visualizer's frames out on its source pad, drawn offscreen through
// the library's C API. The element's state, shared by its files:
//   element.cpp     the type, the pads and their events, the sound and the frames
//   caps.cpp        the pads' templates, the source pad's negotiation and the refusals
//   properties.cpp  the properties (the library's settings table, the settings
//                   file, the key script, the scene's toggles) and press-key
#pragma once

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <string>
#include <vector>

#include "app/keys.h"
#include "app/offline.h"
#include "corvelle/corvelle.h"

G_BEGIN_DECLS
#define GST_TYPE_CORVELLE (gst_corvelle_get_type())
G_DECLARE_FINAL_TYPE(GstCorvelle, gst_corvelle, GST, CORVELLE, GstElement)
G_END_DECLS

// The scene's toggles that are no setting but keys' doing: the oscilloscope
// (6), the colours (1 to 5) and colour cycling (P, O).
struct SceneToggles {
  bool scope = false;          // the oscilloscope on
  int colourScheme = CORVELLE_KEY_1;  // the key of the colours last chosen: 1 Earth .. 5 random
  bool colourCycling = false;  // colour cycling on
};

// What the properties ask for; every run starts from it. Written by any
// thread under the element's `lock`; the run reads it there at its start.
struct ElementConfig {
  corvelle_instance* settings = nullptr;  // the settings record the properties edit (never drawn); the object's life
  std::string keysText;                   // the `keys` property as given
  std::vector<ScriptedKey> keys;          // parsed from keysText
  std::string settingsFile;               // the last settings file loaded ("" none)
  SceneToggles toggles;                   // what each run starts with
  std::vector<std::string> heldWarnings;  // refusals from before the element had a bus; posted at NULL -> READY
};

// One run, from READY to PAUSED until back to READY: the library instance
// that draws and where the stream stands. The streaming thread owns it,
// but `pendingKeys` (under `lock`) and `qosEarliest` (under the object lock).
struct ElementRun {
  corvelle_instance* engine = nullptr;  // made from config.settings at READY -> PAUSED
  std::vector<int> pendingKeys;         // press-key and the toggles' keys, pressed before the next frame
  SceneToggles toggles;                 // what the scene shows after the keys pressed and pending
  KeyWalk keyWalk;                      // where the key script stands
  bool ended = false;                   // Esc asked the run to end: EOS downstream, no more frames

  GstAudioInfo audio;              // the sink pad's caps
  bool haveAudio = false;          // a CAPS event was accepted
  GstVideoInfo video;              // the source pad's caps
  bool haveVideo = false;          // the source pad is negotiated
  GstBufferPool* pool = nullptr;   // the frames' buffers, at the caps' size; made at each negotiation
  GstSegment segment;              // the sink pad's segment (TIME), forwarded on the source pad
  bool segmentPending = false;     // the segment still has to go downstream

  bool soundStarted = false;       // sound has been fed since the start, flush or gap
  long long soundFirst = 0;        // the first fed frame's number (its time times the rate, rounded)
  long long soundEnd = 0;          // one past the last fed frame's number
  long long nextFrame = 0;         // the next video frame to draw (its time: nextFrame / framerate)
  bool frameKnown = false;         // nextFrame is set for this stretch of sound
  GstClockTime qosEarliest = GST_CLOCK_TIME_NONE;  // QoS: frames running before this are dropped
  guint64 processed = 0, dropped = 0;              // QoS message counters
};

struct _GstCorvelle {
  GstElement parent;
  GstPad* sinkPad;
  GstPad* srcPad;
  GMutex lock;  // guards config, run.pendingKeys, and every call on an instance
  ElementConfig* config;
  ElementRun* run;
  gint refusalPosted;  // the sink's refusal was posted this run (atomic; cleared at READY -> PAUSED)
};

// --- caps.cpp ---

// The pads' templates, from the library's limits.
GstPadTemplate* sinkPadTemplate();
GstPadTemplate* srcPadTemplate();

// Answers a CAPS query on either pad: the template's caps within the
// filter; a sink query whose fixed filter is refused posts the reason.
gboolean answerCapsQuery(GstCorvelle* self, GstPad* pad, GstQuery* query);

// Reads the sink pad's caps into run->audio; false (with an error on the
// bus) for caps the element refuses.
bool acceptAudioCaps(GstCorvelle* self, GstCaps* caps);

// Picks the source pad's caps with downstream (640x480 at 30/1 where it
// does not care) and sets them; false, with a clear error on the bus, when
// downstream takes nothing the element draws.
bool negotiateVideo(GstCorvelle* self);

// Deactivates and drops the frames' pool (the run ends, or new caps come).
void dropPool(ElementRun* run);

// --- properties.cpp ---

// Installs every property and the press-key action signal.
void installProperties(GObjectClass* objectClass);

// The keys that bring the scene's toggles from `from` to `to`.
std::vector<int> togglesKeys(const SceneToggles& from, const SceneToggles& to);

// What a key pressed does to the toggles.
void noteKey(SceneToggles* toggles, int virtualKey);

// Posts a warning on the bus from `self`: the property or key that was
// refused and why (held until NULL -> READY when it has no bus yet).
void warnRefused(GstCorvelle* self, const std::string& message);

// Posts the warnings held for want of a bus.
void postHeldWarnings(GstCorvelle* self);
