#pragma once
// The calibrated score: a verification score on a fixed 0-100 scale whose
// meaning does not depend on the recordings' lengths, decided at one
// threshold (kCalibratedThreshold) for recordings of every length.
//
// It is built on the sphericity measure (vp/sphericity/sphericity.h) in four
// steps:
//
// 1. Speech only. Both sides' statistics are those of their speech frames
//    (ReadSpeechFeatureStatistics: within kSpeechRangeDb of the loudest
//    frame), so that pauses do not pull the covariances towards the room.
//
// 2. Divergence. d = mean over the three blocks of AHS_b, less its
//    expectation for two samples of one Gaussian of p = 15 dimensions with
//    m_e and m_t observations (m = frames / 2.5, at least 32):
//
//      E = ln( (m_e - 1)/m_e · m_t/(m_t - p - 2) ) + ln( (m_t - 1)/m_t · m_e/(m_e - p - 2) )
//
//    Each factor is an exact Wishart moment: the maximum-likelihood
//    covariance of m observations has E[C] = (m - 1)/m · Σ and
//    E[C⁻¹] = m/(m - p - 2) · Σ⁻¹, and the two samples are independent, so
//    E[tr(C_e C_t⁻¹)] = p · (m_e - 1)/m_e · m_t/(m_t - p - 2) (and the same
//    with the sides exchanged). On Gaussian data the mean AHS matches E
//    within a few percent of E for m from 40 to 4000 (tested).
//
// 3. Cohort normalisation. The same divergence of the test against every
//    entry of a cohort (other speakers' enrolments) is averaged, and
//
//      n = d - mean over the cohort of d_c
//
//    is how much nearer the test lies to the claimed speaker than to other
//    speakers. A short or an unusual recording lies far from everyone; the
//    cohort mean takes that out, and with it the dependence on length. The
//    cohort is the other users of the store; with fewer than kMinimumCohort
//    of them, the calibration's own cohort (statistics of the voices the kit
//    was calibrated on) is added (SelectCohort).
//
// 4. Calibration. A logistic model gives the log-likelihood ratio
//
//      llr = offset + slope · n          (slope < 0: nearer is likelier)
//
//    and the score is the probability of the claimed speaker for even prior
//    odds, in percent:
//
//      score = 100 / (1 + exp(-llr))
//
//    50 is even odds; kCalibratedThreshold = 60 accepts at odds of 3 to 2.
//    offset and slope are fitted (FitCalibration: weighted logistic
//    regression, targets and nontargets given equal total weight) on a
//    labelled trial list; the kit ships the fit on the voices it may use
//    (calibration.text, read by ReadCalibration).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vp/sphericity/sphericity.h"

namespace vp::calibration {

// The default decision threshold of the calibrated score.
inline constexpr double kCalibratedThreshold = 60.0;
// Fewest other users whose enrolments make a cohort without the
// calibration's own entries.
inline constexpr std::size_t kMinimumCohort = 2;
// The file name of the shipped calibration, installed beside the model list.
inline constexpr const char* kCalibrationFileName = "calibration.text";

// A cohort entry: one speaker's enrolment, speech statistics pooled.
struct CohortEntry {
  std::string name;
  sphericity::RecordingStatistics statistics;
};

struct Calibration {
  double offset = 0;
  double slope = -1;
  std::vector<CohortEntry> cohort;  // the fallback cohort
};

// The expectation E above for m_e and m_t independent observations, and for
// frame counts n_e and n_t (m = n / 2.5, at least 32).
double AhsExpectation(double enrolment_observations, double test_observations);
double DivergenceExpectation(double enrolment_frames, double test_frames);

// d above: nullopt, why set, when the sphericity measure refuses the pair.
std::optional<double> Divergence(const sphericity::RecordingStatistics& enrolment,
                                 const sphericity::RecordingStatistics& test, std::string* why);

// The cohort a verification is normalised against: others (the store's
// other users, the claimed user left out by the caller) when there are at
// least kMinimumCohort of them, else others followed by the calibration's
// entries.
std::vector<const sphericity::RecordingStatistics*> SelectCohort(
    std::span<const sphericity::RecordingStatistics> others, const Calibration& calibration);

// n above: d less the mean of the cohort's divergences (cohort entries the
// measure refuses are left out). nullopt, why set, when d is refused or no
// cohort entry gives a divergence.
std::optional<double> NormalisedDivergence(const sphericity::RecordingStatistics& enrolment,
                                           const sphericity::RecordingStatistics& test,
                                           std::span<const sphericity::RecordingStatistics* const> cohort,
                                           std::string* why);

// The log-likelihood ratio and the score of a normalised divergence.
double LogLikelihoodRatio(const Calibration& calibration, double normalised_divergence);
double ScoreOfLogLikelihoodRatio(double llr);

// The calibrated score, 0 .. 100, of a test's speech statistics against an
// enrolment's (pooled), normalised against the store's other users (others)
// or, when there are too few, with the calibration's cohort added. nullopt,
// why set, when the sphericity measure refuses the pair or the cohort is
// empty.
std::optional<double> CalibratedScore(const sphericity::RecordingStatistics& enrolment,
                                      const sphericity::RecordingStatistics& test,
                                      std::span<const sphericity::RecordingStatistics> others,
                                      const Calibration& calibration, std::string* why);

// A labelled normalised divergence, for the fit.
struct LabelledDivergence {
  double normalised_divergence = 0;
  bool target = false;
};

// offset and slope fitted by Newton's method on the weighted logistic loss
// (a small ridge term keeps a separable list finite). The cohort is left
// empty. nullopt, why set, without both target and nontarget trials.
std::optional<Calibration> FitCalibration(std::span<const LabelledDivergence> trials, std::string* why);

// The calibration file: text, '#' comments and blank lines skipped,
//
//   vocaproof-calibration 1
//   offset <number>
//   slope <number>
//   cohort <name> <408 numbers>      (any number of lines)
//
// a cohort line holding, for each of the three blocks, the frame count, the
// 15 sums and the 120 sums of products of the lower triangle (row by row).
// nullopt, why set ("line N: ..."), when it cannot be read or a line is
// malformed, the slope is not negative or a number is not finite.
std::optional<Calibration> ReadCalibration(const std::string& path, std::string* why);
std::optional<Calibration> ParseCalibration(const std::string& text, std::string* why);
std::string CalibrationText(const Calibration& calibration);

}  // namespace vp::calibration
