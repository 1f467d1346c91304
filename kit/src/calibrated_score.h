#pragma once
// The calibrated scorer: a score whose meaning does not depend on the
// lengths of the enrolment and the test recording. Every decision by the
// calibrated scorer goes through this one function.

#include <optional>
#include <string>

#include "vp/sphericity/sphericity.h"

namespace vp::kit {

// The lowest calibrated score a verification accepts by default.
inline constexpr double kCalibratedThreshold = 80.0;

// The calibrated score (0 to 100) of a test recording against a user's
// enrolment (all the user's recordings pooled); nullopt, why set, when it
// cannot be computed. For now the sphericity score of the two stands in for it.
std::optional<double> CalibratedScore(const sphericity::RecordingStatistics& enrolment_pooled,
                                      const sphericity::RecordingStatistics& test, double enrol_seconds,
                                      double test_seconds, std::string* why);

}  // namespace vp::kit
