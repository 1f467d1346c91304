// Reading a feature file's statistics, pooling them, and their precision.
#include <cmath>
#include <limits>

#include "sphericity_fixtures.h"
#include "vp/testing/scoped_test_home.h"

namespace vp::sphericity {
namespace {

using testing::AsWritten;
using testing::Concatenated;
using testing::CovarianceOf;
using testing::FeatureText;
using testing::RandomRows;
using testing::Rows;
using testing::TwoPassCovariance;
using testing::WriteText;

// Largest difference between a and b relative to the largest entry of b.
double RelativeDifference(const testing::Square& a, const testing::Square& b) {
  // b is the reference and needs a nonzero entry: with b all zero the quotient is infinite or NaN,
  // and the EXPECT_LT of the callers then fails even when a equals b.
  return (a - b).cwiseAbs().maxCoeff() / b.cwiseAbs().maxCoeff();
}

class FeatureStatisticsTest : public ::testing::Test {
 protected:
  // A failed assertion in WriteText ends only that helper, so the path comes back even when
  // writing failed and the test runs on. A name used again within a test replaces the earlier
  // file, since WriteText truncates.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = home_.Path(name);
    WriteText(path, text);
    return path;
  }
  vp::testing::ScopedTestHome home_;
};

TEST_F(FeatureStatisticsTest, SumsDescribeTheRowsOfTheFileWhateverTheLineEnds) {
  // The expected sums must come from the rounded values. The file holds three decimals, so sums
  // over the raw random rows would miss the tolerances below.
  const Rows rows = AsWritten(RandomRows(7, 300));
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"\\n", FeatureText(rows)},
      {"\\r\\n", FeatureText(rows, "\r\n")},
      {"no line end after the last line", FeatureText(rows).substr(0, FeatureText(rows).size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const auto stats = ReadFeatureStatistics(Write("a.mfc", c.text), &why);
    ASSERT_TRUE(stats) << why;
    EXPECT_EQ(stats->frames(), 300);
    for (int b = 0; b < kBlockCount; ++b) {
      EXPECT_EQ(stats->blocks[b].frames, 300);
      for (int i = 0; i < kBlockWidth; ++i) {
        double sum = 0;
        for (const auto& row : rows) sum += row[b * kBlockWidth + i];
        // The 1 added to |sum| keeps an absolute tolerance of 1e-9 when a component's sum is close
        // to zero.
        EXPECT_NEAR(stats->blocks[b].sum[i], sum, 1e-9 * (1 + std::abs(sum)));
      }
      EXPECT_LT(RelativeDifference(CovarianceOf(stats->blocks[b]), TwoPassCovariance(rows, b)), 1e-12);
    }
  }
}

TEST_F(FeatureStatisticsTest, StatisticsOfTwoFilesAddedAreThoseOfTheFilesConcatenated) {
  const Rows first = AsWritten(RandomRows(1, 200));
  const Rows second = AsWritten(RandomRows(2, 350, 30.0, 3.0));  // other means and spreads
  std::string why;
  auto pooled = ReadFeatureStatistics(Write("first.mfc", FeatureText(first)), &why);
  const auto other = ReadFeatureStatistics(Write("second.mfc", FeatureText(second)), &why);
  const auto whole = ReadFeatureStatistics(Write("whole.mfc", FeatureText(Concatenated(first, second))), &why);
  // Both operands of the addition below are dereferenced, so all three readings must have
  // succeeded first.
  ASSERT_TRUE(pooled && other && whole) << why;
  *pooled += *other;
  for (int b = 0; b < kBlockCount; ++b) {
    const BlockStatistics& p = pooled->blocks[b];
    const BlockStatistics& w = whole->blocks[b];
    // 200 + 350 frames.
    EXPECT_EQ(p.frames, 550);
    EXPECT_EQ(p.frames, w.frames);
    for (int i = 0; i < kBlockWidth; ++i) EXPECT_NEAR(p.sum[i], w.sum[i], 1e-10 * (1 + std::abs(w.sum[i])));
    for (std::size_t i = 0; i < p.sum_outer.size(); ++i) {
      EXPECT_NEAR(p.sum_outer[i], w.sum_outer[i], 1e-12 * (1 + std::abs(w.sum_outer[i])));
    }
    // The covariance is a small difference of larger terms, Σxxᵀ/n less μμᵀ, which magnifies the
    // rounding of the sums; hence a wider tolerance than the one for sum_outer.
    EXPECT_LT(RelativeDifference(CovarianceOf(p), CovarianceOf(w)), 1e-10);
  }
}

// Feature values near 100 with a spread of 0.01 over 10^5 frames: squares of
// 10^4 summed 10^5 times, against variances of 10^-4. A one-pass sum of raw
// squares in double loses about 7e-6 of a variance here (measured); the sums
// gathered about the first row lose only the rounding of the stored sums,
// about 2^-52 * 10^4 / 10^-4 = 2e-8.
TEST(StatisticsOfRowsTest, ALargeMeanCostsNoPrecisionOfTheCovariance) {
  const int count = 100000;
  // Each component adds kBlockWidth independent terms of standard deviation s, which makes
  // sqrt(kBlockWidth) * s in all. Dividing by that root brings the typical spread to 0.01.
  Rows rows = RandomRows(11, count, /*mean_size=*/1.0, /*spread=*/0.01 / std::sqrt(kBlockWidth));
  for (auto& row : rows) {
    for (double& value : row) value += 100.0;
  }
  std::vector<double> flat;
  flat.reserve(rows.size() * kRowWidth);
  // StatisticsOfRows takes the frames end to end, kRowWidth values each. They skip the feature
  // file, whose three decimals would be coarse against a spread of 0.01.
  for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
  const RecordingStatistics stats = StatisticsOfRows(flat);
  ASSERT_EQ(stats.frames(), count);
  for (int b = 0; b < kBlockCount; ++b) {
    SCOPED_TRACE(b);
    const testing::Square reference = TwoPassCovariance(rows, b);
    const testing::Square computed = CovarianceOf(stats.blocks[b]);
    for (int i = 0; i < kBlockWidth; ++i) {
      // The bound of 3e-7 sits between the two errors worked out above: 2e-8 passes, while the
      // 7e-6 of raw squares would fail. Only variances are compared, as a covariance off the
      // diagonal can be near zero, where a relative bound means little.
      EXPECT_NEAR(computed(i, i), reference(i, i), 3e-7 * reference(i, i)) << "component " << i;
    }
  }
}

TEST_F(FeatureStatisticsTest, AnEmptyFileHasNoFrames) {
  std::string why;
  const auto stats = ReadFeatureStatistics(Write("empty.mfc", ""), &why);
  // No rows is a valid result, not a refusal: the optional is engaged and counts zero frames.
  ASSERT_TRUE(stats) << why;
  EXPECT_EQ(stats->frames(), 0);
}

TEST_F(FeatureStatisticsTest, AFileThatIsNotAFeatureFileIsRefused) {
  const std::string good = FeatureText(AsWritten(RandomRows(3, 20)));
  // The first row without its line end. It still closes with the two spaces written after every
  // value, so the search for the 44-value case starts at size - 3, the last digit, and finds the
  // gap before the last value. Cutting there drops exactly one value.
  const std::string line = good.substr(0, good.find('\n'));
  struct Case {
    const char* name;
    std::string text;
    // The words nan and inf are read as numbers and refused as not finite, whereas 1e400 overflows
    // a double and counts as malformed. Cases that begin with good put the bad line after 20 valid
    // rows, which must not rescue the file.
    Refusal reason;
  } cases[] = {
      {"44 values", line.substr(0, line.rfind("  ", line.size() - 3)) + "\n", Refusal::kMalformed},
      {"46 values", line + " 1.000\n", Refusal::kMalformed},
      {"a word", good + "hello\n", Refusal::kMalformed},
      {"a number with a tail", "1.5x" + line.substr(line.find(' ')) + "\n", Refusal::kMalformed},
      {"a tab between values", line.substr(0, line.find(' ')) + "\t" + line.substr(line.find(' ')) + "\n",
       Refusal::kMalformed},
      {"an empty line between rows", line + "\n\n" + line + "\n", Refusal::kMalformed},
      {"a value that is not a number", "nan" + line.substr(line.find(' ')) + "\n", Refusal::kNotFinite},
      {"an infinite value", good + "-inf" + line.substr(line.find(' ')) + "\n", Refusal::kNotFinite},
      {"a value beyond a double", "1e400" + line.substr(line.find(' ')) + "\n", Refusal::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    Refusal reason{};
    EXPECT_FALSE(ReadFeatureStatistics(Write("bad.mfc", c.text), &why, &reason));
    EXPECT_EQ(reason, c.reason);
    EXPECT_NE(why.find("bad.mfc, line"), std::string::npos) << why;
  }
}

TEST_F(FeatureStatisticsTest, AMissingFileOrAFolderIsUnreadable) {
  // On Linux a folder can be opened for reading and fails only at the first read, so it takes
  // another path to the refusal than a missing file.
  std::filesystem::create_directory(home_.root() / "folder.mfc");
  for (const char* name : {"missing.mfc", "folder.mfc"}) {
    SCOPED_TRACE(name);
    std::string why;
    Refusal reason{};
    EXPECT_FALSE(ReadFeatureStatistics(home_.Path(name), &why, &reason));
    EXPECT_EQ(reason, Refusal::kUnreadable);
    EXPECT_NE(why.find(name), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace vp::sphericity

namespace vp::sphericity {
namespace {

// The speech statistics gather exactly the rows whose energy term lies within
// the range of the loudest frame's 1, as the engine writes it.
TEST_F(FeatureStatisticsTest, SpeechStatisticsKeepTheFramesWithinTheRangeOfTheLoudest) {
  Rows rows = AsWritten(RandomRows(9, 400, 0.0));
  // A range of r dB reaches r * ln(10) / 10 below the loudest frame's 1. For 10 dB the floor is 1
  // - 2.3026 = -1.3026, so -1.302 stays and -1.303 goes. The pair -5.907 and -5.908 straddles the
  // floor of kSpeechRangeDb in the same way.
  const double energies[] = {1.0, 0.0, -1.302, -1.303, -5.907, -5.908, -10.5};
  // The energies are set after the rounding but have at most three decimals, so the file holds
  // them exactly. Over 400 rows 1.0 occurs 58 times and the others 57 times each; the 10 dB case
  // thus keeps 58 + 57 + 57 = 172 frames.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i][kEnergyColumn] = energies[i % std::size(energies)];
  const std::string path = Write("speech.mfc", FeatureText(rows));
  const struct {
    double range_db;
    double floor;  // the lowest energy term kept
  } cases[] = {{10, -1.302}, {kSpeechRangeDb, -5.907}, {50, -10.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range_db);
    std::vector<double> kept;
    for (const auto& row : rows) {
      if (row[kEnergyColumn] >= c.floor) kept.insert(kept.end(), row.begin(), row.end());
    }
    // The rows are chosen here by the tabulated floor and summed without a file, so the reader's
    // own selection is checked against an independent one.
    const RecordingStatistics expected = StatisticsOfRows(kept);
    std::string why;
    const auto speech = ReadSpeechFeatureStatistics(path, &why, nullptr, c.range_db);
    ASSERT_TRUE(speech) << why;
    ASSERT_EQ(speech->frames(), expected.frames());
    for (int b = 0; b < kBlockCount; ++b) {
      EXPECT_LT(RelativeDifference(CovarianceOf(speech->blocks[b]), CovarianceOf(expected.blocks[b])), 1e-12);
    }
    // One reading gives both: exactly what the two separate readings give.
    const auto whole = ReadFeatureStatistics(path, &why);
    const auto both = ReadFeatureAndSpeechStatistics(path, &why, nullptr, c.range_db);
    ASSERT_TRUE(whole && both) << why;
    ASSERT_EQ(both->speech.frames(), speech->frames());
    ASSERT_EQ(both->all.frames(), whole->frames());
    for (int b = 0; b < kBlockCount; ++b) {
      // Equality without a tolerance: a joint reading that summed in another order could differ in
      // the last bits and fail here.
      EXPECT_EQ(CovarianceOf(both->speech.blocks[b]), CovarianceOf(speech->blocks[b]));
      EXPECT_EQ(CovarianceOf(both->all.blocks[b]), CovarianceOf(whole->blocks[b]));
    }
  }
  std::string why;
  EXPECT_FALSE(ReadSpeechFeatureStatistics(Write("bad.mfc", "1 2 3\n"), &why));
  EXPECT_NE(why.find("not 45 values"), std::string::npos) << why;
  Refusal reason{};
  // This line is both too short and not finite, so the test asks only that the message name the
  // file and the line.
  EXPECT_FALSE(ReadFeatureAndSpeechStatistics(Write("bad2.mfc", "1 2 nan\n"), &why, &reason));
  EXPECT_NE(why.find("bad2.mfc, line 1"), std::string::npos) << why;
}

}  // namespace
}  // namespace vp::sphericity
