/*
 * Checks how feature files are cut into stretches and how two files are compared by the result.
 * The fixture writes integer columns as a feature file, runs SegmentTrajectories on it and picks
 * out the flags of one coefficient. Small files are compared with flags worked out by hand, larger
 * ones with ReferenceFlags, which computes the same rule in the plainest way. The remaining tests
 * cover number reading, the term for a pair of flag counts, and the similarity with its progress
 * events.
 */
#include "vp/model/trajectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "vp/testing/test_folder.h"

namespace vp {
namespace {

// The segmentation written out literally: a window of positions and values,
// the spread recomputed from scratch before every frame.
std::vector<std::vector<int>> ReferenceFlags(const std::vector<std::vector<int>>& columns, double limit) {
  std::vector<std::vector<int>> flags;
  for (const std::vector<int>& values : columns) {
    std::vector<int> flag(values.size(), 0);
    std::vector<std::size_t> positions;
    std::vector<double> window;
    // The window is tested before frame i joins it, so the frame that triggers the cut becomes the
    // first of the next window. No test follows the last frame, hence the final window never sets
    // a flag.
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The spread divides by the window size minus 1, so it needs at least two values.
      if (window.size() >= 2) {
        double sum = 0.0;
        for (const double v : window) sum += v;
        const double m = sum / static_cast<double>(window.size());
        double squares = 0.0;
        for (const double v : window) squares += (v - m) * (v - m);
        // For the window 0, 0, 3 the mean is 1, the squares add up to 1 + 1 + 4 = 6, and the root
        // of 6 / 2 is 1.73.
        if (std::sqrt(squares / (static_cast<double>(window.size()) - 1.0)) > limit) {
          std::size_t d = 0;
          for (std::size_t j = 1; j < window.size(); ++j) {
            // The strict comparison keeps the earliest of equally close values.
            if (std::fabs(m - window[j]) < std::fabs(m - window[d])) d = j;
          }
          // d counts within the window; positions turns it back into a frame number.
          flag[positions[d]] = 1;
          // Both lists are cleared together, since entry j of one belongs to entry j of the other.
          positions.clear();
          window.clear();
        }
      }
      positions.push_back(i);
      window.push_back(values[i]);
    }
    flags.push_back(flag);
  }
  return flags;
}

class TrajectoryTest : public testing::TestFolder {
 protected:
  // A feature file whose coefficient c takes columns[c][i] in frame i; the
  // coefficients without a column stay 0. Lines look like the front-end's.
  std::string WriteFeatures(const std::string& name, const std::vector<std::vector<int>>& columns,
                            std::size_t frames) {
    std::string text;
    for (std::size_t i = 0; i < frames; ++i) {
      for (int block = 0; block < 3; ++block) {
        for (std::size_t c = 0; c < kTrajectoryCoefficients; ++c) {
          // Only the first of the three blocks carries the columns. Each column needs at least as
          // many values as there are frames.
          const int value = block == 0 && c < columns.size() ? columns[c][i] : 0;
          // The fraction disappears when values are cut toward zero: 3.250 gives 3 and -3.250
          // gives -3, so the segmentation sees the integers of the column.
          text += std::to_string(value) + ".250  ";
        }
        if (block < 2) text += "     ";
      }
      text += "\n";
    }
    return Write(name, text);
  }

  std::vector<int> FlagsOf(const std::string& path, std::size_t c) {
    const auto frames = SegmentTrajectories(path, kTrajectoryCoefficients, kSpreadLimit);
    // A function that returns a value cannot use ASSERT, so the test below guards the access;
    // after a failure the empty list does not match the expected flags.
    EXPECT_TRUE(frames);
    std::vector<int> flags;
    if (frames) {
      for (const FeatureFrame& frame : *frames) flags.push_back(frame.flags[c]);
    }
    return flags;
  }
};

TEST_F(TrajectoryTest, FlagsTheMostTypicalFrameOfAWideningStretch) {
  // {0, 0} has spread 0; {0, 0, 3} has 1.73 > 1.2 when the fourth frame comes:
  // position 0 is as close to the mean 1 as position 1 and comes first.
  EXPECT_EQ(FlagsOf(WriteFeatures("four.mfc", {{0, 0, 3, 3}}, 4), 0), (std::vector<int>{1, 0, 0, 0}));
  // The window 0, 0, 3 is wide enough, but no fourth frame comes to trigger the test, so nothing
  // is flagged.
  EXPECT_EQ(FlagsOf(WriteFeatures("three.mfc", {{0, 0, 3}}, 3), 0), (std::vector<int>{0, 0, 0}));
  // Coefficient 1 has no column and stays constant; the cut in coefficient 0 must not touch it.
  EXPECT_EQ(FlagsOf(WriteFeatures("four.mfc", {{0, 0, 3, 3}}, 4), 1), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(TrajectoryTest, ValuesAreTruncatedTowardZero) {
  // Colons and spaces both separate numbers, in runs too, so this text holds five values. The loop
  // adds ten more to make fifteen, and the two 99s behind them must be ignored.
  std::string line = "-2.9:0.9  -0.9 2.999::1e3";
  for (int c = 5; c < kTrajectoryCoefficients; ++c) line += " -7.5";
  line += "  99 99\r\n";
  const auto frames = SegmentTrajectories(Write("t.mfc", line + line), kTrajectoryCoefficients, kSpreadLimit);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 2u);
  const std::vector<std::int32_t> expected = {-2, 0, 0, 2, 1000, -7, -7, -7, -7, -7, -7, -7, -7, -7, -7};
  EXPECT_EQ((*frames)[0].values, expected);
  // With only two frames, the single test sees a window of one value, so no flag can be set.
  EXPECT_EQ((*frames)[0].flags, std::vector<std::uint8_t>(kTrajectoryCoefficients, 0));
}

TEST_F(TrajectoryTest, RefusesLinesItCannotRead) {
  const std::string fourteen = "1 1 1 1 1 1 1 1 1 1 1 1 1 1\n";
  // Completes one number in front to a line of fifteen, so that only that first number can be the
  // reason for a refusal.
  const std::string fifteen_tail = " 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n";
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"fourteen numbers", fourteen},
      {"empty line", fourteen + " 1\n\n"},
      {"not a number becomes 0 but nan is refused", "nan" + fifteen_tail},
      {"beyond int32", "2147483648" + fifteen_tail},
      {"below int32", "-3e9" + fifteen_tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(SegmentTrajectories(Write("bad.mfc", c.content), kTrajectoryCoefficients, kSpreadLimit));
  }
  EXPECT_FALSE(SegmentTrajectories(Path("missing.mfc"), kTrajectoryCoefficients, kSpreadLimit));
  // The fraction is dropped before the range is judged: 2147483647.9 still fits as INT32_MAX,
  // while 2147483648 in the table above is refused.
  const auto edge = SegmentTrajectories(Write("edge.mfc", "-2147483648.9 2147483647.9" + std::string(
                                                              " 0 0 0 0 0 0 0 0 0 0 0 0 0\n")),
                                        kTrajectoryCoefficients, kSpreadLimit);
  ASSERT_TRUE(edge);
  EXPECT_EQ((*edge)[0].values[0], INT32_MIN);
  EXPECT_EQ((*edge)[0].values[1], INT32_MAX);
}

TEST_F(TrajectoryTest, QuickSpreadTestAgreesWithTheLiteralFormula) {
  // The first 25 values have a variance of exactly 1.44 = 1.2^2; the literal
  // floating-point formula gives 1.2000000000000002 and closes the window.
  std::vector<std::vector<int>> columns = {
      {2, 3, 4, 4, 2, 2, 4, 4, 3, 4, 1, 2, 3, 3, 4, 1, 3, 2, 4, 3, 2, 4, 4, 1, 0, 0, 0}};
  // The column has 27 values because the window of the first 25 is only tested when the next frame
  // arrives.
  const std::size_t boundary_frames = columns[0].size();
  const std::string boundary = WriteFeatures("boundary.mfc", columns, boundary_frames);
  const auto expected = ReferenceFlags(columns, kSpreadLimit);
  EXPECT_EQ(expected[0][1], 1);  // the literal formula flags the first 3 (closest to the mean 2.76)
  EXPECT_EQ(FlagsOf(boundary, 0), expected[0]);

  std::mt19937 random(5);
  constexpr std::size_t kFrames = 3000;
  columns.assign(kTrajectoryCoefficients, std::vector<int>(kFrames));
  // c % 5 bounds the step, so coefficients 0, 5 and 10 stay constant and the others move by at
  // most 1 to 4 per frame.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Random walks of growing step size, with long flat stretches.
    std::uniform_int_distribution<int> step(-static_cast<int>(c % 5), static_cast<int>(c % 5));
    int value = 0;
    for (std::size_t i = 0; i < kFrames; ++i) {
      // The value moves during the first 250 frames of every 500 and then holds, which gives
      // windows that stay open for long.
      if (i % 500 < 250) value += step(random);
      columns[c][i] = value;
    }
  }
  const std::string walk = WriteFeatures("walk.mfc", columns, kFrames);
  const auto reference = ReferenceFlags(columns, kSpreadLimit);
  // A separate trace for each coefficient shows which step size disagrees.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(FlagsOf(walk, c), reference[c]);
  }
}

TEST(TrajectoryTerm, IntegerArithmetic) {
  // The terms agree with 100 - 150 * |count1 - count2| / (count1 + count2), held at 0 from below.
  // Counts 7 and 3 give 100 - 600 / 10 = 40, and 6 and 1 would go below 0. Two zero counts would
  // divide by zero and are expected to be full agreement.
  const struct {
    std::int32_t count1, count2, term;
  } cases[] = {{4, 2, 50}, {3, 2, 70}, {1, 0, 0}, {0, 1, 0}, {5, 5, 100}, {0, 0, 100}, {2, 1, 50}, {7, 3, 40},
                 {4, 1, 10}, {5, 1, 0}, {6, 1, 0}, {0, 9, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.count1) + "/" + std::to_string(c.count2));
    EXPECT_EQ(TrajectoryTerm(c.count1, c.count2), c.term);
  }
}

TEST_F(TrajectoryTest, SimilarityOfTwoFilesWithProgress) {
  // The same four values as in the first test, which set exactly one flag, at frame 0.
  const std::string one_change = WriteFeatures("one.mfc", {{0, 0, 3, 3}}, 4);  // one flag in coefficient 0
  const std::string flat = WriteFeatures("flat.mfc", {}, 4);                   // no flags at all
  std::vector<long> events;
  const auto progress = [&events](long value) { events.push_back(value); };

  EXPECT_EQ(TrajectorySimilarity(one_change, one_change, progress), std::optional<double>(100.0));
  // The events 60 and 80 come once each per call. In the next comparison fourteen coefficients
  // without flags give 100 each and coefficient 0 gives 0, so the mean is 1400 / 15, about 93.3.
  EXPECT_EQ(events, (std::vector<long>{60, 80}));
  // Counts 1 and 0: the term is 0, not the formula's -50.
  EXPECT_EQ(TrajectorySimilarity(one_change, flat, progress), std::optional<double>(14 * 100.0 / 15));
  // An empty callback is allowed and must not be called.
  EXPECT_EQ(TrajectorySimilarity(flat, flat, nullptr), std::optional<double>(100.0));

  // The calls above added their events to the same list, so it is emptied before the failures are
  // checked.
  events.clear();
  EXPECT_FALSE(TrajectorySimilarity(Path("missing.mfc"), flat, progress));
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(TrajectorySimilarity(flat, Path("missing.mfc"), progress));
  // The first file was finished before the missing second one was found, so its event stays and 80
  // never comes.
  EXPECT_EQ(events, std::vector<long>{60});
}

}  // namespace
}  // namespace vp
