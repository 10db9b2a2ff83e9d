// The scene's fixed GL state on a real GL: the cleared frame, the matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/gl.h"
#include "engine/scene.h"
#include "support/osmesa_harness.h"
#include "support/scene_fixture.h"

namespace {

// Checks the fixed GL state that setupGlState() leaves behind, once through pixels and once
// through state queries. Both tests first put the context into a different state and then call
// setupGlState(), so a value left over from before can't pass for one it set. The colour preset
// and the anti-alias setting are written before that call.
class SetupPixelTest : public OsmesaTest {
 protected:
  SceneState scene;
};

// A colour byte within one step of the float component.
bool near(uint8_t byte, float component) { return std::abs(byte - component * 255.0) <= 1.0; }

}  // namespace

TEST_F(SetupPixelTest, ClearedFrameHasTheBackgroundColour) {
  for (ColourPreset preset : {Earth, Hell, Plutonium}) {
    applyColourPreset(preset);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);  // something else first
    setupGlState();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Frame frame = readFrame();
    // The whole context, every pixel of it: an empty read would pass the loop below.
    ASSERT_EQ(frame.width, kSize);
    ASSERT_EQ(frame.height, kSize);
    ASSERT_EQ(frame.rgba.size(), 4u * kSize * kSize);
    const Rgb& bg = colourScheme().backgroundColour;
    int wrong = 0;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        Pixel p = frame.at(x, y);
        // One step of tolerance takes either rounding: 0.1 is 25.5, so 25 and 26 both pass. Alpha
        // must be exactly 0, although the clear colour set beforehand had 1.
        if (!near(p.r, bg.r) || !near(p.g, bg.g) || !near(p.b, bg.b) || p.a != 0) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "preset " << preset;
  }
}

TEST_F(SetupPixelTest, StateAfterSetup) {
  settings()->antiAlias = 1;
  glMatrixMode(GL_PROJECTION);
  // If set-up multiplied onto this matrix instead of replacing it, m[0] below would be about cos
  // 20° = 0.94, not 1.
  glRotatef(20.0f, 0.0f, 0.0f, 1.0f);
  setupGlState();
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  GLfloat m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // In a 4 x 4 array the diagonal is at 0, 5, 10 and 15.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(m[k], k % 5 == 0 ? 1.0f : 0.0f) << k;
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  EXPECT_FLOAT_EQ(m[0], 1.0f) << "2 near / (right - left)";
  EXPECT_FLOAT_EQ(m[5], 1.0f);
  EXPECT_FLOAT_EQ(m[11], -1.0f);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_POINT_SMOOTH));
  EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
  GLint fogMode = 0;
  glGetIntegerv(GL_FOG_MODE, &fogMode);
  EXPECT_EQ(fogMode, GL_EXP);
  GLfloat density = 0;
  glGetFloatv(GL_FOG_DENSITY, &density);
  EXPECT_EQ(density, 0.8f);
  // The second set-up has to switch off the smoothing that the first one enabled.
  settings()->antiAlias = 0;
  setupGlState();
  EXPECT_FALSE(glIsEnabled(GL_POINT_SMOOTH));
  EXPECT_FALSE(glIsEnabled(GL_LINE_SMOOTH));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
