#pragma once
// The calibrated scorer's calibration, fitted on evaluated trial lists (what
// `vox calibrate` writes, for VerifyOptions::calibration_file and
// EvaluateOptions::calibration_file).
//
//   std::vector<vp::kit::EvaluationReport> reports;
//   for (const std::string& list : lists) reports.push_back(*kit->Evaluate(list));
//   auto fit = vp::kit::FitCalibration(reports, "mine.calibration");
//
// Score each list on its own (Kit::Evaluate): its trials are normalised
// against its own other speakers. Lists of different recording lengths are
// pooled here rather than joined into one list, where their enrolments would
// be each other's cohort.

#include <span>
#include <string>

#include "vp/kit/kit.h"
#include "vp/kit/result.h"

namespace vp::kit {

struct CalibrationFit {
  double offset = 0;
  double slope = 0;  // negative: a nearer test voice is likelier the claimed one
  int trials = 0;    // the trials fitted on: those the calibrated scorer scored
  int cohort = 0;    // the speakers of the written cohort
};

// Fits offset and slope on the normalised divergences of every report's
// trials and writes the calibration to output_file, with every report's
// speakers (their enrolments pooled per report) as its cohort. The file holds
// statistics of voices: it is owner-only, and replaced whole or not at all.
// kInvalidArgument without both target and nontarget trials; an Error naming
// the file when it cannot be written.
Result<CalibrationFit> FitCalibration(std::span<const EvaluationReport> reports, const std::string& output_file);

}  // namespace vp::kit
