#include "calibrated_score.h"

namespace vp::kit {

std::optional<double> CalibratedScore(const sphericity::RecordingStatistics& enrolment_pooled,
                                      const sphericity::RecordingStatistics& test, double /*enrol_seconds*/,
                                      double /*test_seconds*/, std::string* why) {
  const std::optional<sphericity::SphericityScore> score = sphericity::Score(enrolment_pooled, test, why);
  if (!score) return std::nullopt;
  return score->score;
}

}  // namespace vp::kit
