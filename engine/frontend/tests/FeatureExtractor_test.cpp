/*
 * Runs the extractor from waveform file to feature file inside scratch folders and checks the
 * layout, the values and the files left behind. Most tests write a synthetic or recorded signal,
 * call Configure and then Extract, and parse the text output back into rows. Expected results come
 * from arithmetic on the frame sizes or from a second extraction whose output must agree, rather
 * than from stored feature values.
 */
#include "vp/frontend/FeatureExtractor.h"


#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "vp/frontend/framing.h"
#include "vp/testing/frontend_fixtures.h"
#include "vp/testing/file_size_limit.h"

namespace {

using vp::testing::Lines;
using vp::testing::ReadText;
using vp::testing::ScopedFileSizeLimit;
using vp::testing::ScopedTestHome;
using vp::testing::WriteShorts;

// Noise bursts and pauses, deterministic: enough spectral variety to
// exercise every stage, including silent frames.
std::vector<short> SpeechLike(int frames, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<short> out(frames);
  double previous = 0.0;
  for (int i = 0; i < frames; ++i) {
    // The pattern repeats every 4800 samples: 3200 of noise, then 1600 of exact zeros.
    const bool voiced = (i / 1600) % 3 != 2;
    // Updated during pauses as well, so the noise resumes without restarting the filter. Each
    // value keeps 0.9 of the one before, which tilts the spectrum towards low frequencies.
    previous = 0.9 * previous + noise(random);
    out[i] = voiced ? static_cast<short>(std::clamp(previous * 2000.0, -30000.0, 30000.0)) : 0;
  }
  return out;
}

// Gives one row per line, even for a line without numbers. A malformed number fails the test and
// returns the rows parsed so far.
std::vector<std::vector<double>> ParseRows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : Lines(text)) {
    std::vector<double> row;
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
      while (p < end && *p == ' ') ++p;
      if (p == end) break;
      double value = 0.0;
      // from_chars does not skip leading blanks, which is why the loop steps over the spaces
      // itself.
      const auto result = std::from_chars(p, end, value);
      if (result.ec != std::errc{}) {
        ADD_FAILURE() << "not a number in: " << line;
        return rows;
      }
      row.push_back(value);
      p = result.ptr;
    }
    rows.push_back(row);
  }
  return rows;
}

// Keeps the default settings and sets only the two paths, so tests can change single fields from a
// common base.
FeatureConfig PipelineConfig(const ScopedTestHome& scratch) {
  FeatureConfig c;
  c.waveFile = scratch.Path("in.wav");
  c.featureFile = scratch.Path("in.mfc");
  return c;
}

TEST(FeatureExtractor, ConfigureDerivesTheFrameSizesAndRowLayout) {
  FeatureExtractor fresh;
  EXPECT_EQ(fresh.filterCount, 24);
  EXPECT_EQ(fresh.m_nCepstrumCount, 12);
  EXPECT_EQ(fresh.energyPresent, 1);

  FeatureExtractor fx;
  ASSERT_EQ(fx.Configure(FeatureConfig{}), 1);
  EXPECT_EQ(fx.frameLength, 200);
  EXPECT_EQ(fx.frameShift, 80);
  EXPECT_EQ(vp::NextPowerOfTwo(fx.frameLength), 256);
  // 14 cepstra and one energy make 15 static values; deltas and accelerations triple them to 45.
  EXPECT_EQ(fx.staticWidth, 15);
  EXPECT_EQ(fx.vectorWidth, 45);
  EXPECT_EQ(fx.filterCount, 22);

  FeatureConfig accelerations_only;
  accelerations_only.deltasOn = 0;
  accelerations_only.cepstrumOn = 0;  // the count stays at 12
  FeatureExtractor fx2;
  ASSERT_EQ(fx2.Configure(accelerations_only), 1);
  // Accelerations are slopes of the deltas, so asking for them turns the deltas back on.
  EXPECT_EQ(fx2.deltasOn, 1);
  // With cepstrumOn at 0 the count of 12 still applies: 12 cepstra and the energy, in three
  // blocks.
  EXPECT_EQ(fx2.vectorWidth, 3 * 13);

  FeatureConfig spaced;
  spaced.filterCount = 0;
  spaced.melSpacing = 300.0;  // 2595 log10(1 + 8000/1400) / 300 = 7.15
  FeatureExtractor fx3;
  ASSERT_EQ(fx3.Configure(spaced), 1);
  EXPECT_EQ(fx3.filterCount, 7);
  EXPECT_EQ(fx3.melSpacing, 300.0);

  for (double FeatureConfig::*field :
       {&FeatureConfig::frameShiftMs, &FeatureConfig::frameLengthMs, &FeatureConfig::sampleRate}) {
    FeatureConfig bad;
    bad.*field = -1.0;
    FeatureExtractor fx4;
    EXPECT_EQ(fx4.Configure(bad), 0);
    // NaN fails every ordered comparison, so a plain test for values <= 0 would let it through.
    bad.*field = std::nan("");
    EXPECT_EQ(fx4.Configure(bad), 0);
  }
}

// What Configure derives, as one comparable record.
auto Layout(const FeatureExtractor& fx) {
  // A derived field left out of this tuple would not be compared by the test below, so new ones
  // belong here too.
  return std::make_tuple(fx.m_nEnergyCount, fx.m_nFilterbankCount, fx.m_nCepstrumCount, fx.energyPresent,
                         fx.staticWidth, fx.vectorWidth, fx.deltasOn, fx.accelerationsOn, fx.filterCount,
                         fx.melSpacing, fx.frameLength, fx.frameShift);
}

// Configures one extractor twice and compares it with one that saw only the second settings. The
// first settings of most cases leave a larger count or a derived value behind, which would show if
// Configure added to old state instead of starting over.
TEST(FeatureExtractor, ConfiguringAgainGivesTheLayoutOfAFreshExtractor) {
  // Builds a configuration that differs from the defaults only by the given change, so each table
  // row shows just what matters.
  const auto with = [](auto change) {
    FeatureConfig c;
    change(c);
    return c;
  };
  const struct {
    const char* name;
    FeatureConfig first;
    FeatureConfig second;
  } cases[] = {
      {"the pipelines' settings twice", FeatureConfig{}, FeatureConfig{}},
      {"energy, then none", FeatureConfig{}, with([](FeatureConfig& c) { c.energyOn = 0; })},
      {"log filterbank, then none", with([](FeatureConfig& c) {
         c.filterbankOn = 1;
         c.filterbankCount = 5;
       }),
       FeatureConfig{}},
      {"more cepstra, then none", with([](FeatureConfig& c) { c.cepstrumCount = 20; }),
       with([](FeatureConfig& c) { c.cepstrumOn = 0; })},
      {"mel spacing, then a filter count", with([](FeatureConfig& c) {
         c.filterCount = 0;
         c.melSpacing = 300.0;
       }),
       FeatureConfig{}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FeatureExtractor fresh;
    ASSERT_EQ(fresh.Configure(k.second), 1);
    FeatureExtractor again;
    ASSERT_EQ(again.Configure(k.first), 1);
    ASSERT_EQ(again.Configure(k.second), 1);
    EXPECT_EQ(Layout(again), Layout(fresh));
  }

  // And the same feature file.
  ScopedTestHome scratch;
  const FeatureConfig c = PipelineConfig(scratch);
  FeatureConfig fresh_config = c;
  fresh_config.featureFile = scratch.Path("fresh.mfc");
  WriteShorts(c.waveFile, 8005, 1, SpeechLike(4000));
  FeatureExtractor fresh;
  ASSERT_EQ(fresh.Configure(fresh_config), 1);
  ASSERT_EQ(fresh.Extract(), 1);
  FeatureExtractor again;
  ASSERT_EQ(again.Configure(c), 1);
  ASSERT_EQ(again.Configure(c), 1);
  EXPECT_EQ(again.vectorWidth, 45);
  ASSERT_EQ(again.Extract(), 1);
  // Compares the text of both files, which also covers state that Layout does not list.
  EXPECT_EQ(ReadText(c.featureFile), ReadText(fresh_config.featureFile));
}

TEST(FeatureExtractor, OneSecondGivesNinetyEightRowsOfFortyFiveValues) {
  ScopedTestHome scratch;
  const FeatureConfig c = PipelineConfig(scratch);
  WriteShorts(c.waveFile, 8005, 1, SpeechLike(8005));
  FeatureExtractor fx;
  ASSERT_EQ(fx.Configure(c), 1);
  ASSERT_EQ(fx.Extract(), 1);

  const std::string text = ReadText(c.featureFile);
  const auto lines = Lines(text);
  // (8005 - 200) / 80 is 97 whole shifts, and the first frame makes 98.
  ASSERT_EQ(lines.size(), 98u);
  for (const std::string& line : lines) {
    // Each line ends in two spaces, too few to be taken for a gap between blocks in the count
    // below.
    ASSERT_EQ(line.substr(line.size() - 2), "  ");
    // Three blocks of fifteen, seven spaces between blocks.
    std::size_t blocks = 0;
    // Moves on by seven after each hit so that one gap is not counted twice; three blocks have two
    // gaps.
    for (std::size_t at = line.find("       "); at != std::string::npos; at = line.find("       ", at + 7)) ++blocks;
    EXPECT_EQ(blocks, 2u) << line;
  }
  const auto rows = ParseRows(text);
  double max_energy = -1e9;
  std::vector<double> column_sums(15, 0.0);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 45u);
    max_energy = std::max(max_energy, row[14]);
    // The energy floor is 50 dB under the maximum, which is 5 ln 10 or about 11.513, so the lowest
    // value is about -10.513. The extra 0.001 allows for rounding in the text.
    EXPECT_GE(row[14], 1.0 - 5.0 * std::log(10.0) - 0.001);
    for (int k = 0; k < 14; ++k) column_sums[k] += row[k];
  }
  EXPECT_EQ(max_energy, 1.0);
  // Mean subtraction makes each cepstral column sum to zero before printing; what remains is the
  // rounding of the printed values.
  for (int k = 0; k < 14; ++k) EXPECT_NEAR(column_sums[k] / 98, 0.0, 0.001) << k;
  // Also shows that no temporary file stays beside the input and the output.
  EXPECT_EQ(Names(scratch), (std::set<std::string>{"in.wav", "in.mfc"}));
}

// A signal too short for one frame is still a success: Extract returns 1 and writes a file without
// rows. The cases sit on the boundaries, as 200 samples fill one frame and 280 add exactly one
// shift of 80.
TEST(FeatureExtractor, SignalsShorterThanAFrameGiveAnEmptyFile) {
  const struct {
    int samples;
    std::size_t rows;
  } cases[] = {{200, 1}, {199, 0}, {1, 0}, {280, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.samples);
    ScopedTestHome scratch;
    const FeatureConfig config = PipelineConfig(scratch);
    WriteShorts(config.waveFile, 8005, 1, SpeechLike(c.samples));
    FeatureExtractor fx;
    ASSERT_EQ(fx.Configure(config), 1);
    ASSERT_EQ(fx.Extract(), 1);
    const auto rows = ParseRows(ReadText(config.featureFile));
    EXPECT_EQ(rows.size(), c.rows);
    if (rows.size() == 1) {
      EXPECT_EQ(rows[0][14], 1.0);  // the only frame is the loudest
      for (int k = 15; k < 45; ++k) EXPECT_EQ(rows[0][k], 0.0) << k;  // one row: no slope
    }
  }
}

// Digital silence must not produce infinities from the logarithm. All frames have the same energy,
// so each equals the maximum and becomes 1.0, and constant cepstra vanish when their mean is
// removed.
TEST(FeatureExtractor, SilenceGetsEnergyOneAndZeroCepstra) {
  ScopedTestHome scratch;
  const FeatureConfig c = PipelineConfig(scratch);
  WriteShorts(c.waveFile, 8005, 1, std::vector<short>(1000, 0));
  FeatureExtractor fx;
  ASSERT_EQ(fx.Configure(c), 1);
  ASSERT_EQ(fx.Extract(), 1);
  EXPECT_EQ(fx.maxLogEnergy, 0.0);
  const auto rows = ParseRows(ReadText(c.featureFile));
  // (1000 - 200) / 80 + 1 = 11 frames.
  ASSERT_EQ(rows.size(), 11u);
  for (const auto& row : rows) {
    for (int k = 0; k < 45; ++k) EXPECT_EQ(row[k], k == 14 ? 1.0 : 0.0) << k;
  }
}

// Extracts the same waveform in both formats, so the text file serves as the reference for the
// binary one.
TEST(FeatureExtractor, BinaryFormHoldsEveryValueAsADouble) {
  ScopedTestHome scratch;
  FeatureConfig c = PipelineConfig(scratch);
  WriteShorts(c.waveFile, 8005, 1, SpeechLike(4000));
  FeatureConfig text = c;
  text.featureFile = scratch.Path("in.txt");
  c.outputFormat = 1;
  FeatureExtractor binary_fx;
  FeatureExtractor text_fx;
  ASSERT_EQ(binary_fx.Configure(c), 1);
  ASSERT_EQ(text_fx.Configure(text), 1);
  ASSERT_EQ(binary_fx.Extract(), 1);
  ASSERT_EQ(text_fx.Extract(), 1);
  const std::string bytes = ReadText(c.featureFile);
  const auto rows = ParseRows(ReadText(text.featureFile));
  const int row_count = vp::AnalysisFrameCount(4000, 200, 80);
  // 48 rows of 45 values of 8 bytes make 17280 bytes, which leaves no room for a header or
  // separators.
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(row_count) * 45 * 8);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(row_count));
  for (int i = 0; i < row_count * 45; ++i) {
    double value = 0.0;
    // Copied because a double cannot be read directly from a character buffer without breaking the
    // aliasing rules.
    std::memcpy(&value, bytes.data() + i * 8, 8);
    // Text keeps three decimals, so a value may differ by half a unit of the third; the tiny
    // addition covers the error of the comparison itself.
    EXPECT_NEAR(value, rows[i / 45][i % 45], 0.0005 + 1e-12) << i;
  }
}

TEST(FeatureExtractor, FailuresReturnZeroAndWriteNoFeatureFile) {
  ScopedTestHome scratch;
  const struct {
    const char* name;
    // The word "audio" is a marker that makes the loop write a real WAV file; other text is stored
    // as it stands.
    std::string wave_bytes;  // empty: no file at all
    FeatureConfig (*adjust)(FeatureConfig);
  } cases[] = {
      {"missing wave", "", [](FeatureConfig c) { return c; }},
      {"text named .wav", "not audio\n", [](FeatureConfig c) { return c; }},
      {"feature folder missing", "audio",
       [](FeatureConfig c) {
         // Extends the path below in.mfc, which does not exist, so the output has no folder to go
         // into.
         c.featureFile += "/nowhere/x.mfc";
         return c;
       }},
      {"unknown output format", "audio",
       [](FeatureConfig c) {
         c.outputFormat = 2;
         return c;
       }},
      {"frame shift below one sample", "audio",
       [](FeatureConfig c) {
         // At a rate near 8 kHz, 0.1 ms is about 0.8 of a sample.
         c.frameShiftMs = 0.1;
         return c;
       }},
      {"accelerations without a delta block", "audio",
       [](FeatureConfig c) {
         c.deltasOn = 2;  // neither off (which would switch deltas on) nor on
         return c;
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const FeatureConfig c = k.adjust(PipelineConfig(scratch));
    if (k.wave_bytes == "audio") {
      // Written at 22050 Hz so that a conversion would alter the file, which gives the comparison
      // with its former bytes a meaning.
      WriteShorts(c.waveFile, 22050, 1, SpeechLike(4000));
    } else if (!k.wave_bytes.empty()) {
      vp::testing::WriteText(c.waveFile, k.wave_bytes);
    }
    const std::string before = std::filesystem::exists(c.waveFile) ? ReadText(c.waveFile) : "";
    FeatureExtractor fx;
    // The result is ignored on purpose: some cases are refused here and others only in Extract,
    // and Extract must return 0 in both situations.
    fx.Configure(c);
    EXPECT_EQ(fx.Extract(), 0);
    EXPECT_FALSE(std::filesystem::exists(scratch.Path("in.mfc")));
    // Selects the two cases whose settings alone are enough for a refusal. The others may get as
    // far as the waveform, so its bytes are not compared.
    if (k.adjust(FeatureConfig{}).outputFormat != 0 || std::string(k.name) == "frame shift below one sample") {
      EXPECT_EQ(ReadText(c.waveFile), before);  // rejected before the waveform was touched
    }
    // The cases share one folder. Once the waveform is removed it must be empty, so a leftover
    // from one case cannot hide in the next.
    std::filesystem::remove(c.waveFile);
    EXPECT_TRUE(Names(scratch).empty());
  }

  // A WAV with zero frames: nothing to analyse.
  const FeatureConfig c = PipelineConfig(scratch);
  WriteShorts(c.waveFile, 22050, 1, {});
  FeatureExtractor fx;
  ASSERT_EQ(fx.Configure(c), 1);
  // Unlike a signal that is merely shorter than a frame, a waveform without samples is a failure.
  EXPECT_EQ(fx.Extract(), 0);
  EXPECT_EQ(Names(scratch), std::set<std::string>{"in.wav"});
}

// The rows of the feature file that fx writes for the waveform of config.
std::vector<std::vector<double>> ExtractRows(FeatureConfig config) {
  FeatureExtractor fx;
  // EXPECT rather than ASSERT, since a GoogleTest ASSERT can only be used in functions that return
  // void.
  EXPECT_EQ(fx.Configure(config), 1);
  EXPECT_EQ(fx.Extract(), 1);
  return ParseRows(ReadText(config.featureFile));
}

TEST(FeatureExtractor, SpectralStepsRefuseSizesThatDoNotFit) {
  FeatureExtractor fx;
  ASSERT_EQ(fx.Configure(FeatureConfig{}), 1);  // 256-point frames, 22 filters
  // 200 samples of signal followed by zeros up to the transform size of 256.
  std::vector<double> frame(256);
  for (int i = 0; i < 200; ++i) frame[i] = 1000.0 * std::sin(0.3 * i);
  // One value short of the transform size, the smallest deviation that must be refused.
  const std::span<const double> short_frame(frame.data(), 255);
  // 23 places are one more than the 22 filters, so asking for 23 outputs fails on the filter count
  // and not on the space. The value -7.0 marks places that were not written.
  std::vector<double> out(23, -7.0);
  const struct {
    const char* name;
    // A pointer to the member function lets one table drive both steps, which share this
    // signature.
    int (FeatureExtractor::*step)(std::span<double>, int, std::span<const double>);
    int count;
    std::size_t out_size;
    std::span<const double> frame;
  } cases[] = {
      {"negative cepstrum count", &FeatureExtractor::Cepstrum, -1, 14, frame},
      {"too few cepstrum outputs", &FeatureExtractor::Cepstrum, 14, 13, frame},
      {"cepstra of a short frame", &FeatureExtractor::Cepstrum, 14, 14, short_frame},
      {"more log outputs than filters", &FeatureExtractor::LogFilterbank, 23, 23, frame},
      {"too few log outputs", &FeatureExtractor::LogFilterbank, 5, 4, frame},
      {"log outputs of a short frame", &FeatureExtractor::LogFilterbank, 5, 5, short_frame},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ((fx.*k.step)(std::span<double>(out).first(k.out_size), k.count, k.frame), 0);
    // A refused call must leave the output as it was, not partly filled.
    EXPECT_EQ(out, std::vector<double>(23, -7.0));
  }
  EXPECT_EQ(fx.Cepstrum(std::span<double>(out).first(14), 14, frame), 1);
  // Cepstra take places 0 to 13 and the filterbank 14 to 18, so place 19 shows whether a step
  // writes beyond its count.
  EXPECT_EQ(fx.LogFilterbank(std::span<double>(out).subspan(14), 5, frame), 1);
  EXPECT_NE(out[0], -7.0);
  EXPECT_NE(out[14], -7.0);
  EXPECT_EQ(out[19], -7.0);
}

// Each unwarped case breaks exactly one of the three conditions, so a condition that was dropped
// would make its case differ from the plain rows.
TEST(FeatureExtractor, SpectrumIsWarpedOnlyWhenOnNotBypassedAndNotByOne) {
  ScopedTestHome scratch;
  const FeatureConfig plain = PipelineConfig(scratch);
  WriteShorts(plain.waveFile, 8005, 1, SpeechLike(4000));
  const auto plain_rows = ExtractRows(plain);
  const struct {
    const char* name;
    int on;
    int bypass;
    double factor;
    bool warped;
  } cases[] = {
      {"off", 0, 0, 0.9, false},
      {"bypassed", 1, 1, 0.9, false},
      {"factor one", 1, 0, 1.0, false},
      {"on", 1, 0, 0.9, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FeatureConfig c = plain;
    c.warpOn = k.on;
    c.warpBypass = k.bypass;
    c.warpFactor = k.factor;
    const auto rows = ExtractRows(c);
    ASSERT_EQ(rows.size(), plain_rows.size());
    // Checks both directions: the rows must be identical without warping and must differ with it.
    EXPECT_EQ(rows != plain_rows, k.warped);
    EXPECT_EQ(rows[0][14], plain_rows[0][14]) << "the energy is never warped";
  }
}

// Guards against one component disturbing the other, for example through a shared work buffer. The
// values are compared exactly, not within a tolerance.
TEST(FeatureExtractor, BothSpectralComponentsGiveWhatEachGivesAlone) {
  ScopedTestHome scratch;
  FeatureConfig cepstra_only = PipelineConfig(scratch);
  WriteShorts(cepstra_only.waveFile, 8005, 1, SpeechLike(4000));
  FeatureConfig both = cepstra_only;
  both.filterbankOn = 1;
  both.filterbankCount = 5;
  FeatureConfig filterbank_only = both;
  // Removes the cepstra through their count while cepstrumOn keeps its default.
  filterbank_only.cepstrumCount = 0;
  const auto cepstra_rows = ExtractRows(cepstra_only);
  const auto filterbank_rows = ExtractRows(filterbank_only);
  const auto both_rows = ExtractRows(both);

  // Blocks as written: cepstra only c1..c14 E; log filterbank only f1..f5 E;
  // both f1..f5 c1..c14 E.
  ASSERT_EQ(both_rows.size(), cepstra_rows.size());
  ASSERT_EQ(both_rows.size(), filterbank_rows.size());
  for (std::size_t t = 0; t < both_rows.size(); ++t) {
    ASSERT_EQ(both_rows[t].size(), 3u * 20);
    for (int block = 0; block < 3; ++block) {
      for (int f = 0; f < 5; ++f) EXPECT_EQ(both_rows[t][block * 20 + f], filterbank_rows[t][block * 6 + f]);
      // Block widths are 20 for both, 15 for cepstra only and 6 for filterbank only. In block 1,
      // c1 is item 25 of the combined row and item 15 of the cepstra row; k = 14 compares the
      // energy.
      for (int k = 0; k < 15; ++k) EXPECT_EQ(both_rows[t][block * 20 + 5 + k], cepstra_rows[t][block * 15 + k]);
    }
  }
}

// The limit makes writing fail part of the way through, after earlier rows have been accepted. The
// old feature file must survive unchanged, so the new one may replace it only when complete.
TEST(FeatureExtractor, FeatureFileThatCannotBeWrittenFullyIsNotLeftBehind) {
  ScopedTestHome scratch;
  const FeatureConfig c = PipelineConfig(scratch);
  WriteShorts(c.waveFile, 8005, 1, SpeechLike(8005 * 5));  // about 160 kB of features
  vp::testing::WriteText(c.featureFile, "previous\n");

  // Starts at a value other than 0, so that the check below cannot pass without a result from
  // Extract.
  int result = -1;
  {
    // Bound to this block, so the limit is lifted before the files are read back and checked.
    const ScopedFileSizeLimit small(100000);
    ASSERT_TRUE(small.active());
    FeatureExtractor fx;
    fx.Configure(c);
    result = fx.Extract();
  }

  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadText(c.featureFile), "previous\n");
  EXPECT_EQ(Names(scratch), (std::set<std::string>{"in.wav", "in.mfc"}));
}

// Writes one channel in the given encoding, with full scale at 1.0. A failed ASSERT leaves only
// this function, and the calling test goes on.
void WriteDoubles(const std::string& path, int rate, const std::vector<double>& samples, int format) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(sf_writef_double(file, samples.data(), static_cast<sf_count_t>(samples.size())),
            static_cast<sf_count_t>(samples.size()));
  sf_close(file);
}

// The features of one recording in every encoding libsndfile writes and in
// its 16-bit equivalent: the same. The recording is first rounded to what
// the encoding holds (mu-law, A-law and 8-bit keep fewer values), so at the
// working rate every encoding must give exactly the features of the 16-bit
// file. A conversion writes its result in the file's own encoding, and 16-bit
// data is rounded there once more: converted files agree within that
// rounding. Floating-point data read as if it were 16-bit comes out as
// silence.
TEST(FeatureExtractor, EveryEncodingGivesTheFeaturesOfItsSixteenBitEquivalent) {
  const std::vector<short> speech =
      vp::testing::ReadShorts(std::string(VP_TEST_DATA_DIR) + "/frontend/speech_8000.wav").samples;
  ASSERT_GT(speech.size(), 8000u);
  struct Case {
    const char* name;
    int format;
    int rate;
    double tolerance;  // largest mean absolute difference of the feature values
  };
  const Case cases[] = {
      {"32-bit float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kWorkingRateHz, 0.0},
      {"64-bit float", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, kWorkingRateHz, 0.0},
      {"big-endian float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, kWorkingRateHz, 0.0},
      {"24-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, kWorkingRateHz, 0.0},
      {"32-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, kWorkingRateHz, 0.0},
      {"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, kWorkingRateHz, 0.0},
      {"mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, kWorkingRateHz, 0.0},
      {"A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, kWorkingRateHz, 0.0},
      {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kWorkingRateHz, 0.0},
      {"32-bit float to convert", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 0.01},
      {"64-bit float to convert", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 8000, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestHome scratch;
    const int encoding = c.format & SF_FORMAT_SUBMASK;
    const bool floating = encoding == SF_FORMAT_FLOAT || encoding == SF_FORMAT_DOUBLE;
    std::vector<short> samples = speech;
    // Writes the recording in the tested encoding and reads it back as 16-bit. Both files below
    // are then made from samples the encoding can hold, so its own rounding does not count as a
    // difference.
    if (!floating) {
      // What the encoding keeps of the recording (exactly the recording for
      // the wider integer encodings).
      WriteShorts(scratch.Path("rounded"), c.rate, 1, speech, c.format);
      samples = vp::testing::ReadShorts(scratch.Path("rounded")).samples;
      ASSERT_EQ(samples.size(), speech.size());
    }
    const auto features = [&](const std::string& wave, int format) {
      FeatureConfig config = PipelineConfig(scratch);
      config.waveFile = scratch.Path(wave);
      config.featureFile = scratch.Path(wave + ".mfc");
      // The 16-bit reference takes the other branch even in a floating-point case, because its
      // format differs from c.format.
      if (format == c.format && floating) {
        // Full scale is 1.0: the 16-bit sample s is s / 32768, as libsndfile reads it from 16-bit data.
        std::vector<double> values(samples.begin(), samples.end());
        // Dividing by a power of two is exact for these values, even in 32-bit float: 16384
        // becomes 0.5 and -32768 becomes -1.0.
        for (double& v : values) v /= 32768.0;
        WriteDoubles(config.waveFile, c.rate, values, format);
      } else {
        WriteShorts(config.waveFile, c.rate, 1, samples, format);
      }
      FeatureExtractor fx;
      EXPECT_EQ(fx.Configure(config), 1);
      EXPECT_EQ(fx.Extract(), 1);
      return ParseRows(ReadText(config.featureFile));
    };
    const auto expected = features("sixteen.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto actual = features("other.wav", c.format);
    ASSERT_EQ(actual.size(), expected.size());
    // Makes sure there is enough to compare and that the division below is not by zero.
    ASSERT_GT(actual.size(), 100u);
    double difference = 0.0;
    std::size_t values = 0;
    for (std::size_t t = 0; t < actual.size(); ++t) {
      ASSERT_EQ(actual[t].size(), expected[t].size());
      for (std::size_t k = 0; k < actual[t].size(); ++k) difference += std::abs(actual[t][k] - expected[t][k]);
      values += actual[t].size();
    }
    // A tolerance of 0.0 requires every printed value to be equal, since absolute differences
    // cannot cancel out.
    EXPECT_LE(difference / static_cast<double>(values), c.tolerance);
  }
}
// The parameter is the name of a recording in the test data folder.
class FeatureExtractorSpeech : public ::testing::TestWithParam<const char*> {};

TEST_P(FeatureExtractorSpeech, RecordedSpeechBecomesAFeatureFile) {
  ScopedTestHome scratch;
  const std::string name = GetParam();
  FeatureConfig c = PipelineConfig(scratch);
  c.waveFile = scratch.Path(name);
  // Works on a copy because extraction may convert the waveform in place, which would alter the
  // shared test data.
  std::filesystem::copy_file(std::string(VP_TEST_DATA_DIR) + "/frontend/" + name, c.waveFile);

  FeatureExtractor fx;
  ASSERT_EQ(fx.Configure(c), 1);
  ASSERT_EQ(fx.Extract(), 1);
  const auto rows = ParseRows(ReadText(c.featureFile));
  // Uses frameCount as it stands after Extract, so the expected number of rows follows the
  // converted length and not that of the original recording.
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(vp::AnalysisFrameCount(fx.frameCount, 200, 80)));
  EXPECT_GT(rows.size(), 40u);
  double max_energy = -1e9;
  double spread = 0.0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 45u);
    for (double v : row) ASSERT_TRUE(std::isfinite(v));
    max_energy = std::max(max_energy, row[14]);
    // The column mean has been removed, so the average of these squares is the variance of the
    // first cepstrum.
    spread += row[0] * row[0];
  }
  EXPECT_EQ(max_energy, 1.0);
  EXPECT_GT(spread / rows.size(), 1.0);  // speech moves the cepstrum

  // The converted copy is now at the working rate: a second extraction gives
  // the same file.
  const std::string first = ReadText(c.featureFile);
  FeatureExtractor again;
  ASSERT_EQ(again.Configure(c), 1);
  ASSERT_EQ(again.Extract(), 1);
  EXPECT_EQ(ReadText(c.featureFile), first);
}

// Between them the recordings cover several sample rates, stereo input, 24-bit samples and FLAC,
// and each runs as a test of its own.
INSTANTIATE_TEST_SUITE_P(Fixtures, FeatureExtractorSpeech,
                         ::testing::Values("speech_8000.wav", "speech_22050.wav", "speech_44100_stereo.wav",
                                           "speech_16000_24bit.wav", "speech_11025.flac"));

}  // namespace
