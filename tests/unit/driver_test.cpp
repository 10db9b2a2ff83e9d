// The plug-in driver: Init's order around the platform's steps, what a
// failed step leaves, and the window's messages as calls.
#include "engine/driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/history.h"
#include "engine/scene.h"
#include "engine/settings.h"
#include "support/recording_gl.h"

namespace {

// Platform steps that write down when Init asks for each one, what the
// plug-in holds at that moment, and fail where a case says.
class NotedSteps : public pluginDriver::InitSteps {
 public:
  void showStartPages() override { note("pages"); }
  bool prepareWindow() override {
    note("prepare");
    return !failPrepare;
  }
  bool createWindow() override {
    note("create");
    if (failCreate) return false;
    pluginDriver::windowCreated();
    pluginDriver::windowSized(64u | (48u << 16));
    pluginDriver::windowMoved(7, 9);
    return true;
  }
  void undoWindow() override { note("undo"); }
  void showWindow() override {
    note("show");
    pluginDriver::windowPainted();
  }

  bool failPrepare = false, failCreate = false;
  std::string order;

 private:
  // The step, with "+h" when the histories exist then and "+t" when the
  // start toggles have been applied (the record's tunnel is on).
  void note(const char* step) {
    order += step;
    if (leftSpectrumHistory().row[0] != nullptr) order += "+h";
    if (tunnelOn() != 0) order += "+t";
    order += " ";
  }
};

}  // namespace

// Pages only when the record asks; histories before the window's
// preparation, toggles before the window; a failure releases the histories
// and undoes the window's steps only when the window itself failed.
TEST(PluginDriver, InitAsksThePlatformInOrderAndUndoesAFailure) {
  struct Case {
    const char* name;
    int showKeyHelp;
    bool failPrepare, failCreate;
    int32_t result;
    const char* order;
  };
  const Case cases[] = {
      {"quiet", 0, false, false, 0, "prepare+h create+h+t show+h+t "},
      {"pages", 1, false, false, 0, "pages prepare+h create+h+t show+h+t "},
      {"no class", 0, true, false, 1, "prepare+h "},
      {"no window", 0, false, true, 1, "prepare+h create+h+t undo+t "},
  };
  for (const Case& c : cases) {
    setSettingsFolder(nullptr);
    pluginDriver::loadRecord();
    settings()->showKeyHelp = c.showKeyHelp;
    settings()->tunnel = 1;
    resetScene();
    tunnelOn() = 0;
    recordingGl::reset();
    NotedSteps steps;
    steps.failPrepare = c.failPrepare;
    steps.failCreate = c.failCreate;
    EXPECT_EQ(pluginDriver::startFromRecord(&steps), c.result) << c.name;
    EXPECT_EQ(steps.order, c.order) << c.name;
    EXPECT_EQ(leftSpectrumHistory().row[0] != nullptr, c.result == 0) << c.name << ": histories after Init";
    if (c.result == 0) {
      // The window's messages reached the plug-in: the viewport and the stored place and size.
      EXPECT_EQ(readSetting(settings()->windowWidth), 64) << c.name;
      EXPECT_EQ(readSetting(settings()->windowHeight), 48) << c.name;
      EXPECT_EQ(readSetting(settings()->windowX), 7) << c.name;
      EXPECT_EQ(readSetting(settings()->windowY), 9) << c.name;
      EXPECT_GE(recordingGl::count("glViewport"), 1u) << c.name;
      EXPECT_EQ(recordingGl::count("glClear"), 1u) << c.name << ": the one paint";
    } else {
      EXPECT_EQ(recordingGl::calls().size(), 0u) << c.name << ": no GL without a window";
    }
    pluginDriver::quit();
    EXPECT_EQ(leftSpectrumHistory().row[0], nullptr) << c.name;
  }
}

// The key table through the driver: what the window does next with each key.
TEST(PluginDriver, WindowKeysAnswerWhatTheWindowDoesNext) {
  setSettingsFolder(nullptr);
  pluginDriver::loadRecord();
  resetScene();
  recordingGl::reset();
  EXPECT_EQ(pluginDriver::windowKey(0x1B), KeyAction::RequestQuit);
  EXPECT_EQ(pluginDriver::windowKey('X'), KeyAction::Forward);
  const int scope = scopeOn();
  EXPECT_EQ(pluginDriver::windowKey('6'), KeyAction::Handled);
  EXPECT_NE(scopeOn(), scope) << "6 toggles the oscilloscope";
}

// The module record the native programs hand to Render: the DLL's fields.
TEST(PluginDriver, ModuleRecordHasTheModulesFieldsAndTheSound) {
  const winampVisModule module = pluginDriver::moduleRecord(22050, 1);
  EXPECT_STREQ(module.description, "Corvelle Landscape");
  EXPECT_EQ(module.sRate, 22050);
  EXPECT_EQ(module.nCh, 1);
  EXPECT_EQ(module.latencyMs, 25);
  EXPECT_EQ(module.delayMs, 25);
  EXPECT_EQ(module.spectrumNch, 2);
  EXPECT_EQ(module.waveformNch, 2);
  EXPECT_EQ(module.Render, nullptr);
}
