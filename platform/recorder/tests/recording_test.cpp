// Recordings through the real ALSA path from canned speech: what is saved,
// how long it is, and saving as a whole or not at all.

#include <cmath>
#include <numeric>

#include "recorder_fixture.h"
#include "vp/testing/file_size_limit.h"

namespace vp::recorder::testing {
namespace {

// UseSpeech loads the source at this rate, so a mono recording at the same rate can be compared
// with it block for block. Tests that set no rate expect this one in the saved file too.
constexpr int kRecordRateHz = 22050;
constexpr double kBlockSeconds = 0.02;

// Root mean square of each 20 ms block of a mono signal.
std::vector<double> Envelope(std::span<const std::int16_t> samples, int rate_hz) {
  // At 22050 Hz this is 22050 * 0.02 = 441 samples. A tail shorter than one block is left out, and
  // a signal shorter than a block gives an empty envelope.
  const auto block = static_cast<std::size_t>(rate_hz * kBlockSeconds);
  std::vector<double> rms;
  for (std::size_t start = 0; start + block <= samples.size(); start += block) {
    double sum = 0;
    // Summed in double because a block of full-scale samples would not fit an int: each square is
    // about 1.07e9, and 441 of them about 4.7e11.
    for (std::size_t i = start; i < start + block; ++i) sum += double(samples[i]) * samples[i];
    rms.push_back(std::sqrt(sum / double(block)));
  }
  return rms;
}

// Pearson correlation over the length both envelopes share; the longer one is cut, not padded. It
// ignores a constant gain, so a quiet or loud copy still scores near 1 and the level needs its own
// check through Mean. Empty or constant input gives 0/0, a NaN, which fails the EXPECT_GT of the
// callers.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  const double mean_a = std::accumulate(a.begin(), a.begin() + n, 0.0) / double(n);
  const double mean_b = std::accumulate(b.begin(), b.begin() + n, 0.0) / double(n);
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += (a[i] - mean_a) * (b[i] - mean_b);
    aa += (a[i] - mean_a) * (a[i] - mean_a);
    bb += (b[i] - mean_b) * (b[i] - mean_b);
  }
  return ab / std::sqrt(aa * bb);
}

// The caller must make sure that 0 < n <= values.size(); nothing here checks it.
double Mean(const std::vector<double>& values, std::size_t n) {
  return std::accumulate(values.begin(), values.begin() + n, 0.0) / double(n);
}

// Each test calls UseSpeech before it creates its recorder, which also makes the output folder
// that the saves go to. out_folder_ is initialised from home_, so home_ has to stay declared
// before it.
class RecordingTest : public ::testing::Test {
 protected:
  // times: how often the speech (at 22050 Hz) repeats in the device's source.
  void UseSpeech(int times) {
    source_ = LoadSpeech(kRecordRateHz, times);
    UseFileDevice(home_, source_);
    std::filesystem::create_directories(out_folder_);
  }

  vp::testing::ScopedTestHome home_;
  std::vector<std::int16_t> source_;
  std::filesystem::path out_folder_ = home_.root() / "out";
};

TEST_F(RecordingTest, APlainRecordingHoldsTheSpeechAt22050HzMono) {
  UseSpeech(1);
  // Rounded down to whole milliseconds: 661500 samples, for example, give 30000 ms.
  const std::uint64_t source_ms = source_.size() * 1000 / kRecordRateHz;
  const std::string out = (out_folder_ / "take.wav").string();
  CommandRecorder recorder;
  // Mixed case on purpose of the check: the other tests send the same command in lower case, and
  // both spellings must be accepted.
  ASSERT_EQ(recorder.Send("Open New type WaveAudio alias wave"), 0u);
  ASSERT_EQ(recorder.Send("set wave bitspersample 16"), 0u);
  ASSERT_EQ(recorder.Send("set wave samplespersec 22050"), 0u);
  ASSERT_EQ(recorder.Send("set wave channels 1"), 0u);
  ASSERT_EQ(recorder.Send("record wave"), 0u);
  ASSERT_TRUE(WaitUntilPositionMs(recorder, "wave", source_ms));
  ASSERT_EQ(recorder.Send("stop wave"), 0u);
  ASSERT_EQ(recorder.Send("save wave " + out), 0u);
  ASSERT_EQ(recorder.Send("close wave"), 0u);

  const Wave saved = ReadWave(out);
  EXPECT_EQ(saved.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(saved.info.samplerate, kRecordRateHz);
  EXPECT_EQ(saved.info.channels, 1);
  // A lower bound only, because the capture keeps running between the poll that saw the position
  // and the stop command.
  ASSERT_GE(saved.info.frames, sf_count_t(source_ms) * kRecordRateHz / 1000);

  // Beyond the source the device delivers stale frames: compare within it.
  const std::vector<double> heard = Envelope(source_, kRecordRateHz);
  const std::vector<double> recorded = Envelope(saved.samples, kRecordRateHz);
  // Must be an ASSERT: Mean below reads heard.size() blocks of recorded and would run past its end
  // if the recording were shorter.
  ASSERT_GE(recorded.size(), heard.size());
  EXPECT_GT(Correlation(heard, recorded), 0.95);
  // Catches a wrong gain, which the correlation cannot see. The bounds are reciprocal (1 / 0.8 =
  // 1.25), so too quiet and too loud are treated alike.
  const double level_ratio = Mean(recorded, heard.size()) / Mean(heard, heard.size());
  EXPECT_GT(level_ratio, 0.8);
  EXPECT_LT(level_ratio, 1.25);
}

TEST_F(RecordingTest, RecordToStopsByItselfAtExactlyThatMuchAudio) {
  UseSpeech(3);  // 90 s of speech, more than the minute recorded
  // The source has to outlast the 60 * 22050 = 1323000 frames recorded, or stale device frames
  // would enter the comparison.
  ASSERT_GT(source_.size(), std::size_t{60} * kRecordRateHz);
  const std::string out = (out_folder_ / "with space" / "vop.wav").string();
  std::filesystem::create_directories(out_folder_ / "with space");
  CommandRecorder recorder;
  ASSERT_EQ(recorder.Send("open new type waveaudio alias mywav"), 0u);
  // Several settings in one command. Channels are not among them, so the mono result checked below
  // is the default.
  ASSERT_EQ(recorder.Send("set mywav time format ms bitspersample 16 samplespersec 22050"), 0u);
  ASSERT_EQ(recorder.Send("record mywav to 60000"), 0u);
  ASSERT_TRUE(WaitUntilStopped(recorder, "mywav"));
  // The capture has already ended by itself; a stop must still succeed then.
  ASSERT_EQ(recorder.Send("stop mywav"), 0u);
  // The quotes keep a path with a space together as one argument.
  ASSERT_EQ(recorder.Send("save mywav \"" + out + "\""), 0u);
  ASSERT_EQ(recorder.Send("close mywav"), 0u);

  const Wave saved = ReadWave(out);
  EXPECT_EQ(saved.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(saved.info.samplerate, kRecordRateHz);
  EXPECT_EQ(saved.info.channels, 1);
  // 60000 ms * 22050 / 1000. Exact, unlike the plain recording, because the recorder ends the
  // capture itself and the delay of polling plays no part.
  EXPECT_EQ(saved.info.frames, 1323000);
  // The saved minute has 1323000 / 441 = 3000 blocks; Correlation ignores the source blocks after
  // those.
  EXPECT_GT(Correlation(Envelope(source_, kRecordRateHz), Envelope(saved.samples, kRecordRateHz)), 0.95);
  // Written through a temporary that was renamed into place.
  EXPECT_EQ(vp::testing::ListTree(out_folder_), (std::vector<std::string>{"with space/", "with space/vop.wav"}));
}

TEST_F(RecordingTest, RecordingAgainRestartsFromNothingInTheFormatSetMeanwhile) {
  UseSpeech(1);
  const std::string out = (out_folder_ / "again.wav").string();
  CommandRecorder recorder;
  ASSERT_EQ(recorder.Send("open new type waveaudio alias a"), 0u);
  ASSERT_EQ(recorder.Send("set a samplespersec 16000 channels 2"), 0u);
  ASSERT_EQ(recorder.Send("record a"), 0u);  // runs until stopped
  // Makes sure the first capture holds some 16 kHz stereo audio, which would show in the frame
  // count if the second record kept it.
  ASSERT_TRUE(WaitUntilPositionMs(recorder, "a", 1));
  ASSERT_EQ(recorder.Send("set a samplespersec 11025 channels 1"), 0u);
  // Sent without a stop, while the first capture has no end of its own: record itself has to
  // replace it.
  ASSERT_EQ(recorder.Send("record a to 500"), 0u);
  ASSERT_TRUE(WaitUntilStopped(recorder, "a"));
  ASSERT_EQ(recorder.Send("save a " + out), 0u);

  const Wave saved = ReadWave(out);
  EXPECT_EQ(saved.info.samplerate, 11025);
  EXPECT_EQ(saved.info.channels, 1);
  EXPECT_EQ(saved.info.frames, 5512);  // 500 ms at 11025 Hz, rounded down
}

TEST_F(RecordingTest, SaveStopsARunningCaptureAndKeepsWhatItHas) {
  UseSpeech(1);
  const std::string out = (out_folder_ / "early.wav").string();
  CommandRecorder recorder;
  ASSERT_EQ(recorder.Send("open new type waveaudio alias a"), 0u);
  ASSERT_EQ(recorder.Send("set a channels 2"), 0u);
  ASSERT_EQ(recorder.Send("record a"), 0u);
  ASSERT_TRUE(WaitUntilPositionMs(recorder, "a", 1));
  ASSERT_EQ(recorder.Send("save a " + out), 0u);
  std::string mode;
  ASSERT_EQ(recorder.Send("status a mode", mode), 0u);
  EXPECT_EQ(mode, "stopped");
  std::string position;
  ASSERT_EQ(recorder.Send("status a position", position), 0u);

  const Wave saved = ReadWave(out);
  EXPECT_EQ(saved.info.channels, 2);
  EXPECT_EQ(saved.info.samplerate, kRecordRateHz);
  EXPECT_GE(saved.info.frames, sf_count_t(kRecordRateHz) / 1000);
  // The position is the saved length in whole milliseconds, rounded down: 1000 frames would read
  // as 45. Asked after the save, it also shows that nothing was added to the recording since.
  EXPECT_EQ(saved.info.frames * 1000 / kRecordRateHz, sf_count_t(std::stoull(position)));
}

TEST_F(RecordingTest, AFailedSaveLeavesTheTargetAsItWas) {
  UseSpeech(1);
  CommandRecorder recorder;
  ASSERT_EQ(recorder.Send("open new type waveaudio alias a"), 0u);
  // 3 s * 22050 frames * 2 bytes = 132300 bytes of samples, far above the 4096 byte limit below,
  // so that write fails after it has begun.
  ASSERT_EQ(recorder.Send("record a to 3000"), 0u);  // about 130 kB of WAV
  ASSERT_TRUE(WaitUntilStopped(recorder, "a"));

  const std::string existing = (out_folder_ / "existing.wav").string();
  vp::testing::WriteText(existing, "old contents");
  std::filesystem::create_directories(out_folder_ / "a folder");
  struct Case {
    const char* name;
    std::string target;
    rlim_t file_size_limit;  // 0: none
  };
  const Case cases[] = {
      {"a missing folder", (out_folder_ / "missing" / "x.wav").string(), 0},
      {"a folder", (out_folder_ / "a folder").string(), 0},
      {"a write that fails part-way", existing, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that the limit ends with its own case; the last save of this
    // test writes the full recording and must not meet it.
    std::optional<vp::testing::ScopedFileSizeLimit> limit;
    if (c.file_size_limit != 0) {
      limit.emplace(c.file_size_limit);
      ASSERT_TRUE(limit->active());
    }
    EXPECT_EQ(recorder.Send("save a " + c.target), Code(RecorderCode::kCannotWrite));
  }
  EXPECT_EQ(vp::testing::ReadText(existing), "old contents");
  // The exact listing also rules out a leftover temporary file and a "missing" folder created by
  // the failed save.
  EXPECT_EQ(vp::testing::ListTree(out_folder_), (std::vector<std::string>{"a folder/", "existing.wav"}));
  // The recording is still there to be saved.
  EXPECT_EQ(recorder.Send("save a " + existing), 0u);
  EXPECT_EQ(ReadWave(existing).info.frames, 3 * kRecordRateHz);
}

}  // namespace
}  // namespace vp::recorder::testing
