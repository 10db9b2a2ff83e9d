// The state shadow: replaying the condensed state of a set-up and frames
// leaves the recording GL in the state that replaying them all whole leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/gl_shadow.h"
#include "engine/gl_stream.h"
#include "support/recording_gl.h"

namespace {

using glStream::Op;
using glStream::Section;

// The state the model follows, compared field by field.
void expectSameShadowState(const recordingGl::State& a, const recordingGl::State& b) {
  EXPECT_EQ(a.matrixMode, b.matrixMode);
  // Matrices are compared byte for byte, so the condensed calls must reach them through the same
  // float steps; a product that is only close, or a zero of the other sign, fails.
  EXPECT_EQ(std::memcmp(a.modelview, b.modelview, sizeof(a.modelview)), 0);
  EXPECT_EQ(std::memcmp(a.projection, b.projection, sizeof(a.projection)), 0);
  for (GLenum cap : {GL_BLEND, GL_DEPTH_TEST, GL_FOG, GL_LINE_SMOOTH, GL_POINT_SMOOTH, GL_CULL_FACE})
    EXPECT_EQ(a.isEnabled(cap), b.isEnabled(cap)) << cap;
  EXPECT_EQ(a.polygonModeFront, b.polygonModeFront);
  EXPECT_EQ(a.polygonModeBack, b.polygonModeBack);
  EXPECT_EQ(std::memcmp(a.colour, b.colour, sizeof(a.colour)), 0);
  EXPECT_EQ(std::memcmp(a.clearColour, b.clearColour, sizeof(a.clearColour)), 0);
  EXPECT_EQ(std::memcmp(a.fogColour, b.fogColour, sizeof(a.fogColour)), 0);
  EXPECT_EQ(a.fogDensity, b.fogDensity);
  EXPECT_EQ(a.fogMode, b.fogMode);
  EXPECT_EQ(a.lineWidth, b.lineWidth);
  EXPECT_EQ(a.pointSize, b.pointSize);
  EXPECT_EQ(a.blendSource, b.blendSource);
  EXPECT_EQ(a.blendDestination, b.blendDestination);
  EXPECT_EQ(std::memcmp(a.viewport, b.viewport, sizeof(a.viewport)), 0);
}

// A set-up as the plug-in's start makes one: every kind of state call.
Section setup() {
  Section s;
  const float fog[4] = {0.1f, 0.2f, 0.3f, 1.0f};
  s.call(Op::glViewport, 0, 0, 96, 72);
  s.call(Op::glMatrixMode, static_cast<unsigned>(GL_PROJECTION));
  s.call(Op::glLoadIdentity);
  s.call(Op::glFrustum, -1.0, 1.0, -0.75, 0.75, 1.0, 100.0);
  // Back to the modelview matrix, so that the first frame's glLoadIdentity clears the camera and
  // leaves the frustum alone.
  s.call(Op::glMatrixMode, static_cast<unsigned>(GL_MODELVIEW));
  s.call(Op::glClearColor, 0.1f, 0.2f, 0.3f, 0.0f);
  s.call(Op::glEnable, static_cast<unsigned>(GL_DEPTH_TEST));
  s.call(Op::glEnable, static_cast<unsigned>(GL_FOG));
  // Mode and density go through the same entry point, so the shadow has to tell them apart by the
  // first argument: each frame sets a new density, and this mode must outlive it.
  s.call(Op::glFogf, static_cast<unsigned>(GL_FOG_MODE), static_cast<float>(GL_LINEAR));
  s.call(Op::glFogf, static_cast<unsigned>(GL_FOG_DENSITY), 0.35f);
  s.call(Op::glFogfv, static_cast<unsigned>(GL_FOG_COLOR), fog);
  s.call(Op::glEnable, static_cast<unsigned>(GL_LINE_SMOOTH));
  s.call(Op::glLineWidth, 1.5f);
  s.call(Op::glPointSize, 2.0f);
  return s;
}

// Frame n: a camera from identity, runs with colours, state that changes
// from frame to frame, a polygon mode per face, a second matrix mode.
Section frame(int n) {
  Section s;
  s.call(Op::glClear, static_cast<unsigned>(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
  // This clears whichever matrix is current. After frame 2 that is the projection, so frames 3 and
  // 4 lose the frustum and put their camera there, while the modelview keeps what frame 2 gave it.
  s.call(Op::glLoadIdentity);
  s.call(Op::glTranslatef, 0.0f, -1.0f * n, -3.0f);
  s.call(Op::glRotatef, 10.0f * n, 0.0f, 1.0f, 0.0f);
  // Odd frames set the front face only, so the back keeps an older mode: after frame 3 the front
  // is GL_FILL from this call and the back GL_LINE from frame 2. A shadow that kept just the last
  // glPolygonMode call would lose the back.
  s.call(Op::glPolygonMode, static_cast<unsigned>(n % 2 ? GL_FRONT : GL_FRONT_AND_BACK),
         static_cast<unsigned>(n % 3 ? GL_LINE : GL_FILL));
  s.call(Op::glBegin, static_cast<unsigned>(GL_TRIANGLE_STRIP));
  s.call(Op::glColor3f, 0.5f, 0.1f * n, 0.0f);
  s.call(Op::glVertex3f, 0.0f, 0.0f, 0.0f);
  s.call(Op::glColor4f, 0.25f, 0.5f, 0.1f * n, 0.5f);
  s.call(Op::glVertex3f, 1.0f, 0.0f, 0.0f);
  s.call(Op::glEnd);
  s.call((n % 2) ? Op::glEnable : Op::glDisable, static_cast<unsigned>(GL_BLEND));
  s.call(Op::glBlendFunc, static_cast<unsigned>(GL_SRC_ALPHA), static_cast<unsigned>(n % 2 ? GL_ONE : GL_ZERO));
  if (n == 2) {  // the size message: a new projection, the mode left there
    s.call(Op::glViewport, 0, 0, 120, 90);
    s.call(Op::glMatrixMode, static_cast<unsigned>(GL_PROJECTION));
    s.call(Op::glLoadIdentity);
    s.call(Op::glFrustum, -1.0, 1.0, -0.75, 0.75, 1.0, 50.0);
  }
  if (n == 3) s.call(Op::glRotatef, 5.0f, 1.0f, 0.0f, 0.0f);  // onto the projection, no identity first
  if (n == 4) s.call(Op::glMatrixMode, static_cast<unsigned>(GL_MODELVIEW));
  s.call(Op::glFogf, static_cast<unsigned>(GL_FOG_DENSITY), 0.1f * n);
  return s;
}

TEST(StateShadow, CondensedStateIsTheStateOfEverySectionReplayedWhole) {
  const glStream::Table gl = glStream::linkedTable();
  // The lengths end in different situations: 0 is the set-up alone, 3 stops with the projection
  // current, 4 has the extra rotation on the projection, 5 is back on the modelview.
  for (int frames = 0; frames <= 6; ++frames) {
    SCOPED_TRACE(frames);
    recordingGl::reset();
    glStream::StateShadow shadow;
    const Section first = setup();
    glStream::replay(gl, first);
    shadow.take(first);
    for (int n = 0; n < frames; ++n) {
      const Section f = frame(n);
      glStream::replay(gl, f);
      shadow.take(f);
    }
    // Copied before the reset, which the condensed replay needs to start from a fresh state.
    const recordingGl::State whole = recordingGl::state();
    recordingGl::reset();
    const Section condensed = shadow.condensed();
    EXPECT_TRUE(condensed.consistent());
    glStream::replay(gl, condensed);
    expectSameShadowState(whole, recordingGl::state());
    EXPECT_TRUE(recordingGl::state().misuse.empty());
  }
}

TEST(StateShadow, StaysSmallOverManyFrames) {
  glStream::StateShadow shadow;
  shadow.take(setup());
  for (int n = 0; n < 2; ++n) shadow.take(frame(n));
  const size_t early = shadow.condensed().ops.size();
  // The last of these is frame(499 % 2), frame 1 again, the same as when early was taken. With the
  // same last frame the count must match exactly; one op kept per frame would already add 500.
  for (int n = 0; n < 500; ++n) shadow.take(frame(n % 2));
  EXPECT_EQ(shadow.condensed().ops.size(), early);
}

}  // namespace
