/*
 * Feeds text lines through the accumulator and compares the finished mean and variance with
 * hand-computed values. The cases cover the unusual variance formula, the frame buffer that
 * persists between lines, and inputs that must give no result.
 */
#include "feature_statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vp {
namespace {

// One sums object serves all lines in order, since a short line depends on the values left by the
// line before it.
std::optional<GaussianStatistics> FromLines(const std::vector<std::string>& lines, std::size_t dimension) {
  FeatureSums sums(dimension);
  for (const std::string& line : lines) AccumulateLine(line, sums);
  return FinishStatistics(sums);
}

TEST(FeatureStatistics, TwoFramesGiveMeanTwoVarianceSix) {
  // mean = (1 + 3) / 2 = 2; variance = (1 + 9) / (2 - 1) - 2 * 2 = 6
  const auto stats = FromLines({"1.000  1.000  1.000  ", "3.000  3.000       3.000  "}, 3);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->mean, (std::vector<double>{2, 2, 2}));
  EXPECT_EQ(stats->variance, (std::vector<double>{6, 6, 6}));
}

// The second mean is 2/3, not 2: carried-over values enter the squares but not the sum, which gets
// only numbers a line really holds. The two 99s lie beyond the dimension and are ignored.
TEST(FeatureStatistics, FrameBufferCarriesOverShortAndEmptyLines) {
  // Frames as the buffer sees them: (1, 2), (3, 2), (3, 2) from the empty line.
  // sums 4, 2; squares 1+9+9 = 19, 4+4+4 = 12; N = 3.
  const auto stats = FromLines({"1 2 99 99", "3", ""}, 2);
  ASSERT_TRUE(stats);
  EXPECT_DOUBLE_EQ(stats->mean[0], 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(stats->mean[1], 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(stats->variance[0], 19.0 / 2.0 - (4.0 / 3.0) * (4.0 / 3.0));
  EXPECT_DOUBLE_EQ(stats->variance[1], 12.0 / 2.0 - (2.0 / 3.0) * (2.0 / 3.0));
}

TEST(FeatureStatistics, HundredFramesDivideByNinetyNine) {
  std::vector<std::string> lines;
  double sum = 0.0;
  double squares = 0.0;
  for (int i = 0; i < 100; ++i) {
    lines.push_back(std::to_string(i) + ".000  0.500  ");
    sum += i;
    squares += static_cast<double>(i) * i;
  }
  const auto stats = FromLines(lines, 2);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->mean[0], sum / 100.0);
  EXPECT_EQ(stats->variance[0], squares / 99.0 - (sum / 100.0) * (sum / 100.0));
  EXPECT_EQ(stats->variance[1], 25.0 / 99.0 - 0.25);  // the formula's own bias, kept as is
}

// In turn: no frame, one frame where two are needed, then a NaN, an infinity and an overflow, each
// in one component only. A single bad component withholds the whole result.
TEST(FeatureStatistics, NoStatisticsThatAreNotFinite) {
  EXPECT_FALSE(FromLines({}, 2));
  EXPECT_FALSE(FromLines({"1 2"}, 2));
  EXPECT_FALSE(FromLines({"1 nan", "2 3"}, 2));
  EXPECT_FALSE(FromLines({"1 inf", "2 3"}, 2));
  EXPECT_FALSE(FromLines({"1 1e300", "2 1e300"}, 2));  // squares overflow
}

}  // namespace
}  // namespace vp
