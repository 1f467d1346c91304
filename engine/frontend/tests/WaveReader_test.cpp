/*
 * Exercises a reader whose Open converts a recording to 8005 Hz in place, and whose ReadFrame then
 * hands out ranges of channel 0 as doubles. The tests work in a scratch directory, write or copy
 * an input there, and look at both the reader's answers and what is left on disk. Where a file
 * must stay as it was, StateOf is taken before Open and ExpectUnchanged compares afterwards.
 * Listing the directory shows whether a temporary file was left behind.
 */
#include "vp/frontend/WaveReader.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "vp/testing/frontend_fixtures.h"
#include "vp/testing/file_size_limit.h"
#include "vp/testing/wav_header.h"

namespace {

using vp::testing::ReadText;
using vp::testing::ReadShorts;
using vp::testing::ScopedFileSizeLimit;
using vp::testing::ScopedTestHome;
using vp::testing::WriteShorts;
using vp::testing::WriteSparseWav;

// The amplitude must stay within the range of short, because the rounded value is cast without
// clamping.
std::vector<short> Sine(int frames, int rate, double hz, double amplitude) {
  std::vector<short> out(frames);
  for (int i = 0; i < frames; ++i) {
    out[i] = static_cast<short>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate)));
  }
  return out;
}

// Equal bytes alone would not prove that a file was left alone. A replacement renamed into place
// has another inode, and a rewrite in place moves the modification time, so all three are kept.
struct FileState {
  std::string bytes;
  ino_t inode = 0;
  timespec modified{};
};

FileState StateOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return {ReadText(path), st.st_ino, st.st_mtim};
}

// The time is compared to the nanosecond, since a rewrite within the same second would leave
// tv_sec equal.
void ExpectUnchanged(const FileState& before, const std::string& path) {
  const FileState after = StateOf(path);
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
  EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
}

TEST(WaveReader, FileAtTheWorkingRateIsReadAsItIs) {
  ScopedTestHome scratch;
  const std::string path = scratch.Path("a.wav");
  const auto samples = Sine(1000, kWorkingRateHz, 300.0, 12000.0);
  WriteShorts(path, kWorkingRateHz, 1, samples);
  const FileState before = StateOf(path);

  WaveReader reader;
  ASSERT_EQ(reader.Open(path), 1);
  EXPECT_EQ(reader.frameCount, 1000);
  EXPECT_EQ(reader.sampleRate, 8005.0);
  EXPECT_EQ(reader.bytesPerSample, 2);
  std::vector<double> frame(200);
  int count = 0;
  ASSERT_EQ(reader.ReadFrame(frame, 400, 600, count), 1);
  EXPECT_EQ(count, 200);
  // Exact equality holds because every short fits a double and the reader does not scale samples
  // to the range -1 to 1. The range is half-open: 400 to 600 gives samples 400 through 599.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(frame[i], samples[400 + i]) << i;
  reader.Close();

  ExpectUnchanged(before, path);
  // With the input already at the working rate there is nothing to convert, so no second file may
  // appear.
  EXPECT_EQ(Names(scratch), std::set<std::string>{"a.wav"});
}

TEST(WaveReader, ReadFrameClampsTheRangeToTheFile) {
  ScopedTestHome scratch;
  const std::string path = scratch.Path("a.wav");
  const auto samples = Sine(1000, kWorkingRateHz, 300.0, 12000.0);
  WriteShorts(path, kWorkingRateHz, 1, samples);
  WaveReader reader;
  ASSERT_EQ(reader.Open(path), 1);
  std::vector<double> frame(200, -1.0);
  // An impossible count, so that the check below can tell that a refused read leaves the argument
  // untouched.
  int count = -7;
  // The start equals the frame count, so the half-open range is already wholly outside the file
  // and the call gives 0, not an empty success.
  EXPECT_EQ(reader.ReadFrame(frame, 1000, 1200, count), 0);
  EXPECT_EQ(reader.ReadFrame(frame, 1200, 1400, count), 0);
  EXPECT_EQ(count, -7);
  // Only frames 900 through 999 exist, so the count is 100 and the last value lands in frame[99].
  ASSERT_EQ(reader.ReadFrame(frame, 900, 1100, count), 1);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(frame[99], samples[999]);
  // A negative start is moved to 0 and the output is not padded: -50 to 150 becomes 0 to 150, and
  // frame[0] is the file's first sample.
  ASSERT_EQ(reader.ReadFrame(frame, -50, 150, count), 1);
  EXPECT_EQ(count, 150);
  EXPECT_EQ(frame[0], samples[0]);
}

// One input layout for the conversion test; format is a libsndfile container and sample encoding
// combined, and must come out of the conversion unchanged.
struct RateCase {
  int rate;
  int channels;
  int format;
};

class WaveReaderConversion : public ::testing::TestWithParam<RateCase> {};

TEST_P(WaveReaderConversion, RewritesTheFileAt8005HzInItsOwnFormat) {
  const RateCase c = GetParam();
  ScopedTestHome scratch;
  const std::string path = scratch.Path("in.wav");
  // One second at any rate converts to about 8005 frames, so the range 2000 to 2400 read below
  // lies well inside the file in every case, away from the ends.
  const int frames = c.rate;  // one second
  const auto left = Sine(frames, c.rate, 440.0, 10000.0);
  std::vector<short> interleaved;
  for (int i = 0; i < frames; ++i) {
    interleaved.push_back(left[i]);
    // Silence on the right makes any mixing or swapping of channels visible as energy where there
    // should be none.
    if (c.channels == 2) interleaved.push_back(0);  // a silent right channel
  }
  WriteShorts(path, c.rate, c.channels, interleaved, c.format);
  // Conversion replaces the contents, so the permissions are set to a definite value first and
  // must still be there afterwards.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);

  WaveReader reader;
  ASSERT_EQ(reader.Open(path), 1);
  const double expected_frames = frames * 8005.0 / c.rate;
  // Two frames of slack allow for rounding at the ends of the converted signal.
  EXPECT_NEAR(reader.frameCount, expected_frames, 2.0);
  EXPECT_EQ(reader.sampleRate, 8005.0);
  EXPECT_EQ(reader.channels, c.channels);

  std::vector<double> frame(400);
  int count = 0;
  ASSERT_EQ(reader.ReadFrame(frame, 2000, 2400, count), 1);
  reader.Close();

  // The file is read back independently of the reader, after Close, to compare what ReadFrame
  // returned with what is really on disk.
  const auto wave = ReadShorts(path);
  EXPECT_EQ(wave.info.samplerate, 8005);
  EXPECT_EQ(wave.info.format, c.format);
  EXPECT_EQ(wave.info.channels, c.channels);
  // Relies on frameCount keeping its value after Close.
  EXPECT_EQ(wave.info.frames, reader.frameCount);
  // At 8005 Hz, 400 frames hold about 21.99 periods of 440 Hz. That is so near a whole number that
  // the RMS comes close to 10000 / sqrt(2), about 7071, whatever the phase.
  double energy_left = 0.0;
  double energy_right = 0.0;
  for (int i = 0; i < 400; ++i) {
    // Samples are interleaved, so in stereo frame 2000 has its left sample at index 4000 and its
    // right one at 4001.
    const auto at = static_cast<std::size_t>(2000 + i) * c.channels;
    EXPECT_EQ(frame[i], wave.samples[at]);  // channel 0 only
    energy_left += frame[i] * frame[i];
    if (c.channels == 2) energy_right += double(wave.samples[at + 1]) * wave.samples[at + 1];
  }
  // A 440 Hz sine of amplitude 10000 keeps its power through the conversion.
  EXPECT_NEAR(std::sqrt(energy_left / 400), 10000.0 / std::sqrt(2.0), 150.0);
  // Over 400 frames this means a mean square below 1, less than one 16-bit step on the silent
  // channel.
  EXPECT_LT(energy_right, 400.0);

  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Names(scratch), std::set<std::string>{"in.wav"});
}

INSTANTIATE_TEST_SUITE_P(
    Rates, WaveReaderConversion,
    ::testing::Values(RateCase{8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                      RateCase{22050, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                      RateCase{44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                      RateCase{16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                      RateCase{11025, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                      RateCase{4000, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16}));

TEST(WaveReader, TwentyTwoKilohertzGivesAbout0363TimesTheFrames) {
  ScopedTestHome scratch;
  const std::string path = scratch.Path("rec.wav");
  WriteShorts(path, 22050, 1, Sine(22050 * 3, 22050, 200.0, 8000.0));
  WaveReader reader;
  ASSERT_EQ(reader.Open(path), 1);
  // 8005 / 22050 is 0.36304, so the 66150 input frames become about 24015.
  EXPECT_NEAR(reader.frameCount / (22050.0 * 3), 0.363, 0.0005);
}

TEST(WaveReader, ConvertedSamplesBeyondFullScaleAreClamped) {
  ScopedTestHome scratch;
  const std::string path = scratch.Path("square.wav");
  // A full-scale 1 kHz square wave at 16 kHz: band-limited to 4 kHz it
  // overshoots full scale by about a fifth around every peak.
  std::vector<short> square(16000);
  // Eight samples high and eight low make a period of 16, which is 1 kHz at 16 kHz.
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 8) % 2 == 0 ? 32767 : -32768;
  WriteShorts(path, 16000, 1, square);
  WaveReader reader;
  ASSERT_EQ(reader.Open(path), 1);
  reader.Close();
  const auto wave = ReadShorts(path);
  int clamped = 0;
  // The first and last 100 samples are skipped because the signal starts and stops abruptly there.
  // Writing i + 100 < size avoids subtracting from an unsigned size.
  for (std::size_t i = 100; i + 100 < wave.samples.size(); ++i) {
    const int x = wave.samples[i];
    if (std::abs(x) >= 32767) ++clamped;
    // Without the clamp an overshoot wraps around to the other sign.
    const int neighbours = wave.samples[i - 1] + wave.samples[i + 1];
    // No sample exceeds 32768 in magnitude, so a sum beyond 50000 needs both neighbours above
    // 17000 with the same sign. The sample between them is then inside a peak, not at a crossing,
    // and must share that sign.
    if (std::abs(neighbours) > 50000) {
      EXPECT_EQ(x > 0, neighbours > 0) << i;
    }
  }
  // Shows that the clamp was really reached; without enough full-scale samples the sign check
  // above would prove little.
  EXPECT_GT(clamped, static_cast<int>(wave.samples.size()) / 10);
}

TEST(WaveReader, UnusableFilesGiveZeroAndChangeNothing) {
  ScopedTestHome scratch;
  std::string wav_bytes;
  {
    const std::string path = scratch.Path("source.wav");
    WriteShorts(path, 22050, 1, Sine(2000, 22050, 440.0, 5000.0));
    // Keeps the bytes of a valid file in memory so that a damaged copy can be cut from it. The
    // first 20 bytes end inside the header, before any sample data.
    wav_bytes = ReadText(path);
    std::filesystem::remove(path);
  }
  const std::string no_frames = scratch.Path("empty_data.wav");
  // Gives a well-formed header with no frames, which must be refused although it parses.
  WriteShorts(no_frames, 22050, 1, {});
  const std::string header_only = ReadText(no_frames);
  std::filesystem::remove(no_frames);

  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty.wav", ""},
      {"text.wav", "This is a text file, not a recording.\n"},
      {"truncated.wav", wav_bytes.substr(0, 20)},
      {"zero_frames.wav", header_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.Path(c.name);
    vp::testing::WriteText(path, c.bytes);
    const FileState before = StateOf(path);
    WaveReader reader;
    EXPECT_EQ(reader.Open(path), 0);
    ExpectUnchanged(before, path);
    std::vector<double> frame(10);
    int count = 0;
    // After a failed Open the reader has nothing to read, and ReadFrame must report that with 0.
    EXPECT_EQ(reader.ReadFrame(frame, 0, 10, count), 0);
    std::filesystem::remove(path);
    // The input has just been removed, so anything still listed would be a leftover of Open.
    EXPECT_TRUE(Names(scratch).empty());
  }
  WaveReader reader;
  EXPECT_EQ(reader.Open(scratch.Path("missing.wav")), 0);
  EXPECT_TRUE(Names(scratch).empty());
}

TEST(WaveReader, FailedConversionLeavesTheInputAndNoTemporary) {
  ScopedTestHome scratch;
  const std::string path = scratch.Path("long.wav");
  // Ten seconds take about 441 kB, so the input has to be written before the size limit is in
  // force.
  WriteShorts(path, 22050, 1, Sine(22050 * 10, 22050, 440.0, 5000.0));
  const FileState before = StateOf(path);

  // The converted file (about 160 kB) cannot grow beyond 60 kB.
  int opened = -1;
  {
    // The limit covers only this block. The reader is declared later and so destroyed first, which
    // keeps its cleanup under the limit too.
    const ScopedFileSizeLimit small(60000);
    ASSERT_TRUE(small.active());
    WaveReader reader;
    opened = reader.Open(path);
  }

  EXPECT_EQ(opened, 0);
  ExpectUnchanged(before, path);
  EXPECT_EQ(Names(scratch), std::set<std::string>{"long.wav"});
}

// Writes mono floating-point files, which can carry NaN and infinity where PCM cannot. ASSERT_NE
// requires a void function, and on failure it leaves only this function, not the calling test.
void WriteFloats(const std::string& path, int rate, int format, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr);
  sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(out);
}

TEST(WaveReader, RefusesUnanalysableRecordingsBeforeWritingAnything) {
  std::vector<float> speechlike(8005);
  for (std::size_t i = 0; i < speechlike.size(); ++i) speechlike[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
  std::vector<float> with_nan = speechlike;
  // Placed mid-file, so checking only the first samples would miss it.
  with_nan[4000] = std::nanf("");
  std::vector<float> with_inf = speechlike;
  with_inf[10] = -INFINITY;
  // make writes the input to the path it is given, and opened is the value Open must return for
  // it.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    int opened;
  };
  // The rate limits are tested one step outside: 3999 and 192001 Hz are refused, while 192000 here
  // and 4000 in the conversion suite are accepted. The duration case is 1801 seconds, one more
  // than 30 minutes.
  const Case cases[] = {
      {"1 Hz", [](const std::string& p) { WriteSparseWav(p, 1, 100000); }, 0},
      {"below the lowest rate", [](const std::string& p) { WriteSparseWav(p, 3999, 1); }, 0},
      {"above the highest rate", [](const std::string& p) { WriteSparseWav(p, 192001, 1); }, 0},
      {"longer than 30 minutes", [](const std::string& p) { WriteSparseWav(p, 8005, 30 * 60 + 1); }, 0},
      {"NaN at the working rate",
       [&](const std::string& p) { WriteFloats(p, 8005, SF_FORMAT_WAV | SF_FORMAT_FLOAT, with_nan); }, 0},
      {"infinity to convert",
       [&](const std::string& p) { WriteFloats(p, 22050, SF_FORMAT_WAV | SF_FORMAT_FLOAT, with_inf); }, 0},
      {"NaN in doubles", [&](const std::string& p) { WriteFloats(p, 8005, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, with_nan); },
       0},
      {"1024 channels",
       [](const std::string& p) {
         SF_INFO info{};
         info.samplerate = 16000;
         info.channels = 1024;
         info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
         SNDFILE* out = sf_open(p.c_str(), SFM_WRITE, &info);
         ASSERT_NE(out, nullptr);
         // sf_writef_short counts frames, not samples, so two frames of 1024 channels need 2048
         // values.
         std::vector<short> frame(1024 * 2, 100);
         frame[5] = -100;
         sf_writef_short(out, frame.data(), 2);
         sf_close(out);
       },
       0},
      {"digital silence is read (whether it is a voice is not the reader's question)",
       [](const std::string& p) { WriteSparseWav(p, 8005, 1); }, 1},
      {"the highest rate", [&](const std::string& p) { WriteFloats(p, 192000, SF_FORMAT_WAV | SF_FORMAT_FLOAT, speechlike); },
       1},
      {"finite floats", [&](const std::string& p) { WriteFloats(p, 8005, SF_FORMAT_WAV | SF_FORMAT_FLOAT, speechlike); },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestHome scratch;
    const std::string path = scratch.Path("in.wav");
    c.make(path);
    const FileState before = StateOf(path);
    WaveReader reader;
    EXPECT_EQ(reader.Open(path), c.opened);
    // Accepted inputs may be rewritten by the conversion, so only refused ones are held to their
    // earlier state.
    if (c.opened == 0) {
      ExpectUnchanged(before, path);
      EXPECT_EQ(Names(scratch), std::set<std::string>{"in.wav"});
    }
  }
}

class WaveReaderSpeech : public ::testing::TestWithParam<const char*> {};

TEST_P(WaveReaderSpeech, RecordedSpeechIsConvertedOnceAndThenLeftAlone) {
  ScopedTestHome scratch;
  const std::string name = GetParam();
  const std::string path = scratch.Path(name);
  // Open rewrites its input, so the test works on a copy and the shared fixture stays as it is.
  std::filesystem::copy_file(std::string(VP_TEST_DATA_DIR) + "/frontend/" + name, path);
  // Must be read before Open, which replaces the original rate and frame count.
  const auto original = ReadShorts(path);

  WaveReader reader;
  ASSERT_EQ(reader.Open(path), 1);
  reader.Close();
  const auto converted = ReadShorts(path);
  EXPECT_EQ(converted.info.samplerate, 8005);
  EXPECT_EQ(converted.info.format, original.info.format);
  EXPECT_EQ(converted.info.channels, original.info.channels);
  EXPECT_NEAR(converted.info.frames, original.info.frames * 8005.0 / original.info.samplerate, 2.0);

  // Taken after the first conversion: the file is now at 8005 Hz, and opening it again with the
  // same reader must not resample or even touch it.
  const FileState before = StateOf(path);
  ASSERT_EQ(reader.Open(path), 1);
  reader.Close();
  ExpectUnchanged(before, path);
  EXPECT_EQ(Names(scratch), std::set<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WaveReaderSpeech,
                         ::testing::Values("speech_8000.wav", "speech_22050.wav", "speech_44100_stereo.wav",
                                           "speech_16000_24bit.wav", "speech_11025.flac"));

}  // namespace
