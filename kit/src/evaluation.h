#pragma once
// The kit's evaluation of its scorers on a labelled trial list (the format of
// trial_list.h): each enrolment of the list is made once, in a private kit of
// its own (evaluation_kit.h), and every trial that uses it is scored there by
// the engine and the sphericity scorer; the calibrated scorer then scores
// every trial against the list's other speakers (evaluation_cohort.h). The
// report holds each scorer's error rates (error_rates.h) and every trial's
// scores. The caller's own kit is never read or changed.

#include <string>

#include "vp/kit/kit.h"

namespace vp::kit {

// Evaluates the list at path with the engine's model list model_list; the
// calibrated scorer uses options.calibration_file, else default_calibration.
// An Error when the list or the calibration cannot be read, a recording of
// the list cannot be read, the engine fails, or the progress callback stops
// it (kCancelled).
Result<EvaluationReport> EvaluateTrialList(const std::string& path, const std::string& model_list,
                                           const std::string& default_calibration, const EvaluateOptions& options);

}  // namespace vp::kit
