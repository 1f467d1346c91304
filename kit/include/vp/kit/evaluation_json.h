#pragma once
// An evaluation's report as JSON, with the field names `vox evaluate --json`
// prints (vox adds "command" and, with --det, "det"):
//
//   {"list", "trials", "targets", "nontargets", "enrolments",
//    "threshold"             the kit and sphericity scorers' threshold,
//    "calibrated_threshold",
//    "refused_enrolment_recordings": [{"file", "reason", "V" when known}],
//    "scorers": {"kit"|"sphericity"|"calibrated": a scorer's rates},
//    "results": [a trial's scores, in list order],
//    "calibration"           the calibration file in use,
//    "calibration_fitted_on_list": {"offset", "slope", "miss_percent", "false_alarm_percent"}
//                            when a calibration can be fitted on the list}
//
// A scorer's rates:
//   {"eer_percent", "eer_threshold", "threshold", "miss_percent", "false_alarm_percent"
//                            (or "error": why there are none),
//    "refused_trials", "refusals": {reason: trials}}
//
// A trial's scores:
//   {"line", "label": "target"|"nontarget", "test",
//    "kit", "V", "T", "test_seconds", "sphericity", "calibrated", "normalised_divergence"
//                            (null when there is none),
//    "kit_refused", "sphericity_refused", "calibrated_refused" (why, when that scorer refused)}

#include <nlohmann/json.hpp>

#include "vp/kit/kit.h"

namespace vp::kit {

nlohmann::json ToJson(const EvaluationReport& report);
nlohmann::json ToJson(const ScorerRates& rates);
nlohmann::json ToJson(const TrialResult& trial);

}  // namespace vp::kit
