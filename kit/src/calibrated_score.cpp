#include "calibrated_score.h"

#include <filesystem>

namespace vp::kit {

std::string CalibrationBesideModelList(const std::string& model_list) {
  return (std::filesystem::path(model_list).parent_path() / calibration::kCalibrationFileName).string();
}

std::optional<double> CalibratedScore(std::span<const StoredRecording> enrolment,
                                      const sphericity::RecordingStatistics& test_speech,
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
  // The calibration's own cohort stands in for other users.
  return calibration::CalibratedScore(pooled, test_speech, {}, *fit, why);
}

}  // namespace vp::kit
