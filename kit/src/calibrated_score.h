#pragma once
// The calibrated scorer in the kit: a score whose meaning does not depend on
// the lengths of the enrolment and the test recording (the calibration
// library, vp/calibration/calibrated_score.h, says how it is made). Every
// decision by the calibrated scorer goes through this one function.

#include <optional>
#include <span>
#include <string>

#include "vp/calibration/calibrated_score.h"
#include "vp/kit/user_store.h"

namespace vp::kit {

// The lowest calibrated score a verification accepts by default.
inline constexpr double kCalibratedThreshold = calibration::kCalibratedThreshold;

// The calibration file shipped beside a model list (the installed one lies
// beside the installed model list).
std::string CalibrationBesideModelList(const std::string& model_list);

// The calibrated score (0 to 100) of a test's speech statistics against a
// user's enrolment: the speech statistics of the user's enrolled feature
// files, pooled, against the test's, normalised against the calibration's
// cohort and mapped by its fit (calibration_file). nullopt, why set, when a
// file cannot be read or the measure refuses the pair.
std::optional<double> CalibratedScore(std::span<const StoredRecording> enrolment,
                                      const sphericity::RecordingStatistics& test_speech,
                                      const std::string& calibration_file, std::string* why);

}  // namespace vp::kit
