// The calibrated score: divergence, cohort normalisation and the logistic map.
#include "vp/calibration/calibrated_score.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <Eigen/Dense>

namespace vp::calibration {
namespace {

// m = frames / 2.5, at least 32: the observations the sphericity measure
// counts in a side (neighbouring frames overlap).
double Observations(double frames) {
  return std::max(frames / sphericity::kFramesPerObservation, sphericity::kMinimumObservations);
}

using Square = Eigen::Matrix<double, sphericity::kBlockWidth, sphericity::kBlockWidth>;

// One side of a comparison with the cohort: per block the covariance and its
// inverse. A verification compares the test with every cohort entry, so each
// side is inverted once and each trace of the measure is then a sum of
// elementwise products, tr(A B⁻¹) = Σ_ij A_ij (B⁻¹)_ij (both symmetric):
// 225 products instead of two triangular solves of 15 columns.
struct InvertedSide {
  std::array<Square, sphericity::kBlockCount> covariance;
  std::array<Square, sphericity::kBlockCount> inverse;
  double frames = 0;
};

// C = Σxxᵀ / n − μμᵀ (in long double, as the sphericity measure builds it)
// and C⁻¹ from its Cholesky factor; nullopt when a block has too few frames
// or is not positive definite.
std::optional<InvertedSide> Invert(const sphericity::RecordingStatistics& statistics) {
  InvertedSide side;
  side.frames = statistics.frames();
  for (int b = 0; b < sphericity::kBlockCount; ++b) {
    const sphericity::BlockStatistics& block = statistics.blocks[b];
    if (!(block.frames >= sphericity::kMinimumFrames) || !std::isfinite(block.frames)) return std::nullopt;
    const long double n = block.frames;
    Square& c = side.covariance[b];
    for (int i = 0; i < sphericity::kBlockWidth; ++i) {
      const long double mean_i = block.sum[i] / n;
      for (int j = 0; j <= i; ++j) {
        const long double mean_j = block.sum[j] / n;
        c(i, j) = c(j, i) =
            static_cast<double>(block.sum_outer[i * sphericity::kBlockWidth + j] / n - mean_i * mean_j);
      }
    }
    if (!c.allFinite()) return std::nullopt;
    const Eigen::LLT<Square> factor(c);
    if (factor.info() != Eigen::Success) return std::nullopt;
    side.inverse[b] = factor.solve(Square::Identity());
    if (!side.inverse[b].allFinite()) return std::nullopt;
  }
  return side;
}

// d of the test against one cohort entry, from both sides inverted.
std::optional<double> InvertedDivergence(const InvertedSide& entry, const InvertedSide& test);

}  // namespace

double DivergenceExpectation(double enrolment_frames, double test_frames) {
  return AhsExpectation(Observations(enrolment_frames), Observations(test_frames));
}

double AhsExpectation(double me, double mt) {
  constexpr double p = sphericity::kBlockWidth;
  return std::log((me - 1) / me * mt / (mt - p - 2)) + std::log((mt - 1) / mt * me / (me - p - 2));
}

std::optional<double> Divergence(const sphericity::RecordingStatistics& enrolment,
                                 const sphericity::RecordingStatistics& test, std::string* why) {
  const std::optional<sphericity::SphericityScore> score = sphericity::Score(enrolment, test, why);
  if (!score) return std::nullopt;
  double sum = 0;
  for (const double ahs : score->ahs) sum += ahs;
  return sum / sphericity::kBlockCount - DivergenceExpectation(score->enrolment_frames, score->test_frames);
}

namespace {

std::optional<double> InvertedDivergence(const InvertedSide& entry, const InvertedSide& test) {
  constexpr double kSquaredWidth = double{sphericity::kBlockWidth} * sphericity::kBlockWidth;
  double sum = 0;
  for (int b = 0; b < sphericity::kBlockCount; ++b) {
    const double forward = entry.covariance[b].cwiseProduct(test.inverse[b]).sum();  // tr(C_c C_t⁻¹)
    const double backward = test.covariance[b].cwiseProduct(entry.inverse[b]).sum();  // tr(C_t C_c⁻¹)
    sum += std::log(forward * backward / kSquaredWidth);
  }
  const double d = sum / sphericity::kBlockCount - DivergenceExpectation(entry.frames, test.frames);
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

std::vector<const sphericity::RecordingStatistics*> SelectCohort(
    std::span<const sphericity::RecordingStatistics> others, const Calibration& calibration) {
  std::vector<const sphericity::RecordingStatistics*> cohort;
  cohort.reserve(others.size() + calibration.cohort.size());
  for (const sphericity::RecordingStatistics& other : others) cohort.push_back(&other);
  if (others.size() < kMinimumCohort) {
    for (const CohortEntry& entry : calibration.cohort) cohort.push_back(&entry.statistics);
  }
  return cohort;
}

std::optional<double> NormalisedDivergence(const sphericity::RecordingStatistics& enrolment,
                                           const sphericity::RecordingStatistics& test,
                                           std::span<const sphericity::RecordingStatistics* const> cohort,
                                           std::string* why) {
  // The test passes the sphericity measure's checks here, so inverting it
  // below succeeds.
  const std::optional<double> divergence = Divergence(enrolment, test, why);
  if (!divergence) return std::nullopt;
  const std::optional<InvertedSide> inverted_test = Invert(test);
  double sum = 0;
  int count = 0;
  for (const sphericity::RecordingStatistics* entry : cohort) {
    // An entry that cannot be inverted says nothing about the test: left out.
    const std::optional<InvertedSide> inverted_entry = inverted_test ? Invert(*entry) : std::nullopt;
    if (const std::optional<double> d = inverted_entry ? InvertedDivergence(*inverted_entry, *inverted_test)
                                                       : std::nullopt) {
      sum += *d;
      ++count;
    }
  }
  if (count == 0) {
    if (why != nullptr) *why = "no cohort to normalise against";
    return std::nullopt;
  }
  return *divergence - sum / count;
}

double LogLikelihoodRatio(const Calibration& calibration, double normalised_divergence) {
  return calibration.offset + calibration.slope * normalised_divergence;
}

double ScoreOfLogLikelihoodRatio(double llr) {
  // exp overflows to infinity far below any llr a score can tell apart: the
  // score is then 0; a NaN stays NaN for the caller to refuse.
  return 100.0 / (1.0 + std::exp(-llr));
}

std::optional<double> CalibratedScore(const sphericity::RecordingStatistics& enrolment,
                                      const sphericity::RecordingStatistics& test,
                                      std::span<const sphericity::RecordingStatistics> others,
                                      const Calibration& calibration, std::string* why) {
  const std::vector<const sphericity::RecordingStatistics*> cohort = SelectCohort(others, calibration);
  const std::optional<double> normalised = NormalisedDivergence(enrolment, test, cohort, why);
  if (!normalised) return std::nullopt;
  const double score = ScoreOfLogLikelihoodRatio(LogLikelihoodRatio(calibration, *normalised));
  if (std::isnan(score)) {
    if (why != nullptr) *why = "the calibrated score is not a number";
    return std::nullopt;
  }
  return score;
}

std::optional<Calibration> FitCalibration(std::span<const LabelledDivergence> trials, std::string* why) {
  double targets = 0;
  for (const LabelledDivergence& trial : trials) targets += trial.target ? 1 : 0;
  const double nontargets = static_cast<double>(trials.size()) - targets;
  if (targets == 0 || nontargets == 0) {
    if (why != nullptr) *why = "the fit needs both target and nontarget trials";
    return std::nullopt;
  }
  // Each class weighs one half in total, whatever its count: the fit gives
  // the likelihood ratio, not a posterior for the list's proportions.
  constexpr double kRidge = 1e-3;
  constexpr int kIterations = 50;
  double a = 0;
  double b = 0;
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    double ga = kRidge * a;
    double gb = kRidge * b;
    double haa = kRidge;
    double hab = 0;
    double hbb = kRidge;
    for (const LabelledDivergence& trial : trials) {
      const double w = trial.target ? 0.5 / targets : 0.5 / nontargets;
      const double x = trial.normalised_divergence;
      const double p = 1.0 / (1.0 + std::exp(-(a + b * x)));
      const double residual = w * (p - (trial.target ? 1.0 : 0.0));
      const double curvature = w * p * (1 - p);
      ga += residual;
      gb += residual * x;
      haa += curvature;
      hab += curvature * x;
      hbb += curvature * x * x;
    }
    const double determinant = haa * hbb - hab * hab;
    const double da = (hbb * ga - hab * gb) / determinant;
    const double db = (haa * gb - hab * ga) / determinant;
    a -= da;
    b -= db;
    if (std::abs(da) + std::abs(db) < 1e-12) break;
  }
  if (!std::isfinite(a) || !std::isfinite(b) || !(b < 0)) {
    if (why != nullptr) *why = "the trials do not separate: targets are not nearer than nontargets";
    return std::nullopt;
  }
  Calibration calibration;
  calibration.offset = a;
  calibration.slope = b;
  return calibration;
}

}  // namespace vp::calibration
