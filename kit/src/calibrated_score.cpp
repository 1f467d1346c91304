#include "calibrated_score.h"

#include <filesystem>

namespace vp::kit {

std::string CalibrationBesideModelList(const std::string& model_list) {
  return (std::filesystem::path(model_list).parent_path() / calibration::kCalibrationFileName).string();
}

std::optional<double> CalibratedScore(std::span<const StoredRecording> enrolment, const std::string& test_feature,
                                      const std::string& calibration_file, std::string* why) {
  const std::optional<calibration::Calibration> fit = calibration::ReadCalibration(calibration_file, why);
  if (!fit) {
    if (why != nullptr) *why = "the calibration " + calibration_file + " cannot be read: " + *why;
    return std::nullopt;
  }
  // The speech frames of the enrolled recordings, pooled. The store keeps the
  // statistics of whole recordings; those of their speech frames are read
  // from the feature files the engine wrote at enrolment.
  sphericity::RecordingStatistics pooled;
  for (const StoredRecording& row : enrolment) {
    const std::optional<sphericity::RecordingStatistics> one =
        sphericity::ReadSpeechFeatureStatistics(row.feature_path, why);
    if (!one) return std::nullopt;
    pooled += *one;
  }
  const std::optional<sphericity::RecordingStatistics> test = sphericity::ReadSpeechFeatureStatistics(test_feature, why);
  if (!test) return std::nullopt;
  // The calibration's own cohort stands in for other users.
  return calibration::CalibratedScore(pooled, *test, {}, *fit, why);
}

}  // namespace vp::kit
