// The calibration file: what it holds reads back exactly, malformed files are
// refused with their line, and the shipped file reads.

#include <gtest/gtest.h>

#include "vp/calibration/calibrated_score.h"

namespace vp::calibration {
namespace {

// Doubles are compared with EXPECT_EQ rather than a tolerance, so the text must carry enough
// digits to restore each one bit for bit.
TEST(CalibrationFile, ReadsBackWhatItWrote) {
  Calibration calibration{-0.7937156516862749, -13.481506789833816, {}};
  CohortEntry entry{"speaker1", {}};
  // value runs on through every block and is never reset, so a number read into the wrong place
  // shows up as a mismatch. The first two sums are 0.1 * -1.37 = -0.137 and then 0.18769, which
  // covers both signs.
  double value = 0.1;
  for (sphericity::BlockStatistics& block : entry.statistics.blocks) {
    block.frames = 1234;
    for (double& sum : block.sum) sum = (value *= -1.37);
    for (int i = 0; i < sphericity::kBlockWidth; ++i) {
      for (int j = 0; j <= i; ++j) {
        value = value * 1.01 + 1.0 / 3;
        // Both halves get the same value because a sum of outer products is symmetric.
        block.sum_outer[i * sphericity::kBlockWidth + j] = value;
        block.sum_outer[j * sphericity::kBlockWidth + i] = value;
      }
    }
  }
  // Two entries of one name must both survive. The checks below look at the second, so they also
  // show that reading goes on correctly after the first.
  calibration.cohort = {entry, entry};
  std::string why;
  const std::optional<Calibration> read = ParseCalibration(CalibrationText(calibration), &why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->offset, calibration.offset);
  EXPECT_EQ(read->slope, calibration.slope);
  ASSERT_EQ(read->cohort.size(), 2u);
  EXPECT_EQ(read->cohort[1].name, "speaker1");
  for (int b = 0; b < sphericity::kBlockCount; ++b) {
    const auto& got = read->cohort[1].statistics.blocks[b];
    const auto& want = entry.statistics.blocks[b];
    EXPECT_EQ(got.frames, want.frames);
    EXPECT_EQ(got.sum, want.sum);
    EXPECT_EQ(got.sum_outer, want.sum_outer);
  }
}

TEST(CalibrationFile, WordsAreSplitAtRunsOfSpacesAndTabs) {
  std::string why;
  // Covers leading and trailing blanks, mixed tabs and spaces, a CRLF line end, an indented
  // comment and an empty line.
  const std::optional<Calibration> read =
      ParseCalibration("\t vocaproof-calibration  1 \r\n  # a comment\n\noffset\t-1.5\t\nslope \t -2 \n", &why);
  ASSERT_TRUE(read) << why;
  EXPECT_EQ(read->offset, -1.5);
  EXPECT_EQ(read->slope, -2.0);
  // Cohort lines are optional: offset and slope alone make a valid file.
  EXPECT_TRUE(read->cohort.empty());
}

TEST(CalibrationFile, RefusesMalformedFilesNamingTheLine) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "line 0: the file ends before the offset and the slope are given"},
      {"offset 1\n", "line 1: not a calibration file (\"vocaproof-calibration 1\" expected)"},
      {"vocaproof-calibration 2\n", "line 1: not a calibration file (\"vocaproof-calibration 1\" expected)"},
      {"# c\nvocaproof-calibration 1\noffset x\n", "line 3: offset needs one finite number"},
      {"vocaproof-calibration 1\nslope inf\n", "line 2: slope needs one finite number"},
      {"vocaproof-calibration 1\noffset 1\nslope -2\ncohort a 1 2\n",
       "line 4: a cohort line holds a name and 408 finite numbers"},
      {"vocaproof-calibration 1\nscale 1\n", "line 2: unknown item \"scale\""},
      {"vocaproof-calibration 1\noffset 1\n", "line 2: the file ends before the offset and the slope are given"},
      {"vocaproof-calibration 1\noffset 1\nslope 0\n", "the slope must be negative (a nearer voice must score higher)"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(ParseCalibration(c.text, &why)) << c.text;
    EXPECT_EQ(why, c.why) << c.text;
  }
}

TEST(CalibrationFile, TheShippedCalibrationReads) {
  std::string why;
  const std::optional<Calibration> shipped = ReadCalibration(VP_DEFAULT_CALIBRATION, &why);
  ASSERT_TRUE(shipped) << why;
  // The cohort needs an entry because a score is refused when neither the store nor the
  // calibration supplies one.
  EXPECT_LT(shipped->slope, 0);
  EXPECT_GE(shipped->cohort.size(), 1u);
  EXPECT_FALSE(ReadCalibration("/nonexistent/calibration.text", &why));
  EXPECT_NE(why.find("/nonexistent/calibration.text"), std::string::npos);
}

}  // namespace
}  // namespace vp::calibration
