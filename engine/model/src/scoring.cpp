/*
 * Compares two variance vectors component by component on a percent scale, and turns similarities
 * into an enrolment decision or a combined score. VarianceSimilarity averages ComponentSimilarity,
 * and its empty result counts as a refusal.
 */
#include "vp/model/scoring.h"

#include <cmath>

namespace vp {
namespace {

constexpr double kFullMatchPercent = 100.0;

}  // namespace

double ComponentSimilarity(double a, double b) {
  // Two zero variances agree completely; the formula would give 0 / 0.
  if (a + b == 0.0) return kFullMatchPercent;
  // For 1 and 3 this is 100 - 100 * 2 / 4 = 50.
  return kFullMatchPercent - kFullMatchPercent * std::fabs(b - a) / (b + a);
}

std::optional<double> VarianceSimilarity(std::span<const double> a, std::span<const double> b, std::size_t count) {
  if (count == 0 || a.size() < count || b.size() < count) return std::nullopt;
  double sum = 0.0;
  for (std::size_t k = 0; k < count; ++k) {
    // With no negative input, the divisor in ComponentSimilarity is zero only when both values
    // are.
    if (!std::isfinite(a[k]) || !std::isfinite(b[k]) || a[k] < 0.0 || b[k] < 0.0) return std::nullopt;
    sum += ComponentSimilarity(a[k], b[k]);
  }
  return sum / static_cast<double>(count);
}

bool AcceptsEnrolment(double similarity) { return similarity > kAcceptanceLimitPercent; }

bool AcceptsEnrolment(std::optional<double> similarity) {
  return similarity.has_value() && AcceptsEnrolment(*similarity);
}

double VerificationScore(double variance_similarity, double trajectory_similarity) {
  return (kVarianceScoreWeight * variance_similarity + trajectory_similarity) / kScoreWeightSum;
}

}  // namespace vp
