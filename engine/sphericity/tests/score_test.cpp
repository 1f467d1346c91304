// The score against a second formulation, its identities, and the refusals.

#include <cmath>
#include <limits>

#include "sphericity_fixtures.h"
#include "vp/frontend/FeatureExtractor.h"
#include "vp/testing/scoped_test_home.h"

namespace vp::sphericity {
namespace {

using testing::AsWritten;
using testing::Concatenated;
using testing::EigenvalueScore;
using testing::FeatureText;
using testing::ParseRows;
using testing::RandomRows;
using testing::ReadText;
using testing::Rows;

// Goes past the text form, so values keep full double precision unless the caller has already put
// the rows through AsWritten. No rows give statistics of zero frames; refusing them is left to
// Score.
RecordingStatistics Statistics(const Rows& rows) {
  std::vector<double> flat;
  for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
  return StatisticsOfRows(flat);
}

// The rows must be the ones the statistics were gathered from: Score sees only the sums, while the
// reference goes back to the rows for two-pass covariances and their eigenvalues, so the two share
// no arithmetic on the covariances.
void ExpectScoreMatchesEigenvalues(const RecordingStatistics& enrolment, const RecordingStatistics& test,
                                   const Rows& enrolment_rows, const Rows& test_rows) {
  std::string why;
  const auto score = Score(enrolment, test, &why);
  ASSERT_TRUE(score) << why;
  const auto reference = EigenvalueScore(enrolment_rows, test_rows);
  for (int b = 0; b < kBlockCount; ++b) {
    EXPECT_NEAR(score->ahs[b], reference.ahs[b], 1e-9 * (1 + reference.ahs[b])) << "block " << b;
  }
  // The expectation depends on the two frame counts alone, not on the covariances, so it is held
  // to a few units of double rounding.
  EXPECT_NEAR(score->expectation, reference.expectation, 1e-15);
  EXPECT_NEAR(score->score, reference.score, 1e-9 * (1 + reference.score));
  EXPECT_EQ(score->enrolment_frames, static_cast<double>(enrolment_rows.size()));
  EXPECT_EQ(score->test_frames, static_cast<double>(test_rows.size()));
}

class SyntheticScoreTest : public ::testing::Test {
 protected:
  RecordingStatistics ReadBack(const std::string& name, const Rows& rows) {
    const std::string path = home_.Path(name);
    testing::WriteText(path, FeatureText(rows));
    std::string why;
    auto stats = ReadFeatureStatistics(path, &why);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failed
    // read the caller goes on with an empty RecordingStatistics.
    EXPECT_TRUE(stats) << why;
    return stats.value_or(RecordingStatistics{});
  }
  vp::testing::ScopedTestHome home_;
};

TEST_F(SyntheticScoreTest, ScoreOfFeatureFilesMatchesTheEigenvaluesOfTheCovariancePair) {
  struct Case {
    const char* name;
    Rows enrolment;
    Rows test;
  } cases[] = {
      // Few frames: the small-sample term is taken at its least observation count.
      {"near covariances, 40 and 30 frames", AsWritten(RandomRows(5, 40)), AsWritten(RandomRows(5, 30))},
      {"different covariances, 1000 and 600 frames", AsWritten(RandomRows(5, 1000)),
       AsWritten(RandomRows(6, 600, 20.0, 2.0))},
      {"three recordings pooled against a fourth",
       Concatenated(Concatenated(AsWritten(RandomRows(8, 300)), AsWritten(RandomRows(9, 250))),
                    AsWritten(RandomRows(10, 400))),
       AsWritten(RandomRows(8, 500))},
  };
  // RandomRows draws means and mixing before any row, so one seed with two counts gives the same
  // distribution and the shorter set is the start of the longer. The 30 test rows of the first
  // case are thus the first 30 of its enrolment; seed 6 in the second case brings other
  // covariances.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectScoreMatchesEigenvalues(ReadBack("e.mfc", c.enrolment), ReadBack("t.mfc", c.test), c.enrolment, c.test);
  }
}

TEST(ScoreTest, EqualCovariancesGiveZeroSphericityAndTheFullScore) {
  const Rows rows = RandomRows(21, 500);
  Rows shifted = rows;
  Rows scaled = rows;
  for (auto& row : shifted) for (double& v : row) v += 7.5;
  // Tripled values make the test covariance 9 times the enrolment's. The two traces are then 15 /
  // 9 and 15 * 9, their product is 225 again, and log(225 / 225) = 0.
  for (auto& row : scaled) for (double& v : row) v *= 3.0;
  struct Case {
    const char* name;
    Rows test;
  } cases[] = {
      {"the same rows", rows},
      {"the rows moved by a constant (the mean does not count)", shifted},
      {"the rows scaled (the measure ignores a common scale)", scaled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const auto score = Score(Statistics(rows), Statistics(c.test), &why);
    ASSERT_TRUE(score) << why;
    for (double ahs : score->ahs) EXPECT_NEAR(ahs, 0.0, 1e-12);
    // AHS below its expectation would give more than 100: clamped.
    EXPECT_GT(score->expectation, 0.0);
    // Exact equality holds because of the clamp: with 500 frames m = 200 on both sides, and 100 *
    // (200 / 184)² is about 118 before it is cut to 100.
    EXPECT_EQ(score->score, 100.0);
  }
}

TEST(ScoreTest, SwappingEnrolmentAndTestGivesTheSameScore) {
  const RecordingStatistics a = Statistics(RandomRows(31, 900));
  const RecordingStatistics b = Statistics(RandomRows(32, 120));
  std::string why;
  const auto forward = Score(a, b, &why);
  const auto backward = Score(b, a, &why);
  ASSERT_TRUE(forward && backward) << why;
  // Strictly between the limits, so that the comparison below is not met merely by both scores
  // being clamped to the same end.
  EXPECT_GT(forward->score, 0.0);
  EXPECT_LT(forward->score, 100.0);
  EXPECT_NEAR(forward->score, backward->score, 1e-12 * forward->score);
  // Swapping only exchanges the two terms of a sum, and floating-point addition gives the same
  // bits in either order.
  EXPECT_EQ(forward->expectation, backward->expectation);
  for (int k = 0; k < kBlockCount; ++k) EXPECT_NEAR(forward->ahs[k], backward->ahs[k], 1e-12);
}

TEST(ScoreTest, TheSmallSampleTermCountsFramesOverTwoAndAHalfAndAtLeast32) {
  struct Case {
    int enrolment_frames;
    int test_frames;
    double expectation;
  } cases[] = {
      {20, 40, 2 * std::log(2.0)},                         // m = 8 and 16, both raised to 32
      {80, 80, 2 * std::log(2.0)},                         // m = 32 exactly
      {1000, 250, std::log(400.0 / 384) + std::log(100.0 / 84)},
  };
  // Each side adds log(m / (m - 16)) with m = frames / 2.5, at least 32. For 1000 frames m = 400
  // and the term is log(400 / 384); for 20 frames m = 8 is raised to 32, giving log(2). Without
  // the floor, 40 frames would give m = 16 and a division by zero.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.enrolment_frames << " and " << c.test_frames << " frames");
    std::string why;
    const auto score = Score(Statistics(RandomRows(41, c.enrolment_frames)), Statistics(RandomRows(41, c.test_frames)),
                             &why);
    ASSERT_TRUE(score) << why;
    EXPECT_NEAR(score->expectation, c.expectation, 1e-15);
    double mean_ahs = 0;
    for (double ahs : score->ahs) mean_ahs += ahs / kBlockCount;
    EXPECT_NEAR(score->score, std::min(100.0, 100.0 * std::exp(c.expectation - mean_ahs)), 1e-9);
  }
}

TEST(ScoreTest, VeryDifferentCovariancesScoreNearZeroButNotBelow) {
  // The spreads put the variances about 10^8 apart, but the measure ignores a common scale. What
  // drives the score down is the different mixing that seeds 51 and 52 draw.
  const RecordingStatistics a = Statistics(RandomRows(51, 2000, 10.0, 0.01));
  const RecordingStatistics b = Statistics(RandomRows(52, 2000, 10.0, 100.0));
  std::string why;
  const auto score = Score(a, b, &why);
  ASSERT_TRUE(score) << why;
  EXPECT_GE(score->score, 0.0);
  EXPECT_LT(score->score, 1.0);
}

// One side spoilt in the way named; the other side random speech-like rows.
struct Refused {
  const char* name;
  Rows rows;
  Refusal reason;
  const char* mention;  // in the message
};

std::vector<Refused> RefusedSides() {
  const Rows random = AsWritten(RandomRows(61, 200));
  Rows constant(200, random.front());
  Rows silence(200, testing::Row{});
  Rows constant_delta = random;
  // Index kBlockWidth + 4 is the fifth value of the second block; the message counts from 1 and
  // calls it component 5 of the delta block.
  for (auto& row : constant_delta) row[kBlockWidth + 4] = 0.25;
  Rows dependent = random;  // acceleration 3 = acceleration 1 + acceleration 2
  for (auto& row : dependent) row[2 * kBlockWidth + 2] = row[2 * kBlockWidth] + row[2 * kBlockWidth + 1];
  // Adding two three-decimal numbers in binary can leave a stray last bit, so the sum is rounded
  // again to what a file would hold. No single component is constant here, so a test for zero
  // variances would miss this case; that is why the expected message names the block alone.
  dependent = AsWritten(dependent);
  Rows not_a_number = random;
  // Column 3 lies in the first block, so one bad value among 200 rows must be reported for the
  // static block while the other two stay finite.
  not_a_number[17][3] = std::numeric_limits<double>::quiet_NaN();
  return {
      {"every row the same", constant, Refusal::kSingular, "static block: component 1 is constant"},
      {"silence: every value zero", silence, Refusal::kSingular, "is constant"},
      {"one delta constant", constant_delta, Refusal::kSingular, "delta block: component 5 is constant"},
      {"an acceleration the sum of two others", dependent, Refusal::kSingular, "acceleration block"},
      {"fewer frames than the block width + 1", Rows(random.begin(), random.begin() + 15), Refusal::kTooFewFrames,
       "15 frames, at least 16"},
      {"no frames", Rows{}, Refusal::kTooFewFrames, "0 frames"},
      {"a value not a number", not_a_number, Refusal::kNotFinite, "static block"},
  };
}

TEST(ScoreTest, ASingularOrBrokenSideIsRefusedWithItsReasonOnEitherSide) {
  const RecordingStatistics good = Statistics(AsWritten(RandomRows(62, 300)));
  for (const Refused& c : RefusedSides()) {
    SCOPED_TRACE(c.name);
    const RecordingStatistics bad = Statistics(c.rows);
    for (const bool bad_is_test : {true, false}) {
      std::string why;
      // Set anew in each pass, so a reason left by the pass before cannot stand in for this one's.
      Refusal reason{};
      const auto score = bad_is_test ? Score(good, bad, &why, &reason) : Score(bad, good, &why, &reason);
      EXPECT_FALSE(score);
      EXPECT_EQ(reason, c.reason);
      EXPECT_NE(why.find(bad_is_test ? "test, " : "enrolment, "), std::string::npos) << why;
      EXPECT_NE(why.find(c.mention), std::string::npos) << why;
      EXPECT_NE(why.find(RefusalText(c.reason)), std::string::npos) << why;
    }
  }
}

// With the mean taken out, n rows give a covariance of rank n - 1 at most. Full rank 15 therefore
// needs 16 rows; 15 rows are refused above.
TEST(ScoreTest, SixteenFramesAreEnough) {
  std::string why;
  EXPECT_TRUE(Score(Statistics(RandomRows(71, 16)), Statistics(RandomRows(72, 16)), &why)) << why;
}

// Feature files the engine's front-end makes from four seconds of real speech
// each: one speaker's four recordings (English) and another speaker's one
// (French); see testdata/speech/README.md.
class SpeechScoreTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one set of extracted features and must not
  // change them. Each recording gets its own extractor, configured before Extract, and works on a
  // copy of the wave file.
  static void SetUpTestSuite() {
    home_ = std::make_unique<vp::testing::ScopedTestHome>();
    for (const char* name : {"alice1", "alice2", "alice3", "alice4", "armelle1"}) {
      const std::string wave = home_->Path(std::string(name) + ".wav");
      std::filesystem::copy_file(std::filesystem::path(VP_TEST_DATA_DIR) / "speech" / (std::string(name) + ".wav"),
                                 wave);
      FeatureConfig config;  // the pipelines' settings
      config.waveFile = wave;
      config.featureFile = home_->Path(std::string(name) + ".mfc");
      FeatureExtractor extractor;
      ASSERT_EQ(extractor.Configure(config), 1);
      ASSERT_EQ(extractor.Extract(), 1) << name;
    }
  }
  static void TearDownTestSuite() { home_.reset(); }

  static std::string Features(const std::string& name) { return home_->Path(name + ".mfc"); }
  // Uses the test's own strtod parsing and not the library's reader, so the reference does not
  // inherit an error of that reader.
  static Rows RowsOf(const std::string& name) { return ParseRows(ReadText(Features(name))); }
  static RecordingStatistics StatisticsOf(const std::string& name) {
    std::string why;
    auto stats = ReadFeatureStatistics(Features(name), &why);
    EXPECT_TRUE(stats) << why;
    return stats.value_or(RecordingStatistics{});
  }

  static std::unique_ptr<vp::testing::ScopedTestHome> home_;
};

std::unique_ptr<vp::testing::ScopedTestHome> SpeechScoreTest::home_;

TEST_F(SpeechScoreTest, ScoreOfSpeechMatchesTheEigenvaluesOfTheCovariancePair) {
  RecordingStatistics enrolment = StatisticsOf("alice1");
  enrolment += StatisticsOf("alice2");
  enrolment += StatisticsOf("alice3");
  const Rows enrolment_rows = Concatenated(Concatenated(RowsOf("alice1"), RowsOf("alice2")), RowsOf("alice3"));
  // Guards against a short extraction: the comparison below could agree just as well on a few
  // rows.
  ASSERT_GT(enrolment_rows.size(), 900u);
  for (const char* tested : {"alice4", "armelle1"}) {
    SCOPED_TRACE(tested);
    ExpectScoreMatchesEigenvalues(enrolment, StatisticsOf(tested), enrolment_rows, RowsOf(tested));
  }
}

TEST_F(SpeechScoreTest, OneRecordingAgainstItselfScoresInFull) {
  std::string why;
  const auto score = Score(StatisticsOf("alice1"), StatisticsOf("alice1"), &why);
  ASSERT_TRUE(score) << why;
  for (double ahs : score->ahs) EXPECT_NEAR(ahs, 0.0, 1e-12);
  // The expectation is above zero for any frame count, so an ahs of about zero is clamped to
  // exactly 100.
  EXPECT_EQ(score->score, 100.0);
}

}  // namespace
}  // namespace vp::sphericity
