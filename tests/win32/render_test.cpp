// Frames as the player sees them: Render presents the passes in the output
// window; read back with a GDI copy of the client area after each Render.
#include <gtest/gtest.h>

#include "tests/win32/output_fixture.h"

namespace {

// Share of the pixels in rows [top, bottom) that are more than `tolerance`
// away from the colour.
double shareOtherThan(const ClientPicture& picture, int top, int bottom, unsigned int colour, int tolerance) {
  int other = 0, all = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < picture.width; ++x) {
      ++all;
      if (colourDistance(picture.at(x, y), redOf(colour), greenOf(colour), blueOf(colour)) > tolerance) ++other;
    }
  return all ? static_cast<double>(other) / all : 0.0;
}

// Number of pixels that differ by more than `tolerance` in some channel.
int differingPixels(const ClientPicture& a, const ClientPicture& b, int tolerance) {
  if (a.width != b.width || a.height != b.height) return -1;
  int count = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (colourDistance(a.pixels[i], redOf(b.pixels[i]), greenOf(b.pixels[i]), blueOf(b.pixels[i])) > tolerance) ++count;
  return count;
}

}  // namespace

TEST_F(OutputRun, PresetKeysShowTheirBackgroundInTheNextFrame) {
  ASSERT_EQ(init(landscapeOnly()), 0);
  HWND window = findOutputWindow();
  struct Case {
    WPARAM key;
    const char* name;
    int r, g, b;
  };
  const Case cases[] = {{'2', "Hell", 255, 0, 0},
                        {'3', "Asteroid", 0, 0, 0},
                        {'4', "Plutonium", 0, 255, 0},
                        {'1', "Earth", 178, 255, 255}};
  render();
  ClientPicture start = captureClient(window);
  ASSERT_EQ(start.width, 300);
  ASSERT_EQ(start.height, 240);
  EXPECT_LE(colourDistance(start.at(150, 2), 178, 255, 255), kColourTolerance) << "Init starts with Earth";
  for (const Case& c : cases) {
    press(c.key);
    render();
    ClientPicture frame = captureClient(window);
    // The top rows are sky: the clear colour, which is the background.
    for (int x : {2, 150, 297})
      EXPECT_LE(colourDistance(frame.at(x, 2), c.r, c.g, c.b), kColourTolerance)
          << c.name << " at " << x << ": " << std::hex << frame.at(x, 2);
  }
}

TEST_F(OutputRun, LoudSpectrumRaisesAndRecoloursTheLandscape) {
  ASSERT_EQ(init(landscapeOnly()), 0);
  HWND window = findOutputWindow();
  for (int i = 0; i < 40; ++i) render(0);
  ClientPicture silent = captureClient(window);
  for (int i = 0; i < 40; ++i) render(255);
  ClientPicture loud = captureClient(window);
  const unsigned int sky = silent.at(150, 2);
  EXPECT_LE(colourDistance(sky, 178, 255, 255), kColourTolerance);
  // Silent: a flat floor in the floor colour (blue) below the horizon.
  const unsigned int silentGround = silent.at(150, 220);
  EXPECT_GT(blueOf(silentGround), greenOf(silentGround) + 30) << std::hex << silentGround;
  // Loud: raised ground in the peak colour (green), reaching higher up.
  const unsigned int loudGround = loud.at(150, 220);
  EXPECT_GT(greenOf(loudGround), blueOf(loudGround) + 30) << std::hex << loudGround;
  EXPECT_GT(greenOf(loudGround), redOf(loudGround) + 30) << std::hex << loudGround;
  const double silentGroundShare = shareOtherThan(silent, 0, silent.height, sky, kColourTolerance);
  const double loudGroundShare = shareOtherThan(loud, 0, loud.height, sky, kColourTolerance);
  EXPECT_GT(loudGroundShare, silentGroundShare + 0.02) << "the landscape rises above the silent horizon";
  EXPECT_LT(shareOtherThan(silent, 0, silent.height / 3, sky, kColourTolerance), 0.01) << "sky above";
}

TEST_F(OutputRun, QuitThenInitStartsFromZeroedHistories) {
  ASSERT_EQ(init(landscapeOnly()), 0);
  render(0);
  ClientPicture first = captureClient(findOutputWindow());
  for (int i = 0; i < 40; ++i) render(255);
  ASSERT_GT(differingPixels(first, captureClient(findOutputWindow()), kColourTolerance), 1000);
  quit();
  ASSERT_EQ(initAgain(), 0);
  render(0);
  ClientPicture again = captureClient(findOutputWindow());
  EXPECT_EQ(differingPixels(first, again, kColourTolerance), 0)
      << "the loud frames of the first run are gone from the histories";
}

// Turns the camera by keys: ten Left presses give a yaw speed of -20, which
// the landscape passes use up in 20 passes (yaw 180 - 21 degrees in all);
// after that the view stands still however many passes follow.
static void turnByKeys(OutputRun& run) {
  for (int i = 0; i < 10; ++i) run.pressKey(VK_LEFT);
}

TEST_F(OutputRun, PaintDrawsTheLandscapeWithoutPresentingIt) {
  ASSERT_EQ(init(landscapeOnly()), 0);
  HWND window = findOutputWindow();
  render(0);
  ClientPicture presented = captureClient(window);
  turnByKeys(*this);
  for (int i = 0; i < 25; ++i) {
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
  }
  EXPECT_EQ(differingPixels(presented, captureClient(window), 0), 0) << "a paint presents nothing";
  // The paints took the camera steps: one frame now shows the turned view.
  render(0);
  ClientPicture afterPaints = captureClient(window);
  EXPECT_GT(differingPixels(presented, afterPaints, kColourTolerance), 0);
  quit();

  // The same view from a fresh load that takes all its steps in frames.
  reload();
  ASSERT_EQ(init(landscapeOnly()), 0);
  turnByKeys(*this);
  render(0);
  EXPECT_GT(differingPixels(afterPaints, captureClient(findOutputWindow()), kColourTolerance), 0)
      << "one frame alone does not turn that far";
  for (int i = 0; i < 25; ++i) render(0);
  EXPECT_EQ(differingPixels(afterPaints, captureClient(findOutputWindow()), kColourTolerance), 0);
}

TEST_F(OutputRun, CameraCarriesOverFromQuitToTheNextInit) {
  ASSERT_EQ(init(landscapeOnly()), 0);
  turnByKeys(*this);
  for (int i = 0; i < 25; ++i) render(0);
  ClientPicture turned = captureClient(findOutputWindow());
  quit();
  ASSERT_EQ(initAgain(), 0);
  render(0);
  EXPECT_EQ(differingPixels(turned, captureClient(findOutputWindow()), kColourTolerance), 0)
      << "the next Init looks where the camera was left";
  quit();

  // A fresh load starts from the load-time camera again.
  reload();
  ASSERT_EQ(init(landscapeOnly()), 0);
  render(0);
  EXPECT_GT(differingPixels(turned, captureClient(findOutputWindow()), kColourTolerance), 0);
}

TEST_F(OutputRun, EveryInitTakesTheTunnelFromTheRecordAgain) {
  Settings record = landscapeOnly();
  record.tunnel = 1;
  // Two loads that differ only in a '7' pressed in their first run, before
  // any frame: their second runs must look the same.
  ClientPicture second[2];
  for (int load = 0; load < 2; ++load) {
    if (load) reload();
    ASSERT_EQ(init(record), 0);
    if (load == 0) press('7');  // tunnel off for this run only
    quit();
    ASSERT_EQ(initAgain(), 0);
    for (int i = 0; i < 30; ++i) render(0);
    second[load] = captureClient(findOutputWindow());
  }
  EXPECT_EQ(differingPixels(second[0], second[1], kColourTolerance), 0);
  // And the tunnel is there to see: the same frame without it differs.
  press('7');
  render(0);
  EXPECT_GT(differingPixels(second[1], captureClient(findOutputWindow()), kColourTolerance), 100);
}
