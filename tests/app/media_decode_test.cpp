// media_decode_test.cpp: the in-process decoder and the streamed sound of a
// run, against ffmpeg (the program makes the fixtures and the reference
// samples; the product never runs it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "engine/analysis.h"
#include "engine/audio.h"
#include "app/media_decode.h"
#include "app/media_sound.h"
#include "tests/app/resident_memory.h"

namespace {

// A scratch folder for the suite's fixtures, removed at the end.
class MediaFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/corvelle-decode-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  static void TearDownTestSuite() { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Makes `name` in the folder with ffmpeg from `args` (once per suite).
  static std::string make(const std::string& name, const std::string& args) {
    const std::string path = dir_ + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      const std::string command = "ffmpeg -v error -nostdin -y " + args + " '" + path + "'";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    return path;
  }

  // What `ffmpeg [cut] -i path SHAPE -f s16le` writes, as samples.
  static std::vector<int16_t> reference(const std::string& path, const std::string& cut = "",
                                        const std::string& shape = "-ac 2 -ar 44100") {
    const std::string command = "ffmpeg -v error -nostdin " + cut + " -i '" + path + "' " + shape + " -f s16le -";
    std::vector<int16_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    int16_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, sizeof(int16_t), 4096, pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
  }

  // Everything a decoder gives, read in uneven pieces.
  static std::vector<int16_t> decodeAll(MediaDecoder* decoder) {
    std::vector<int16_t> out;
    const size_t channels = static_cast<size_t>(decoder->channels());
    std::vector<int16_t> buffer(channels * 1237);
    size_t got;
    while ((got = decoder->read(buffer.data(), 1237)) > 0)
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(channels * got));
    return out;
  }

  static std::string dir_;
};
std::string MediaFixtures::dir_;

// A stereo signal ffmpeg synthesises: a different tone in each channel and a
// sweep, so that a swapped, shifted or resampled channel shows.
const char kStereo[] =
    "-f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t)+0.2*sin(2000*t*t)|0.4*sin(660*2*PI*t)+0.1*sin(7000*2*PI*t)";

struct FormatCase {
  const char* name;  // file name
  const char* make;  // ffmpeg's arguments after the input's own
  const char* rate;  // the synthesised rate
  const char* more;  // channels beyond two: extra expressions
  int channels;      // the channels it holds
};

// Every format decodes to exactly ffmpeg's samples for the same resampling:
// the analysis's 44.1 kHz stereo, and the input's own rate and channels.
TEST_F(MediaFixtures, FormatsDecodeToFfmpegsSamples) {
  const FormatCase cases[] = {
      {"s16.wav", "-c:a pcm_s16le", "44100", "", 2},
      {"s24-48k.wav", "-c:a pcm_s24le", "48000", "", 2},
      {"tone.mp3", "-c:a libmp3lame -b:a 192k", "44100", "", 2},
      {"tone.ogg", "-c:a libvorbis", "44100", "", 2},
      {"tone.flac", "-c:a flac", "44100", "", 2},
      {"tone.opus", "-c:a libopus -b:a 128k", "48000", "", 2},
      {"surround.flac", "-c:a flac -channel_layout 5.1", "48000", "|0.3*sin(300*2*PI*t)|0.1*sin(50*2*PI*t)|0.2*sin(900*2*PI*t)|0.2*sin(1200*2*PI*t)", 6},
      {"quad.flac", "-c:a flac -channel_layout quad", "22050", "|0.3*sin(300*2*PI*t)|0.1*sin(50*2*PI*t)", 4},
      {"hires.flac", "-c:a flac", "96000", "", 2},
      {"video.mp4", "-c:a aac -b:a 160k -shortest", "48000", "", 2},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string args = std::string(kStereo) + c.more + ":s=" + c.rate + ":d=2.5'";
    if (std::string(c.name) == "video.mp4") args = "-f lavfi -i testsrc=size=64x48:rate=10:duration=2.5 " + args;
    const std::string path = make(c.name, args + " " + c.make);
    const std::vector<int16_t> want = reference(path);
    MediaDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.open(path, 0.0, -1.0, &error)) << error;
    const std::vector<int16_t> got = decodeAll(&decoder);
    EXPECT_TRUE(decoder.ended());
    EXPECT_EQ(decoder.failure(), "");
    EXPECT_GT(want.size(), 2u * 44100 * 2);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the samples differ from ffmpeg's";
    // The same input as it is, as for a video's sound track.
    const std::vector<int16_t> own = reference(path, "", "");
    ASSERT_TRUE(decoder.open(path, 0.0, -1.0, &error, true, DecodeShape::Input)) << error;
    EXPECT_EQ(decoder.rate(), std::atoi(c.rate));
    EXPECT_EQ(decoder.channels(), c.channels);
    const std::vector<int16_t> kept = decodeAll(&decoder);
    ASSERT_EQ(kept.size(), own.size());
    EXPECT_TRUE(kept == own) << "the input's own samples differ from ffmpeg's";
  }
}

// --start and --seconds cut where ffmpeg's -ss and -t cut, also for a
// resampled input; a seek back gives the same samples again.
TEST_F(MediaFixtures, CutAndSeekMatchFfmpeg) {
  const std::string wav = make("cut.wav", std::string(kStereo) + ":s=44100:d=4' -c:a pcm_s16le");
  const std::string flac = make("cut-48k.flac", std::string(kStereo) + ":s=48000:d=4' -c:a flac");
  const std::string mp3 = make("cut.mp3", std::string(kStereo) + ":s=44100:d=4' -c:a libmp3lame");
  const std::string video = make("cut.mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=4 " + std::string(kStereo) +
                                                ":s=48000:d=4' -c:v mpeg4 -c:a aac -shortest");
  for (const std::string& path : {wav, flac, mp3, video}) {
    SCOPED_TRACE(path);
    const std::vector<int16_t> want = reference(path, "-ss 1.25 -t 1.5");
    MediaDecoder decoder;
    std::string error;
    ASSERT_TRUE(decoder.open(path, 1.25, 1.5, &error)) << error;
    std::vector<int16_t> got = decodeAll(&decoder);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
    ASSERT_TRUE(decoder.seek(1.25));
    got = decodeAll(&decoder);
    EXPECT_TRUE(got == want) << "a seek back gave other samples";
  }
  // The in-memory WAV and the decoded one agree sample for sample.
  Audio audio;
  std::string error;
  ASSERT_TRUE(readWavFile(wav.c_str(), &audio, &error)) << error;
  MediaDecoder decoder;
  ASSERT_TRUE(decoder.open(wav, 0.0, -1.0, &error));
  EXPECT_TRUE(decodeAll(&decoder) == audio.samples);
}

// Missing, unreadable, not media, no audio stream: refused in one line.
TEST_F(MediaFixtures, InputsWithoutSoundAreRefused) {
  const std::string junk = dir_ + "/junk.mp3";
  std::ofstream(junk) << std::string(5000, 'x');
  const std::string silent = make("silent.mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v mpeg4");
  const std::string locked = make("locked.wav", std::string(kStereo) + ":s=44100:d=1' -c:a pcm_s16le");
  chmod(locked.c_str(), 0);
  struct Case {
    std::string path, says;
  } cases[] = {
      {dir_ + "/missing.flac", "not found: check the path"},
      {junk, "is not a sound or video file"},
      {silent, "has no audio stream"},
  };
  for (const Case& c : cases) {
    MediaDecoder decoder;
    std::string error;
    EXPECT_FALSE(decoder.open(c.path, 0.0, -1.0, &error)) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  if (geteuid() != 0) {  // root reads it anyway
    MediaDecoder decoder;
    std::string error;
    EXPECT_FALSE(decoder.open(locked, 0.0, -1.0, &error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  }
}

// An audio stream with no sound in it, or a --start past the end: refused
// when the run's sound is opened.
TEST_F(MediaFixtures, RunsWithoutSoundAreRefused) {
  const std::string empty = make("empty.wav", "-f lavfi -i anullsrc=r=44100:cl=stereo -t 0 -c:a pcm_s16le");
  const std::string short_ = make("short.flac", std::string(kStereo) + ":s=44100:d=2' -c:a flac");
  struct Case {
    std::string path;
    double start;
    const char* says;
  } cases[] = {
      {empty, 0.0, "holds no sound"},
      {short_, 30.0, "--start 30.00 is past the end of the input (2.00 s)"},
  };
  for (const Case& c : cases) {
    MediaSound sound;
    std::string error;
    EXPECT_FALSE(sound.open(c.path, c.start, -1.0, 30, &error)) << c.path;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A corrupt stretch is skipped with one warning line; the sound goes on to the end.
TEST_F(MediaFixtures, CorruptPacketsAreSkippedWithOneWarning) {
  const std::string good = make("good.mp3", std::string(kStereo) + ":s=44100:d=6' -c:a libmp3lame");
  const std::string bad = dir_ + "/bad.mp3";
  std::system(("cp '" + good + "' '" + bad + "'").c_str());
  {
    std::fstream f(bad, std::ios::in | std::ios::out | std::ios::binary);
    for (long at : {30000L, 50000L, 70000L}) {
      f.seekp(at);
      f << std::string(700, '\xff');
    }
  }
  MediaDecoder decoder;
  std::string error;
  ASSERT_TRUE(decoder.open(bad, 0.0, -1.0, &error)) << error;
  testing::internal::CaptureStderr();
  const std::vector<int16_t> got = decodeAll(&decoder);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_GE(decoder.stats().corruptPackets, 1);
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("skipped corrupt data"), std::string::npos) << said;
  EXPECT_EQ(decoder.failure(), "");
  EXPECT_GT(got.size(), 2u * 44100 * 5);  // most of the six seconds
}

// An MP3's stated length is longer than its sound (the encoder's padding):
// the run's total is the frames it draws from the first ask on, never the
// container's estimate first.
TEST_F(MediaFixtures, AnMp3sTotalIsItsFramesFromTheStart) {
  const std::string mp3 = make("padded.mp3", "-f lavfi -i sine=f=440:r=44100:d=10.2 -ac 2 -c:a libmp3lame");
  MediaSound sound;
  std::string error;
  ASSERT_TRUE(sound.open(mp3, 0.0, -1.0, 30, &error)) << error;
  const long long first = sound.framesExpected();
  long long frames = 0;
  VisData vis;
  while (sound.frameExists(frames, 30)) {
    sound.analyse(frames / 30.0, PlayState::Playing, &vis);
    EXPECT_EQ(sound.framesExpected(), first) << "at frame " << frames;
    ++frames;
  }
  EXPECT_EQ(first, frames);
  EXPECT_EQ(frames, 306);
}

// A one-hour input with a ten-second run reads ten seconds of it: the
// packets and bytes read, not the time taken, show it.
TEST_F(MediaFixtures, ShortRunOfALongInputReadsOnlyItsPart) {
  const std::string hour = make("hour.flac", "-f lavfi -i sine=f=220:r=44100:d=3600 -ac 2 -c:a flac -compression_level 0");
  struct stat st;
  ASSERT_EQ(stat(hour.c_str(), &st), 0);
  MediaSound sound;
  std::string error;
  ASSERT_TRUE(sound.open(hour, 0.0, 10.0, 30, &error)) << error;
  const double fps = 30;
  long long frames = 0;
  VisData vis;
  while (sound.frameExists(frames, fps)) {
    sound.analyse(frames / fps, PlayState::Playing, &vis);
    ++frames;
  }
  EXPECT_EQ(frames, 300);
  EXPECT_EQ(sound.estimatedFrames(fps), 300);
  for (const MediaDecodeStats& s : {sound.windowStats(), sound.counterStats()}) {
    EXPECT_LT(s.packetsRead, 450);  // 10 s at 1152 frames a packet is 383; the hour holds 137,813
    EXPECT_LT(s.bytesRead, st.st_size / 100) << "of " << st.st_size;
  }
}

// A whole one-hour run: the vis data of every frame, a restart near the
// end, and the memory stays flat, while the window stays small.
TEST_F(MediaFixtures, LongRunStaysInBoundedMemory) {
  const std::string hour = make("hour.flac", "-f lavfi -i sine=f=220:r=44100:d=3600 -ac 2 -c:a flac -compression_level 0");
  MediaSound sound;
  std::string error;
  ASSERT_TRUE(sound.open(hour, 0.0, -1.0, 30, &error)) << error;
  const double fps = 30;
  VisData vis, first;
  sound.analyse(0.0, PlayState::Playing, &first);
  long before = 0, most = 0;
  size_t widest = 0;
  long long frame = 0;
  for (; sound.frameExists(frame, fps); ++frame) {
    sound.analyse(frame / fps, PlayState::Playing, &vis);
    widest = std::max(widest, sound.windowFrames());
    if (frame == 3000) before = residentKib();
    if (frame > 3000 && frame % 1000 == 0) most = std::max(most, residentKib());
  }
  EXPECT_EQ(frame, 108000);
  // AddressSanitizer holds freed blocks back (its quarantine), so resident
  // memory grows there whatever the code does; the window's bound holds.
  const bool quarantined =
#ifdef __SANITIZE_ADDRESS__
      true;
#else
      false;
#endif
  if (!quarantined) {
    EXPECT_LT(most - before, 8 * 1024) << "resident memory grew from " << before << " KiB to " << most << " KiB";
  }
  EXPECT_LT(widest, 100000u);
  // Z: back to the start, which the window passed an hour ago.
  sound.analyse(0.0, PlayState::Playing, &vis);
  EXPECT_EQ(std::memcmp(&vis, &first, sizeof(vis)), 0);
}

// The streamed vis data equals the in-memory analysis at every frame, for
// a run with --start and a restart at frame 40.
TEST_F(MediaFixtures, StreamedAnalysisEqualsInMemory) {
  const std::string wav = make("song.wav", std::string(kStereo) + ":s=44100:d=5' -c:a pcm_s16le");
  Audio audio;
  std::string error;
  ASSERT_TRUE(readWavFile(wav.c_str(), &audio, &error)) << error;
  MediaSound sound;
  ASSERT_TRUE(sound.open(wav, 1.5, -1.0, 25, &error)) << error;
  const double fps = 25;
  Transport transport;
  transportStart(&transport, 1.5);
  long long frame = 0;
  for (; sound.frameExists(frame, fps); ++frame) {
    if (frame == 40) transportKey(&transport, kKeyPrevious, transportOfflinePosition(transport, fps));
    const double at = transportOfflinePosition(transport, fps);
    VisData streamed, held;
    sound.analyse(at, transport.state, &streamed);
    analyseAt(audio, at, transport.state == PlayState::Stopped, &held);
    ASSERT_EQ(std::memcmp(&streamed, &held, sizeof(held)), 0) << "frame " << frame;
    transportOfflineAdvance(&transport);
  }
  EXPECT_EQ(frame, std::llround((audio.seconds() - 1.5) * fps));
}

}  // namespace
