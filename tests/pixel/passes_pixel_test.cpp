// The passes on a real GL: one frame of a known landscape per display mode,
// and a frame of every pass, checked coarsely; the PNGs stay in the build
// tree for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/gl.h"
#include "engine/passes.h"
#include "engine/scene.h"
#include "support/osmesa_harness.h"
#include "support/scene_fixture.h"

namespace {

// Sum of the channel differences between a pixel and a colour.
int distance(const Pixel& p, const Rgb& c) {
  return std::abs(p.r - static_cast<int>(std::lround(c.r * 255))) +
         std::abs(p.g - static_cast<int>(std::lround(c.g * 255))) +
         std::abs(p.b - static_cast<int>(std::lround(c.b * 255)));
}

struct Band {
  int pixels = 0;       // pixels in the rows
  int drawn = 0;        // pixels that differ from the background
  double meanDistance = 0;  // mean distance from the background of those
};

// What is drawn in rows first..last (from the top).
Band band(const Frame& f, int first, int last, const Rgb& background) {
  Band b;
  long total = 0;
  for (int y = first; y <= last; ++y)
    for (int x = 0; x < f.width; ++x) {
      ++b.pixels;
      int d = distance(f.at(x, y), background);
      if (d > 3) {
        ++b.drawn;
        total += d;
      }
    }
  b.meanDistance = b.drawn ? static_cast<double>(total) / b.drawn : 0;
  return b;
}

// A landscape with hills and a few valleys of 0 (floor colour).
void knownLandscape() {
  SceneState::fill(leftSpectrumHistory(), [](int k, int c) {
    double v = 0.55 + 0.45 * std::sin(c / 9.0 + k / 3.0);
    return (c / 24 + k / 6) % 5 == 0 ? 0.0f : static_cast<float>(v);
  });
  SceneState::fill(rightSpectrumHistory(), [](int k, int c) {
    return static_cast<float>(0.5 + 0.5 * std::cos(c / 15.0 - k / 4.0));
  });
  SceneState::fill(leftWaveHistory(), [](int k, int c) {
    return static_cast<float>(128 + 100 * std::sin(c / 11.0 + k)) / 256.0f;
  });
  SceneState::fill(rightWaveHistory(), [](int k, int c) {
    return static_cast<float>(128 + 90 * std::cos(c / 7.0 - k)) / 256.0f;
  });
}

class PassesPixelTest : public OsmesaTest {
 protected:
  void SetUp() override {
    OsmesaTest::SetUp();
    knownLandscape();
    setupGlState();  // as at window creation
  }
  // The landscape pass alone in display mode `mode`, with or without the
  // clouds, read back and kept as `png`.png.
  Frame landscapeFrame(int32_t mode, int32_t clouds, const std::string& png) {
    settings()->displayMode = mode;
    cloudsOn() = clouds;
    drawLandscape();
    const Frame f = readFrame();
    keepPng(f, png);
    return f;
  }
  SceneState scene;
};

}  // namespace

TEST_F(PassesPixelTest, LandscapeInEveryDisplayMode) {
  struct Case {
    int32_t mode;
    const char* name;
    double minNearCover;  // share of the near rows the landscape covers
  } cases[] = {
      {Points, "points", 0.005},
      {TimeLines, "timelines", 0.1},
      {Wireframe, "wireframe", 0.2},
      {SolidPolygons, "solid", 0.9},
  };
  const Rgb background = colourScheme().backgroundColour;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings()->dataSkip = 2;
    const Frame f = landscapeFrame(c.mode, 0, std::string("landscape_") + c.name);
    // The eye is 0.3 above the base plane and the hills reach 0.2: nothing
    // above the middle of the picture. The horizon (row 0, 3.96 away) lies
    // 0.3 / 3.96 of the half height below the middle.
    const Band sky = band(f, 0, f.height / 2 - 3, background);
    EXPECT_EQ(sky.drawn, 0) << "the upper part is background";
    const Band horizon = band(f, f.height / 2, f.height / 2 + 8, background);
    const Band near = band(f, f.height - 20, f.height - 1, background);
    EXPECT_GE(near.drawn, c.minNearCover * near.pixels) << "the landscape in front";
    EXPECT_GT(near.meanDistance, 60) << "landscape colours, little fog, in front";
    EXPECT_GT(horizon.drawn, 0) << "the far rows reach the horizon";
  }
}

TEST_F(PassesPixelTest, FogTowardTheFarRows) {
  // A flat landscape: along the centre column, screen row y shows the ground
  // at the distance 0.3 x (h / 2) / (y - h / 2); the colour fades into the
  // background with the distance (exponential fog, density 0.8).
  SceneState::fill(leftSpectrumHistory(), [](int, int) { return 0.001f; });
  colourScheme().peakColour = {0.0f, 0.0f, 1.0f};
  const Frame f = landscapeFrame(SolidPolygons, 0, "landscape_fog");
  const Rgb background = colourScheme().backgroundColour;
  const int half = f.height / 2;
  auto rowAt = [&](double d) { return half + static_cast<int>(std::lround(0.3 * half / d)); };
  const int near = distance(f.at(f.width / 2, rowAt(0.35)), background);
  const int middle = distance(f.at(f.width / 2, rowAt(1.2)), background);
  const int far = distance(f.at(f.width / 2, rowAt(3.3)), background);
  EXPECT_GT(near, middle);
  EXPECT_GT(middle, far);
  // e^(-0.8 d): about 0.76 of the colour at 0.35, 0.07 at 3.3.
  EXPECT_LT(far, near / 5);
  EXPECT_GT(far, 0) << "still in front of the far plane";
  EXPECT_LE(distance(f.at(f.width / 2, half - 4), background), 3) << "above the horizon: background";
  // The ramp grows with the column and column 0 is on the right: at the same
  // distance the left side is bluer than the right.
  const int y = rowAt(1.2);
  const Pixel left = f.at(f.width / 8, y), right = f.at(f.width - 1 - f.width / 8, y);
  EXPECT_GT(left.b, right.b + 20) << "more of the peak blue on the left";
  EXPECT_NEAR(left.r, right.r, 2) << "the same fog at the same distance";
}

TEST_F(PassesPixelTest, LandscapeColoursInFront) {
  // Solid polygons seen from the default camera: in front, greens of the
  // Earth peak colour (0, 0.5, 0) times the ramp, mixed with the light fog.
  const Frame f = landscapeFrame(SolidPolygons, 0, "landscape_front");
  int greenish = 0, bluish = 0, pixels = 0;
  for (int y = f.height - 12; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      Pixel p = f.at(x, y);
      ++pixels;
      if (p.g > p.r + 20 && p.g > p.b) ++greenish;
      if (p.b > p.g && p.b > p.r) ++bluish;  // floor colour (0.1, 0.1, 0.4) in the valleys
    }
  EXPECT_GT(greenish, pixels / 3);
  EXPECT_GT(bluish, 0);
}

TEST_F(PassesPixelTest, CloudsHangAboveTheEye) {
  const Frame f = landscapeFrame(SolidPolygons, 1, "landscape_clouds");
  // Clouds hang from 0.8, 0.5 above the eye: the upper part is no longer all
  // background, and white-ish (cloud colour 1, 1, 1 under the light fog).
  const Rgb background = colourScheme().backgroundColour;
  const Band sky = band(f, 0, f.height / 2 - 3, background);
  EXPECT_GT(sky.drawn, sky.pixels / 10);
  Pixel top = f.at(f.width / 2, 2);
  EXPECT_GE(top.r, 200) << "cloud white at the top centre";
}

TEST_F(PassesPixelTest, EveryPassInOneFrame) {
  settings()->displayMode = SolidPolygons;
  cloudsOn() = 0;
  scopeOn() = 1;
  colourScheme().scopeColour = {1.0f, 0.2f, 0.1f};
  colourScheme().scopeTarget = colourScheme().scopeColour;
  camera().altitude = -0.4f;
  for (int frame = 0; frame < 3; ++frame) {  // the tunnel sets the sideways offset
    drawLandscape();
    drawScope();
    drawTunnel();
  }
  drawLandscape();
  const Frame landscapeOnly = readFrame();
  drawScope();
  const Frame withScope = readFrame();
  drawTunnel();
  const Frame all = readFrame();
  keepPng(all, "frame_all_passes");
  // The scope and the tunnel draw over the landscape without clearing it.
  int changedByScope = 0, changedByTunnel = 0, reddish = 0;
  for (int y = 0; y < all.height; ++y)
    for (int x = 0; x < all.width; ++x) {
      Pixel a = landscapeOnly.at(x, y), b = withScope.at(x, y), c = all.at(x, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b) ++changedByScope;
      if (b.r != c.r || b.g != c.g || b.b != c.b) ++changedByTunnel;
      if (c.r > c.g + 40) ++reddish;
    }
  EXPECT_GT(changedByScope, 50);
  EXPECT_GT(changedByTunnel, all.width * all.height / 10);
  EXPECT_GT(reddish, 50) << "the red scope colour shows";
  EXPECT_EQ(distance(all.at(all.width / 2, all.height - 1), colourScheme().backgroundColour) > 3, true)
      << "the landscape is still there below";
}

TEST_F(PassesPixelTest, TheTunnelLetsWhatLiesBehindShowThroughByItsValue) {
  // Each tunnel vertex has the sample value as its alpha, blended over what
  // is drawn: over black and over white the same tunnel differs by
  // (1 - value) x 255 wherever it lies (fog and colour are the same in both
  // frames); an opaque tunnel would hide the difference.
  colourScheme().scopeColour = {1.0f, 1.0f, 1.0f};
  colourScheme().scopeTarget = colourScheme().scopeColour;
  for (float value : {0.25f, 0.75f}) {
    SCOPED_TRACE(value);
    SceneState::fill(leftWaveHistory(), [&](int, int) { return value; });
    SceneState::fill(rightWaveHistory(), [&](int, int) { return value; });
    Frame frames[2];
    for (int behind = 0; behind < 2; ++behind) {
      const float grey = static_cast<float>(behind);
      glClearColor(grey, grey, grey, 0.0f);  // what lies behind; the fog colour stays
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      camera().swayOffset = 0.0f;  // the same tunnel in the same place both times
      colourScheme().scopeFrameCounter = 0;
      drawTunnel();
      frames[behind] = readFrame();
    }
    keepPng(frames[0], value < 0.5f ? "tunnel_over_black_25" : "tunnel_over_black_75");
    const int expected = static_cast<int>(std::lround((1.0 - value) * 255));
    int covered = 0, asExpected = 0;
    for (int y = 0; y < frames[0].height; ++y)
      for (int x = 0; x < frames[0].width; ++x) {
        const int difference = frames[1].at(x, y).g - frames[0].at(x, y).g;
        if (difference >= 250) continue;  // no tunnel here
        ++covered;
        if (std::abs(difference - expected) <= 3) ++asExpected;
      }
    EXPECT_GT(covered, frames[0].width * frames[0].height / 4) << "the tunnel fills much of the view";
    // (Where bands overlap, two layers let (1 - value)^2 through.)
    EXPECT_GT(asExpected, covered * 3 / 4) << "one layer of tunnel lets 1 - value through";
  }
}
