/*
 * Turns the trials of evaluation reports into one calibration file. The labelled divergences of
 * all reports are fitted together first, then the reports' speaker statistics join the fit as its
 * cohort, and last the whole is written as text. A failed fit returns before the output file is
 * touched.
 */
#include "vp/kit/calibration_fit.h"

#include <cerrno>
#include <optional>
#include <vector>

#include "vp/calibration/calibrated_score.h"
#include "vp/platform/file_io.h"

namespace vp::kit {

Result<CalibrationFit> FitCalibration(std::span<const EvaluationReport> reports, const std::string& output_file) {
  std::vector<calibration::LabelledDivergence> labelled;
  for (const EvaluationReport& report : reports) {
    for (const TrialResult& trial : report.trials) {
      // A trial without a normalised divergence is left out of the fit and of the trial count
      // returned at the end.
      if (trial.normalised_divergence) labelled.push_back({*trial.normalised_divergence, trial.target});
    }
  }
  std::string why;
  std::optional<calibration::Calibration> fit = calibration::FitCalibration(labelled, &why);
  if (!fit) return Error{Error::Kind::kInvalidArgument, why};
  for (const EvaluationReport& report : reports) {
    for (const sphericity::RecordingStatistics& statistics : report.speakers) {
      // The number is the cohort's size before the push plus one, so it runs on across reports:
      // with three entries present the next is speaker4.
      fit->cohort.push_back({"speaker" + std::to_string(fit->cohort.size() + 1), statistics});
    }
  }
  std::optional<ReplacementFile> file = ReplacementFile::Create(output_file, kOwnerOnlyFileMode);
  if (!file || !file->WriteAll(calibration::CalibrationText(*fit)) || !file->CommitDurably()) {
    const Error::Kind kind = errno == EACCES || errno == EPERM || errno == EROFS ? Error::Kind::kPermissionDenied
                                                                                 : Error::Kind::kStorage;
    return Error{kind, ErrnoMessage("cannot write " + output_file)};
  }
  return CalibrationFit{fit->offset, fit->slope, static_cast<int>(labelled.size()),
                        static_cast<int>(fit->cohort.size())};
}

}  // namespace vp::kit
