// The calibrated score: its map onto 0-100, the expectation it subtracts, the
// cohort it normalises against, the fit, and a score end to end on Gaussian
// data.

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vp/calibration/calibrated_score.h"

namespace vp::calibration {
namespace {

using sphericity::kBlockWidth;
using sphericity::kRowWidth;
using sphericity::RecordingStatistics;

// The statistics of frames independent Gaussian rows: unit variance, each
// component scaled by 1 + spread * k / 45 (spread 0: spherical).
RecordingStatistics GaussianStatistics(int frames, double spread, unsigned seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> normal;
  std::vector<double> rows(static_cast<std::size_t>(frames) * kRowWidth);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i] = normal(random) * (1 + spread * static_cast<double>(i % kRowWidth) / kRowWidth);
  }
  return sphericity::StatisticsOfRows(rows);
}

TEST(CalibratedScoreMap, FixedPointsAndBounds) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double llr;
    double score;
  } cases[] = {{0, 50}, {std::log(1.5), kCalibratedThreshold}, {std::log(9.0), 90}, {-std::log(9.0), 10},
               {-inf, 0}, {inf, 100}, {-1000, 0}, {1000, 100}};
  for (const auto& c : cases) EXPECT_NEAR(ScoreOfLogLikelihoodRatio(c.llr), c.score, 1e-9) << c.llr;
}

TEST(CalibratedScoreMap, FallsAsTheDivergenceGrows) {
  const Calibration calibration{-0.8, -13.5, {}};
  double previous = 101;
  for (double n = -2; n <= 2; n += 0.01) {
    const double score = ScoreOfLogLikelihoodRatio(LogLikelihoodRatio(calibration, n));
    EXPECT_LE(score, previous) << n;
    EXPECT_GE(score, 0);
    EXPECT_LE(score, 100);
    previous = score;
  }
}

// The mean AHS of two samples of one Gaussian, simulated, against the Wishart
// moments: Jensen's gap (the log of a mean against the mean of a log) stays
// small beside the expectation itself.
TEST(DivergenceExpectation, MatchesGaussianSamples) {
  const struct {
    int enrolment;
    int test;
  } cases[] = {{40, 40}, {400, 100}, {100, 400}, {1000, 1000}, {4000, 60}};
  unsigned seed = 1;
  for (const auto& c : cases) {
    constexpr int kRepeats = 60;
    double sum = 0;
    for (int r = 0; r < kRepeats; ++r) {
      const RecordingStatistics e = GaussianStatistics(c.enrolment, 0, seed++);
      const RecordingStatistics t = GaussianStatistics(c.test, 0, seed++);
      const auto score = sphericity::Score(e, t, nullptr);
      ASSERT_TRUE(score);
      for (const double ahs : score->ahs) sum += ahs;
    }
    const double mean = sum / (kRepeats * sphericity::kBlockCount);
    const double expected = AhsExpectation(c.enrolment, c.test);
    EXPECT_NEAR(mean, expected, 0.05 * expected + 0.002) << c.enrolment << " x " << c.test;
  }
  // Frames count as 2.5 to an observation, and at least 32 observations.
  EXPECT_DOUBLE_EQ(DivergenceExpectation(1000, 250), AhsExpectation(400, 100));
  EXPECT_DOUBLE_EQ(DivergenceExpectation(10, 10), AhsExpectation(32, 32));
}

TEST(SelectCohort, AddsTheCalibrationsEntriesWhenTheStoreHasFewUsers) {
  Calibration calibration;
  calibration.cohort.resize(3);
  const struct {
    std::size_t others;
    std::size_t cohort;
  } cases[] = {{0, 3}, {1, 4}, {kMinimumCohort - 1, kMinimumCohort + 2}, {kMinimumCohort, kMinimumCohort}, {100, 100}};
  for (const auto& c : cases) {
    const std::vector<RecordingStatistics> others(c.others);
    const auto cohort = SelectCohort(others, calibration);
    ASSERT_EQ(cohort.size(), c.cohort) << c.others;
    // The store's users first, then the calibration's own entries.
    for (std::size_t i = 0; i < cohort.size(); ++i) {
      EXPECT_EQ(cohort[i], i < c.others ? &others[i] : &calibration.cohort[i - c.others].statistics);
    }
  }
}

TEST(FitCalibration, SeparatesASmallLabelledList) {
  // Targets nearer (negative normalised divergence) than nontargets, with an
  // overlap, as many nontargets again as targets.
  std::vector<LabelledDivergence> trials;
  for (const double n : {-0.3, -0.2, -0.15, -0.1, -0.05, 0.02}) trials.push_back({n, true});
  for (const double n : {-0.02, 0.05, 0.1, 0.12, 0.2, 0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.6}) {
    trials.push_back({n, false});
  }
  std::string why;
  const std::optional<Calibration> fit = FitCalibration(trials, &why);
  ASSERT_TRUE(fit) << why;
  EXPECT_LT(fit->slope, 0);
  EXPECT_TRUE(fit->cohort.empty());
  // Even odds between the classes' overlap; far targets and nontargets on
  // either side of the threshold.
  const double even = -fit->offset / fit->slope;
  EXPECT_GT(even, -0.05);
  EXPECT_LT(even, 0.1);
  EXPECT_GT(ScoreOfLogLikelihoodRatio(LogLikelihoodRatio(*fit, -0.3)), 90);
  EXPECT_LT(ScoreOfLogLikelihoodRatio(LogLikelihoodRatio(*fit, 0.6)), 10);
}

TEST(FitCalibration, RefusesListsItCannotFit) {
  const std::vector<std::vector<LabelledDivergence>> lists{
      {},
      {{0.1, true}, {0.2, true}},
      {{0.1, false}, {0.2, false}},
      {{0.5, true}, {0.6, true}, {-0.5, false}, {-0.6, false}},  // targets farther: no negative slope
  };
  for (const auto& list : lists) {
    std::string why;
    EXPECT_FALSE(FitCalibration(list, &why)) << list.size();
    EXPECT_FALSE(why.empty());
  }
}

// With offset 0 a test nearer to the enrolment than to the cohort on average
// scores above 50, one farther below.
TEST(CalibratedScore, PutsTheSameVoiceAboveEvenOddsAndOthersBelow) {
  const Calibration calibration{0, -13.5, {{"a", GaussianStatistics(2000, 1.0, 11)}}};
  const RecordingStatistics enrolment = GaussianStatistics(2000, 0, 12);
  const RecordingStatistics same = GaussianStatistics(300, 0, 13);
  const RecordingStatistics other = GaussianStatistics(300, 2.0, 14);
  const std::vector<std::vector<RecordingStatistics>> stores{
      {},  // the calibration's cohort alone
      {GaussianStatistics(2000, 1.5, 15), GaussianStatistics(2000, 3.0, 16), GaussianStatistics(2000, 0.5, 17),
       GaussianStatistics(2000, 2.5, 18)}};
  for (const auto& others : stores) {
    std::string why;
    const std::optional<double> genuine = CalibratedScore(enrolment, same, others, calibration, &why);
    const std::optional<double> impostor = CalibratedScore(enrolment, other, others, calibration, &why);
    ASSERT_TRUE(genuine && impostor) << why;
    EXPECT_GT(*genuine, 50) << others.size();
    EXPECT_LT(*impostor, 50) << others.size();
  }
}

// The cohort's divergences are computed from inverted covariances; they are
// the sphericity measure's all the same.
TEST(NormalisedDivergence, SubtractsTheMeanOfTheCohortsDivergences) {
  const RecordingStatistics enrolment = GaussianStatistics(2000, 0.2, 31);
  const RecordingStatistics test = GaussianStatistics(250, 0, 32);
  const std::vector<RecordingStatistics> entries{GaussianStatistics(1500, 1.0, 33), GaussianStatistics(3000, 2.0, 34),
                                                 GaussianStatistics(40, 0.5, 35),
                                                 GaussianStatistics(5, 0, 36)};  // too few frames: left out
  std::vector<const RecordingStatistics*> cohort;
  for (const auto& entry : entries) cohort.push_back(&entry);
  double sum = 0;
  for (int i = 0; i < 3; ++i) sum += *Divergence(entries[i], test, nullptr);
  std::string why;
  const std::optional<double> normalised = NormalisedDivergence(enrolment, test, cohort, &why);
  ASSERT_TRUE(normalised) << why;
  EXPECT_NEAR(*normalised, *Divergence(enrolment, test, nullptr) - sum / 3, 1e-9);
}

TEST(CalibratedScore, RefusesWithoutACohortOrWithTooFewFrames) {
  const RecordingStatistics enrolment = GaussianStatistics(2000, 0, 21);
  const RecordingStatistics test = GaussianStatistics(300, 0, 22);
  std::string why;
  EXPECT_FALSE(CalibratedScore(enrolment, test, {}, Calibration{}, &why));
  EXPECT_EQ(why, "no cohort to normalise against");
  const std::vector<RecordingStatistics> others{GaussianStatistics(2000, 1, 23)};
  EXPECT_FALSE(CalibratedScore(enrolment, GaussianStatistics(10, 0, 24), others, Calibration{}, &why));
  EXPECT_NE(why.find("too few frames"), std::string::npos) << why;
}

}  // namespace
}  // namespace vp::calibration
