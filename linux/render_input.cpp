// render_input.cpp: corvelle-render's input (see render_input.h).
#include "linux/render_input.h"

#include <cstdio>

#include "app/media_decode.h"
#include "app/offline.h"
#include "app/report.h"
#include "linux/render_outputs.h"

// Chooses how the input is held when it is opened, then answers later questions from that choice.
// open sets isWav_ and streamed_, and the other methods here branch on them, so it must succeed
// first. sound() gives the run loop its holder, while runSound and trackSound return separate
// sources for the same run.
bool RenderInput::open(HostOptions* options, bool video, std::string* error) {
  options_ = options;
  isWav_ = !options->input.empty() && isWavFile(options->input.c_str());
  streamed_ = !options->input.empty() && !isWav_;
  if (streamed_ ? !loadMediaRun(*options, &media_, &trackName_, error)
                : isWav_ ? !loadWavRun(*options, &wav_, &trackName_, error)
                         : !loadRunInput(*options, stdin, &audio_, &trackName_, error))
    return false;
  inputSeconds_ = isWav_ ? wav_.seconds() : audio_.seconds();
  // A request for more than is left becomes -1: with 10 seconds of input and a start of 4, asking
  // for 8 exceeds the remaining 6.
  if (video && !streamed_ && options->seconds > inputSeconds_ - options->start) options->seconds = -1;
  wav_.countFrames(*options);
  held_ = std::make_unique<MemorySound>(audio_, *options);
  return true;
}

RunSound& RenderInput::sound() {
  return streamed_ ? static_cast<RunSound&>(media_) : isWav_ ? static_cast<RunSound&>(wav_) : *held_;
}

int RenderInput::rate() const { return streamed_ ? media_.rate() : isWav_ ? wav_.rate() : audio_.rate; }

int RenderInput::channels() const {
  return streamed_ ? media_.channels() : isWav_ ? wav_.channels() : audio_.channels;
}

long long RenderInput::framesEstimated() {
  return streamed_ ? media_.framesExpected() : offlineFrameCount(*options_, inputSeconds_);
}

media::AudioSource RenderInput::runSound() const {
  const HostOptions& options = *options_;
  if (!streamed_) {
    const long long firstSample = frameAt(options.start, rate());
    const long long count = frameAt(offlineFrameCount(options, inputSeconds_) / options.fps, rate());
    return isWav_ ? wavFramesFrom(options.input, firstSample, count) : soundOf(audio_, firstSample, count);
  }
  int decodedRate = 0, decodedChannels = 0;
  return decodedRunSound(options, DecodeShape::Analysis, &decodedRate, &decodedChannels);
}

media::AudioSource RenderInput::trackSound(media::VideoFormat* format) const {
  const int wavChannels = isWav_ ? wav_.fileChannels() : 0;
  if (wavChannels > kMaxKeptChannels) report(stereoTrackMessage(wavChannels));
  // A WAV gets a track of its own only when its file has more channels than the analysis uses and
  // no more than kMaxKeptChannels.
  if (!streamed_ && !(wavChannels > channels() && wavChannels <= kMaxKeptChannels)) return runSound();
  media::AudioSource own = decodedRunSound(*options_, DecodeShape::Input, &format->sampleRate, &format->channels);
  // A WAV whose decoder gives no source falls back to runSound; a streamed input's empty source
  // goes back to the caller as it is.
  return own || streamed_ ? own : runSound();
}
