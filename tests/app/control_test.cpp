// control_test.cpp: the key script, the transport, the command line, the
// run's input and the offline render's settings record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/keys.h"
#include "app/live_clock.h"
#include "app/offline.h"
#include "app/option_table.h"
#include "app/options.h"
#include "app/render_settings.h"
#include "app/screenshot.h"
#include "app/transport.h"

namespace {

// Parses the host's command line `args` (without the program's name).
bool parseLine(const std::vector<const char*>& args, HostOptions* o, std::string* error) {
  // The parser gets an argv laid out as main would get it, so a program name stands first and the
  // arguments follow from index 1.
  std::vector<const char*> argv = {"host"};
  argv.insert(argv.end(), args.begin(), args.end());
  return parseHostOptions(static_cast<int>(argv.size()), argv.data(), o, error);
}

}  // namespace

TEST(KeyScript, ParsesFramesAndKeyNames) {
  std::vector<ScriptedKey> keys;
  std::string error;
  // The script is out of order on purpose and ends in a comma, which is accepted; an empty entry
  // elsewhere is refused, as the next test shows.
  ASSERT_TRUE(parseKeyScript("360:P,120:6,240:7,120:esc,5:Left,6:+,7:-,8:0x41,9:space,10:z,", &keys, &error)) << error;
  std::vector<std::pair<long long, int>> got;
  for (const ScriptedKey& k : keys) got.push_back({k.frame, k.virtualKey});
  // The result is sorted by frame, and keys on the same frame keep their script order: '6' (0x36)
  // comes before Esc (0x1B) at frame 120, which a sort on the key code would turn round. The codes
  // are Windows virtual keys, so + and - become the number pad's 0x6B and 0x6D, and a small z
  // becomes 'Z'.
  std::vector<std::pair<long long, int>> want = {{5, 0x25},  {6, 0x6B}, {7, 0x6D}, {8, 0x41},  {9, 0x20},
                                                 {10, 'Z'},  {120, '6'}, {120, 0x1B}, {240, '7'}, {360, 'P'}};
  EXPECT_EQ(got, want);
}

TEST(KeyScript, RejectsBadEntriesWithTheFix) {
  const std::string badEntry = "': use FRAME:KEY, e.g. 120:6,240:P";
  const std::string unknownKey = "': use a digit, a letter, + or -, Esc, Space, Left, Up, Right, Down, or 0xNN";
  const std::string empty = "empty --keys entry: use FRAME:KEY,FRAME:KEY, e.g. 120:6,240:P";
  // The frame is judged before the key. A frame that is missing, negative or not a number gets the
  // FRAME:KEY message, while '12:' has a good frame and is refused for its key. 0x100 is one past
  // the largest two-digit code, 0xFF.
  const std::pair<const char*, std::string> cases[] = {
      {"", empty},
      {"1:6,,2:7", empty},
      {"12", "bad --keys entry '12" + badEntry},
      {"x:6", "bad --keys entry 'x:6" + badEntry},
      {"-3:6", "bad --keys entry '-3:6" + badEntry},
      {":6", "bad --keys entry ':6" + badEntry},
      {"12:", "unknown key in --keys entry '12:" + unknownKey},
      {"12:F13", "unknown key in --keys entry '12:F13" + unknownKey},
      {"12:0x100", "unknown key in --keys entry '12:0x100" + unknownKey},
  };
  for (const auto& [text, message] : cases) {
    std::vector<ScriptedKey> keys;
    std::string error;
    EXPECT_FALSE(parseKeyScript(text, &keys, &error)) << text;
    EXPECT_EQ(error, message) << text;
  }
}

TEST(Transport, PlayerKeysMoveTheTrack) {
  Transport t;
  transportStart(&t, 2.0);
  const double fps = 10.0;
  // Five frames at 10 fps are 0.5 s, added to the start at 2.0 s.
  for (int i = 0; i < 5; ++i) transportOfflineAdvance(&t);
  EXPECT_DOUBLE_EQ(transportOfflinePosition(t, fps), 2.5);
  // Pause holds the place; frames pass without moving it; pause again resumes.
  EXPECT_TRUE(transportKey(&t, kKeyPause, 2.5));
  transportOfflineAdvance(&t);
  EXPECT_EQ(t.state, PlayState::Paused);
  EXPECT_DOUBLE_EQ(transportOfflinePosition(t, fps), 2.5);
  EXPECT_TRUE(transportKey(&t, kKeyPause, 2.5));
  transportOfflineAdvance(&t);
  // The frame that passed during the pause is not counted: 2.5 s plus the one frame since resuming
  // is 2.6 s.
  EXPECT_DOUBLE_EQ(transportOfflinePosition(t, fps), 2.6);
  // Stop: no data until play, which starts from the beginning.
  EXPECT_TRUE(transportKey(&t, kKeyStop, 2.6));
  EXPECT_EQ(t.state, PlayState::Stopped);
  // The result tells whether the key belongs to the transport, not whether it changed something,
  // so it is true here although the state stays as it is.
  EXPECT_TRUE(transportKey(&t, kKeyPause, 0.0));  // pause while stopped does nothing
  EXPECT_EQ(t.state, PlayState::Stopped);
  EXPECT_TRUE(transportKey(&t, kKeyPlay, 0.0));
  EXPECT_EQ(t.state, PlayState::Playing);
  EXPECT_DOUBLE_EQ(transportOfflinePosition(t, fps), 0.0);
  // X while paused resumes in place; X while playing, Z and B restart.
  transportOfflineAdvance(&t);
  // The third argument is the track position at the key press. Pausing and resuming go on from
  // that value, so the caller has to pass the current one.
  transportKey(&t, kKeyPause, 0.1);
  transportKey(&t, kKeyPlay, 0.1);
  EXPECT_DOUBLE_EQ(transportOfflinePosition(t, fps), 0.1);
  // The track is moved off the beginning before each key, and 0.2 is passed as the current
  // position. A key that resumed in place would read 0.2 below instead of 0.
  for (int key : {kKeyPlay, kKeyPrevious, kKeyNext}) {
    transportOfflineAdvance(&t);
    transportKey(&t, key, 0.2);
    EXPECT_EQ(t.state, PlayState::Playing);
    EXPECT_DOUBLE_EQ(transportOfflinePosition(t, fps), 0.0) << key;
  }
  EXPECT_FALSE(transportKey(&t, 'Q', 0.0));
}

// The live clock: real time while playing without a device, the device's
// position with one, the transport's place while paused or stopped; a key
// begins a new stretch from the position it was pressed at.
double fakeDevicePosition() { return 7.25; }

TEST(LiveClock, RealTimeOrTheDeviceAndKeysFromThePositionNow) {
  LiveClock clock;
  // The track starts at 2.0 s when the real-time clock reads 100.0 s. While playing, the position
  // is the stretch's starting place plus the time since it began, so at 101.5 it is 2.0 + 1.5 =
  // 3.5.
  liveClockStart(&clock, 2.0, 100.0);
  EXPECT_DOUBLE_EQ(liveClockPosition(clock, 100.0), 2.0);
  EXPECT_DOUBLE_EQ(liveClockPosition(clock, 101.5), 3.5);
  EXPECT_TRUE(liveClockKey(&clock, kKeyPause, 101.5));
  EXPECT_EQ(clock.transport.state, PlayState::Paused);
  EXPECT_DOUBLE_EQ(liveClockPosition(clock, 150.0), 3.5) << "paused: the place it was paused at";
  // Resuming begins a new stretch at 150.0 from the held place, so the 48.5 s of pause are left
  // out and one second later the position is 3.5 + 1.0 = 4.5.
  EXPECT_TRUE(liveClockKey(&clock, kKeyPause, 150.0));
  EXPECT_DOUBLE_EQ(liveClockPosition(clock, 151.0), 4.5) << "resumed where it was, on real time again";
  EXPECT_FALSE(liveClockKey(&clock, 'Q', 152.0));
  EXPECT_DOUBLE_EQ(clock.stretchBegan, 150.0) << "a key that is not the transport's changes nothing";
  clock.devicePosition = fakeDevicePosition;
  // The time passed in no longer counts: on real time this would be 3.5 + (999 - 150) = 852.5.
  EXPECT_DOUBLE_EQ(liveClockPosition(clock, 999.0), 7.25) << "a device tells the position itself";
  EXPECT_TRUE(liveClockKey(&clock, kKeyStop, 999.0));
  // The state is looked at before the device, so the 7.25 it still reports does not show once the
  // track is stopped.
  EXPECT_DOUBLE_EQ(liveClockPosition(clock, 1000.0), 0.0) << "stopped: the beginning, whatever the device";
}

TEST(HostOptions, DefaultsAndOfflineRun) {
  const char* argv[] = {"host", "song.wav", "-o", "-", "--size", "640x480", "--fps", "25", "--start", "1.5",
                        "--seconds", "2", "--keys", "3:6", "--render-settings", "-", "--quiet"};
  HostOptions o;
  std::string error;
  // 17 is the number of entries in argv, program name included. It is written by hand, so it must
  // change with the list, or the last arguments go unread.
  ASSERT_TRUE(parseHostOptions(17, argv, &o, &error)) << error;
  EXPECT_EQ(o.input, "song.wav");
  // No switch asks for an offline run by name; giving an output is what makes it one.
  EXPECT_TRUE(o.offline);
  EXPECT_EQ(o.output, "-");
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 480);
  EXPECT_EQ(o.fps, 25.0);
  EXPECT_EQ(o.start, 1.5);
  EXPECT_EQ(o.seconds, 2.0);
  ASSERT_EQ(o.keys.size(), 1u);
  EXPECT_EQ(o.renderSettings, "-");
  HostOptions live;
  const char* none[] = {"host"};
  ASSERT_TRUE(parseHostOptions(1, none, &live, &error));
  // Without arguments the run is live. An empty input and a rate of 0 stand for no WAV file and no
  // --pcm.
  EXPECT_FALSE(live.offline);
  EXPECT_TRUE(live.input.empty());
  EXPECT_EQ(live.pcmRate, 0);
}

// Bad command lines, each refused with its exact one-line message from the
// option table; the limits themselves are taken, one past them is not.
TEST(HostOptions, ErrorsSayWhatToDo) {
  // The refusals of a bad value name it; a missing one gets the rule's text as it is.
  auto size = [](const char* v) { return "bad --size '" + std::string(v) + "': give WIDTHxHEIGHT from 16x16 to 8192x8192, e.g. --size 640x480"; };
  auto fps = [](const char* v) { return "bad --fps '" + std::string(v) + "': give a number from 1 to 240, e.g. --fps 30"; };
  auto seconds = [](const char* v) { return "bad --seconds '" + std::string(v) + "': give a duration above 0, e.g. --seconds 10"; };
  struct Case {
    std::vector<const char*> args;
    std::string message;
  };
  // The cases also fix which complaint wins. A bad value is reported before a missing partner
  // option: --display-mode 4 alone gets the range message, while 1 without --render-settings gets
  // the other. An argument after an option is its value even with a leading dash, so --seconds -1
  // names '-1'. An empty folder for --shots counts as missing. NaN needs its own case because
  // comparisons with it are false, so a test for being below 1 or above 240 would let it through.
  const Case cases[] = {
      {{"--size", "640"}, size("640")},
      {{"--size", "8x8", "-o", "x"}, size("8x8")},
      {{"--size", "8194x480"}, size("8194x480")},
      {{"--size", "640x480x"}, size("640x480x")},
      {{"--fps", "0"}, fps("0")},
      {{"--fps", "240.5"}, fps("240.5")},
      {{"--fps", "nan"}, fps("nan")},
      {{"--fps"}, "bad --fps: give a number from 1 to 240, e.g. --fps 30"},
      {{"--seconds", "-1"}, seconds("-1")},
      {{"--seconds", "0"}, seconds("0")},
      {{"--start", "-0.5"}, "bad --start '-0.5': give the seconds from 0, e.g. --start 12.5"},
      {{"--pcm", "44100:3"}, "bad --pcm '44100:3': give RATE or RATE:CHANNELS, e.g. --pcm 44100:2"},
      {{"--pcm", "7999"}, "bad --pcm '7999': give RATE or RATE:CHANNELS, e.g. --pcm 44100:2"},
      {{"--pcm", "192001:2"}, "bad --pcm '192001:2': give RATE or RATE:CHANNELS, e.g. --pcm 44100:2"},
      {{"--pcm", "44100:"}, "bad --pcm '44100:': give RATE or RATE:CHANNELS, e.g. --pcm 44100:2"},
      {{"--pcm"}, "--pcm needs the sample rate, e.g. --pcm 44100 or --pcm 44100:2"},
      {{"a.wav", "b.wav"}, "more than one input ('a.wav', 'b.wav'): give one WAV file"},
      {{"a.wav", "--pcm", "44100"}, "give either a WAV file or --pcm, not both"},
      {{"--frobnicate"}, "unknown option '--frobnicate': see corvelle-host.exe --help"},
      {{"--jobs", "4"}, "unknown option '--jobs': see corvelle-host.exe --help"},
      {{"--config-at", "5"}, "--config-at is for offline runs: add --output or --png-dir"},
      {{"--config-at", "x", "-o", "y"}, "bad --config-at: give a frame number, e.g. --config-at 30"},
      {{"-o"}, "--output needs a file, or - for standard output"},
      {{"--keys", "9:F99"},
       "unknown key in --keys entry '9:F99': use a digit, a letter, + or -, Esc, Space, Left, Up, Right, Down, or 0xNN"},
      {{"--display-mode", "4"}, "bad --display-mode: give 0 (points), 1 (time lines), 2 (wireframe) or 3 (solid)"},
      {{"--display-mode", "1", "-o", "x"}, "--display-mode needs --render-settings"},
      {{"--name"}, "--name needs the track's name, e.g. --name song.flac"},
      {{"--shots", ""}, "--shots needs a folder, e.g. --shots shots"},
      {{"--render-thread", "gpu"}, "bad --render-thread: give plugin or decoder"},
      {{"--render-thread-frames", "0", "--render-thread", "decoder"},
       "bad --render-thread-frames: give a number of frames from 1, e.g. --render-thread-frames 60"},
      {{"--module", "-1"}, "--module needs a number from 0, e.g. --module 0"},
  };
  for (const Case& c : cases) {
    // Options and error are new for each case, so a message left by an earlier case cannot satisfy
    // the comparison.
    HostOptions o;
    std::string error;
    EXPECT_FALSE(parseLine(c.args, &o, &error)) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

// Good command lines at the limits of the table's ranges, and what they set.
TEST(HostOptions, TakesTheLimitsOfEachRange) {
  struct Case {
    std::vector<const char*> args;
    int pcmRate, pcmChannels, width;
    double fps, start;
  };
  // Fields that a case does not set show their defaults: rate 0, two channels, width 0 for no
  // --size, 30 fps and a start of 0. A rate without a channel count, as in 192000, also means two
  // channels.
  const Case cases[] = {
      {{"--pcm", "8000:1"}, 8000, 1, 0, 30.0, 0.0},
      {{"--pcm", "192000"}, 192000, 2, 0, 30.0, 0.0},
      {{"--size", "16x16", "--fps", "1", "-o", "-"}, 0, 2, 16, 1.0, 0.0},
      {{"--size", "8192x8192", "--fps", "240", "--start", "0", "-o", "-"}, 0, 2, 8192, 240.0, 0.0},
      {{"--start", "9999999.5", "-o", "-"}, 0, 2, 0, 30.0, 9999999.5},
  };
  for (const Case& c : cases) {
    HostOptions o;
    std::string error;
    // ASSERT ends the whole test at the first refused line, so later cases do not run; the values
    // below would mean nothing after a failed parse.
    ASSERT_TRUE(parseLine(c.args, &o, &error)) << error;
    EXPECT_EQ(o.pcmRate, c.pcmRate);
    EXPECT_EQ(o.pcmChannels, c.pcmChannels);
    EXPECT_EQ(o.width, c.width);
    EXPECT_EQ(o.fps, c.fps);
    EXPECT_EQ(o.start, c.start);
  }
}

// The table's messages name a bad value where they start "bad --X:", and
// its usage rows keep their help under the help's first line.
TEST(OptionTable, MessagesAndUsageRows) {
  // The table holds a rule for --jobs although the host's parser refuses that option as unknown,
  // so being in the table does not make an option valid for the host.
  EXPECT_EQ(badValueMessage(optionRule("--jobs"), "65"), "bad --jobs '65': give a number from 1 to 64, e.g. --jobs 4");
  // This message does not start with "bad --name:", so there is no place for the value and 'x' is
  // left out.
  EXPECT_EQ(badValueMessage(optionRule("--name"), "x"), "--name needs the track's name, e.g. --name song.flac");
  // Comparing addresses shows that the short and long names lead to the same table entry, not to
  // two equal copies.
  EXPECT_EQ(&optionRule("-o"), &optionRule("--output"));
  EXPECT_EQ(findOption("--frobnicate"), nullptr);
  // A row starting with '=' is printed as text without the sign, the others are looked up as
  // options, and the null pointer ends the list.
  const char* const rows[] = {"=head", "--output", "--display-mode", "--quiet", nullptr};
  // Help text starts after 24 characters, and continuation lines are indented by the same 24
  // spaces. --output is asked for by its long name alone, yet its row also shows -o.
  EXPECT_EQ(optionUsage(rows),
            "head\n"
            "  -o, --output FILE     raw RGB frames (top row first) to FILE, or - for standard output\n"
            "  --display-mode N      with --render-settings: landscape as points (0), time lines (1),\n"
            "                        wireframe (2) or solid polygons (3)\n"
            "  --quiet               no progress bar\n");
  int rate = 0, channels = 0;
  std::string error;
  EXPECT_TRUE(parsePcmSpec("44100:1", &rate, &channels, &error));
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(channels, 1);
}

// The host window names the track: raw PCM has no name of its own, so the
// front door, which decodes the song into it, passes the song's with --name.
TEST(RunInput, TheTracksNameForTheWindow) {
  struct Case {
    std::vector<const char*> args;
    const char* name;
  };
  const Case cases[] = {
      {{"--pcm", "8000:1"}, "standard input"},
      {{"--pcm", "8000:1", "--name", "Song One.flac"}, "Song One.flac"},
      {{}, "demo tune"},
      {{"--name", "tune"}, "tune"},
  };
  for (const Case& c : cases) {
    HostOptions o;
    std::string error;
    ASSERT_TRUE(parseLine(c.args, &o, &error)) << error;
    // Each case gets its own stream, since a case with --pcm reads it to the end. The cases
    // without --pcm are handed one too and must still get their name from --name or the demo tune.
    FILE* pcm = std::tmpfile();
    ASSERT_NE(pcm, nullptr);
    const int16_t samples[800] = {};
    std::fwrite(samples, sizeof(samples), 1, pcm);
    // Going back to the start is needed twice over: the read must begin at the first sample, and C
    // requires a reposition or flush between writing and reading the same stream.
    std::rewind(pcm);
    Audio audio;
    std::string name;
    EXPECT_TRUE(loadRunInput(o, pcm, &audio, &name, &error)) << error;
    EXPECT_EQ(name, c.name);
    std::fclose(pcm);
  }
}

// F12's file names: the local time to the second, then -n for the n-th
// further shot in that second, so a name is never reused.
TEST(Screenshot, NamesByLocalTimeAndCount) {
  struct tm when{};
  // struct tm counts years from 1900 and months from 0, so 11 is December and the name has 12.
  when.tm_year = 2026 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 2;
  when.tm_hour = 7;
  when.tm_min = 5;
  when.tm_sec = 9;
  // -1 lets mktime work out daylight saving itself. As mktime reads the fields as local time and
  // the name is written in local time, the expected text does not depend on the machine's time
  // zone.
  when.tm_isdst = -1;
  const std::time_t t = std::mktime(&when);
  EXPECT_EQ(screenshotPath("shots", t, 0), "shots/corvelle-20261202-070509.png");
  EXPECT_EQ(screenshotPath("shots", t, 1), "shots/corvelle-20261202-070509-1.png");
  // 3600 seconds later is 08:05:09. The folder is used as given, space included.
  EXPECT_EQ(screenshotPath("/a b", t + 3600, 12), "/a b/corvelle-20261202-080509-12.png");
}

TEST(RenderSettings, UsersRecordWithTheFrameWindowedAndQuiet) {
  Settings user;
  setDefaultSettings(&user);
  user.displayMode = Wireframe;
  user.amplitude = 9;
  // The fields from here to the padding are ones a render must not take over: full screen, key
  // help and the window's place and size. Display mode and amplitude above have to come through
  // unchanged.
  user.fullScreen640 = 1;
  user.fullScreenDesktop = 1;
  user.showKeyHelp = 1;
  user.windowX = -32000;
  user.windowWidth = 100;
  user.padding1[0] = 7;
  unsigned char bytes[sizeof(Settings)];
  // The record is handed over as raw bytes, the form in which a settings file's contents arrive,
  // so the field offsets are those of Settings itself.
  std::memcpy(bytes, &user, sizeof(bytes));
  Settings out;
  makeRenderSettings(bytes, sizeof(bytes), 640, 480, &out);
  EXPECT_EQ(out.displayMode, Wireframe);
  EXPECT_EQ(out.amplitude, 9);
  EXPECT_EQ(out.fullScreen640, 0);
  EXPECT_EQ(out.fullScreenDesktop, 0);
  EXPECT_EQ(out.showKeyHelp, 0);
  EXPECT_EQ(out.windowX, kRenderWindowX);
  EXPECT_EQ(out.windowY, kRenderWindowY);
  EXPECT_EQ(out.windowWidth, 640);
  EXPECT_EQ(out.windowHeight, 480);
  // The 7 set in the user's padding must not reach the output.
  EXPECT_EQ(out.padding1[0], 0);
  // The optional last argument replaces the user's display mode for this record.
  makeRenderSettings(bytes, sizeof(bytes), 640, 480, &out, Points);
  EXPECT_EQ(out.displayMode, Points);
  makeRenderSettings(bytes, sizeof(bytes), 640, 480, &out, 4);  // no such mode: the user's stays
  EXPECT_EQ(out.displayMode, Wireframe);
  // A short file overwrites only its bytes; none at all gives the defaults.
  Settings defaults;
  setDefaultSettings(&defaults);
  // The display mode takes bytes 16 to 19, so 20 bytes are just enough to carry it. Amplitude lies
  // beyond them and keeps its default instead of the user's 9.
  makeRenderSettings(bytes, 20, 320, 200, &out);
  EXPECT_EQ(out.displayMode, Wireframe);  // byte 16..19 came from the file
  EXPECT_EQ(out.amplitude, defaults.amplitude);
  // A null pointer with length 0 is allowed. The output still holds the previous record, so the
  // defaults have to be written over it, not assumed to be there.
  makeRenderSettings(nullptr, 0, 320, 200, &out);
  EXPECT_EQ(out.displayMode, defaults.displayMode);
  EXPECT_EQ(out.tunnel, defaults.tunnel);
  EXPECT_EQ(out.windowWidth, 320);
}
