#include "vp/model/feature_statistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vp {
namespace {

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

TEST(FeatureStatistics, FrameBufferCarriesOverShortAndEmptyLines) {
  // Frames as the buffer sees them: (1, 2), (3, 2), (3, 2) from the empty
  // line, (5, 4). Sums take only the numbers a line carries: 9, 6; squares
  // take the whole buffer: 1+9+9+25 = 44, 4+4+4+16 = 28; N = 4.
  const auto stats = FromLines({"1 2 99 99", "3", "", "5 4"}, 2);
  ASSERT_TRUE(stats);
  EXPECT_DOUBLE_EQ(stats->mean[0], 9.0 / 4.0);
  EXPECT_DOUBLE_EQ(stats->mean[1], 6.0 / 4.0);
  EXPECT_DOUBLE_EQ(stats->variance[0], 44.0 / 3.0 - (9.0 / 4.0) * (9.0 / 4.0));
  EXPECT_DOUBLE_EQ(stats->variance[1], 28.0 / 3.0 - (6.0 / 4.0) * (6.0 / 4.0));
}

TEST(FeatureStatistics, HundredFramesDivideByNinetyNine) {
  std::vector<std::string> lines;
  double sum = 0.0;
  double squares = 0.0;
  for (int i = 0; i < 100; ++i) {
    lines.push_back(std::to_string(i) + (i % 2 == 0 ? ".000  0.500  " : ".000  1.500  "));
    sum += i;
    squares += static_cast<double>(i) * i;
  }
  const auto stats = FromLines(lines, 2);
  ASSERT_TRUE(stats);
  EXPECT_EQ(stats->mean[0], sum / 100.0);
  EXPECT_EQ(stats->variance[0], squares / 99.0 - (sum / 100.0) * (sum / 100.0));
  // The formula's own bias, kept as is: the plain variance of +-0.5 around 1 is 0.25.
  EXPECT_EQ(stats->variance[1], 125.0 / 99.0 - 1.0);
}

TEST(FeatureStatistics, NoStatisticsThatAreNotFinite) {
  EXPECT_FALSE(FromLines({}, 2));
  EXPECT_FALSE(FromLines({"1 2"}, 2));
  EXPECT_FALSE(FromLines({"1 nan", "2 3"}, 2));
  EXPECT_FALSE(FromLines({"1 inf", "2 3"}, 2));
  EXPECT_FALSE(FromLines({"1 1e300", "2 1e300"}, 2));  // squares overflow
}

TEST(FeatureStatistics, AComponentThatNeverChangesGivesNoStatistics) {
  // Silence and constant levels give such components; the formula would
  // still call a constant x a variance of x^2 / (N - 1).
  EXPECT_FALSE(FromLines({"0 1", "0 2", "0 3"}, 2));
  EXPECT_FALSE(FromLines({"1 5", "2 5", "3 5"}, 2));
  EXPECT_FALSE(FromLines({"1", "2", "3"}, 2)) << "a component no line carries stays 0";
  EXPECT_TRUE(FromLines({"1 5", "2 5", "3 5.000001"}, 2));
}

}  // namespace
}  // namespace vp
