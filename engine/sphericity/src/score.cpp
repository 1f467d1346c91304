// The sphericity score from two sets of statistics.
//
// Each side's covariance C of a block is factored once, C = L Lᵀ, and both
// traces come from triangular solves instead of inverses:
//
//   tr(C_e C_t⁻¹) = tr(L_t⁻¹ L_e L_eᵀ L_t⁻ᵀ) = ‖L_t⁻¹ L_e‖²_F
//   tr(C_t C_e⁻¹) = ‖L_e⁻¹ L_t‖²_F
//
// The factor is that of the correlation matrix R = S C S (S = D^-1/2, D the
// diagonal of C), L = S⁻¹ L_R: R's reciprocal condition number measures how
// near to linearly dependent the components are, whatever their units, which
// C's own would not (the energy term's spread dwarfs a cepstrum's).
#include <algorithm>
#include <cmath>
#include <string>

#include <Eigen/Dense>

#include "feature_reading.h"

namespace vp::sphericity {
namespace {

using Square = Eigen::Matrix<double, kBlockWidth, kBlockWidth>;

constexpr const char* kBlockNames[kBlockCount] = {"static", "delta", "acceleration"};

// The Cholesky factor of the block's covariance; nullopt (why set) when the
// block is refused.
std::optional<Square> CovarianceFactor(const BlockStatistics& block, const char* side, int b, std::string* why,
                                       Refusal* reason) {
  const std::string where = std::string(side) + ", " + kBlockNames[b] + " block";
  if (!std::isfinite(block.frames)) return Refuse(Refusal::kNotFinite, where + ": frame count", why, reason);
  if (!(block.frames >= kMinimumFrames)) {
    return Refuse(Refusal::kTooFewFrames,
                  where + ": " + std::to_string(static_cast<long long>(block.frames)) + " frames, at least " +
                      std::to_string(kMinimumFrames) + " needed",
                  why, reason);
  }
  // C = Σxxᵀ / n − μμᵀ in long double (64-bit mantissa on x86): the
  // difference of two nearly equal terms then carries only the rounding the
  // sums were stored with, not a further one of its own.
  const long double n = block.frames;
  Square covariance;
  Eigen::Matrix<double, kBlockWidth, 1> mean_square;
  for (int i = 0; i < kBlockWidth; ++i) {
    const long double mean_i = block.sum[i] / n;
    for (int j = 0; j <= i; ++j) {
      const long double mean_j = block.sum[j] / n;
      const double c = static_cast<double>(block.sum_outer[i * kBlockWidth + j] / n - mean_i * mean_j);
      covariance(i, j) = c;
      covariance(j, i) = c;
    }
    mean_square(i) = static_cast<double>(block.sum_outer[i * kBlockWidth + i] / n);
  }
  if (!covariance.allFinite() || !mean_square.allFinite()) {
    return Refuse(Refusal::kNotFinite, where + ": covariance", why, reason);
  }
  for (int k = 0; k < kBlockWidth; ++k) {
    if (!(covariance(k, k) > kConstantVarianceRatio * mean_square(k))) {
      return Refuse(Refusal::kSingular, where + ": component " + std::to_string(k + 1) + " is constant", why,
                    reason);
    }
  }
  const Eigen::Matrix<double, kBlockWidth, 1> deviation = covariance.diagonal().cwiseSqrt();
  const Eigen::Matrix<double, kBlockWidth, 1> scale = deviation.cwiseInverse();
  const Square correlation = scale.asDiagonal() * covariance * scale.asDiagonal();
  const Eigen::LLT<Square> factor(correlation);
  if (factor.info() != Eigen::Success) {
    return Refuse(Refusal::kSingular, where + ": covariance not positive definite", why, reason);
  }
  const double rcond = factor.rcond();
  if (!(rcond >= kMinReciprocalCondition)) {
    return Refuse(Refusal::kSingular, where + ": reciprocal condition number " + std::to_string(rcond), why, reason);
  }
  return Square(deviation.asDiagonal() * Square(factor.matrixL()));
}

// ‖L_a⁻¹ L_b‖²_F = tr(C_b C_a⁻¹).
double TraceOfRatio(const Square& lower_b, const Square& lower_a) {
  return lower_a.triangularView<Eigen::Lower>().solve(lower_b).squaredNorm();
}

// ln(m / (m − (p + 1))) for m = max(frames / 2.5, 32).
double SmallSampleTerm(double frames) {
  const double m = std::max(frames / kFramesPerObservation, kMinimumObservations);
  return std::log(m / (m - kSmallSampleOffset));
}

}  // namespace

const char* RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::kUnreadable:
      return "the feature file cannot be read";
    case Refusal::kMalformed:
      return "not a feature file";
    case Refusal::kNotFinite:
      return "a value is not a finite number";
    case Refusal::kTooFewFrames:
      return "too few frames";
    case Refusal::kSingular:
      return "the covariance is singular";
  }
  return "refused";
}

std::optional<SphericityScore> Score(const RecordingStatistics& enrolment, const RecordingStatistics& test,
                                     std::string* why, Refusal* reason) {
  std::array<Square, kBlockCount> enrolment_factor;
  std::array<Square, kBlockCount> test_factor;
  for (int b = 0; b < kBlockCount; ++b) {
    auto factor = CovarianceFactor(enrolment.blocks[b], "enrolment", b, why, reason);
    if (!factor) return std::nullopt;
    enrolment_factor[b] = *factor;
  }
  for (int b = 0; b < kBlockCount; ++b) {
    auto factor = CovarianceFactor(test.blocks[b], "test", b, why, reason);
    if (!factor) return std::nullopt;
    test_factor[b] = *factor;
  }

  SphericityScore result;
  result.enrolment_frames = enrolment.frames();
  result.test_frames = test.frames();
  result.expectation = SmallSampleTerm(result.enrolment_frames) + SmallSampleTerm(result.test_frames);
  double excess = 0;
  constexpr double kSquaredWidth = double{kBlockWidth} * kBlockWidth;
  for (int b = 0; b < kBlockCount; ++b) {
    const double forward = TraceOfRatio(enrolment_factor[b], test_factor[b]);  // tr(C_e C_t⁻¹)
    const double backward = TraceOfRatio(test_factor[b], enrolment_factor[b]);  // tr(C_t C_e⁻¹)
    result.ahs[b] = std::log(forward * backward / kSquaredWidth);
    excess += result.ahs[b] - result.expectation;
  }
  const double score = 100.0 * std::exp(-excess / kBlockCount);
  if (std::isnan(score)) return Refuse(Refusal::kNotFinite, "score", why, reason);
  result.score = std::clamp(score, 0.0, 100.0);
  return result;
}

}  // namespace vp::sphericity
