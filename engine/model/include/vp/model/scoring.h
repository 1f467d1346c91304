#pragma once
// Variance similarity, the enrolment limit and the verification score.
//
// Per component, for two variances a, b >= 0:
//
//   similarity(a, b) = 100 - 100 * |b - a| / (b + a)        (100 when a = b = 0)
//
// 100 for equal values, 50 when one is three times the other, towards 0 as
// they drift apart. VarianceSimilarity is the mean of the first count
// per-component similarities. The verification score weighs it against the
// trajectory similarity T (trajectory.h):
//
//   score = (5 * V + T) / 6

#include <cstddef>
#include <optional>
#include <span>

#include "vp/layout/pipeline_layout.h"

namespace vp {

// Components compared: the static block (c1 .. c14 and log energy).
inline constexpr std::size_t kComparedComponents = kPipelineComparedColumns;
// A further training recording is enrolled only above this similarity.
inline constexpr double kAcceptanceLimitPercent = 80.0;
inline constexpr double kVarianceScoreWeight = 5.0;
inline constexpr double kTrajectoryScoreWeight = 1.0;
inline constexpr double kScoreWeightSum = 6.0;
static_assert(kVarianceScoreWeight + kTrajectoryScoreWeight == kScoreWeightSum, "the score is a weighted mean");

// similarity(a, b) as drawn above, for a, b >= 0; 100 when both are 0.
double ComponentSimilarity(double a, double b);

// Mean of ComponentSimilarity(a[k], b[k]) for k = 0 .. count-1, in percent.
// nullopt when count is 0, when a or b holds fewer than count values, or when
// a compared value is negative or not a finite number (no such variance comes
// from a model file this system writes).
std::optional<double> VarianceSimilarity(std::span<const double> a, std::span<const double> b,
                                         std::size_t count = kComparedComponents);

// True when a further training recording with this similarity to the user's
// first recording is enrolled: strictly above kAcceptanceLimitPercent. Exactly
// 80 and a non-number are refused, and so is a failed comparison.
bool AcceptsEnrolment(double similarity);
bool AcceptsEnrolment(std::optional<double> similarity);

// (5 * V + T) / 6 for the variance similarity V and the trajectory similarity T.
double VerificationScore(double variance_similarity, double trajectory_similarity);

}  // namespace vp
