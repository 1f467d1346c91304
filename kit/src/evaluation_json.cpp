/*
 * Turns an evaluation report into a JSON object, with overloads for one scorer's rates and for one
 * trial that the report's overload calls for its nested parts. Rates are stored as fractions and
 * written as percentages, while scores and thresholds keep their scale. Absent scores become null,
 * whereas reasons and optional sections appear only when they apply.
 */
#include "vp/kit/evaluation_json.h"

namespace vp::kit {
namespace {

// A default-constructed json value is null, so the key stays in the object and readers can count
// on finding it.
nlohmann::json NumberOrNull(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

// The threshold the report held scorer to.
double ThresholdOf(const EvaluationReport& report, Scorer scorer) {
  // Found even for a scorer whose rates failed, because the threshold is stored before they are
  // computed; the default serves only a report without that scorer.
  for (const ScorerRates& rates : report.scorers) {
    if (rates.scorer == scorer) return rates.at_threshold.threshold;
  }
  return DefaultThreshold(scorer);
}

}  // namespace

nlohmann::json ToJson(const ScorerRates& rates) {
  nlohmann::json object;
  // With an error the rate fields hold only their initial zeros, which would read as a perfect
  // scorer, so the error text replaces them. A miss of 0.25 is written as 25.
  if (rates.error.empty()) {
    object["eer_percent"] = 100 * rates.eer;
    object["eer_threshold"] = rates.eer_threshold;
    object["threshold"] = rates.at_threshold.threshold;
    object["miss_percent"] = 100 * rates.at_threshold.miss;
    object["false_alarm_percent"] = 100 * rates.at_threshold.false_alarm;
  } else {
    object["error"] = rates.error;
  }
  int refused = 0;
  // The total is derived from the counts by reason: 2 of one and 3 of another give 5 refused
  // trials. It is written even when the rates failed.
  for (const auto& [reason, count] : rates.refusals) refused += count;
  object["refused_trials"] = refused;
  object["refusals"] = rates.refusals;
  return object;
}

nlohmann::json ToJson(const TrialResult& trial) {
  nlohmann::json object{{"line", trial.line},
                        {"label", trial.target ? "target" : "nontarget"},
                        {"test", trial.test},
                        {"kit", NumberOrNull(trial.kit)},
                        {"V", NumberOrNull(trial.variance)},
                        {"T", NumberOrNull(trial.trajectory)},
                        {"test_seconds", NumberOrNull(trial.test_seconds)},
                        {"sphericity", NumberOrNull(trial.sphericity)},
                        {"calibrated", NumberOrNull(trial.calibrated)},
                        {"normalised_divergence", NumberOrNull(trial.normalised_divergence)}};
  if (!trial.kit) object["kit_refused"] = trial.kit_refused;
  if (!trial.sphericity) object["sphericity_refused"] = trial.sphericity_refused;
  if (!trial.calibrated) object["calibrated_refused"] = trial.calibrated_refused;
  return object;
}

nlohmann::json ToJson(const EvaluationReport& report) {
  // "trials" is only the count; the trials themselves go under "results".
  nlohmann::json object{{"list", report.list},
                        {"trials", report.trials.size()},
                        {"targets", report.targets},
                        {"nontargets", report.nontargets},
                        {"enrolments", report.enrolments},
                        {"threshold", ThresholdOf(report, Scorer::kKit)},
                        {"calibrated_threshold", ThresholdOf(report, Scorer::kCalibrated)},
                        {"calibration", report.calibration_file}};
  // Started as an explicit array so that a report without refusals gives [] and not null; the
  // scorers object below is started as {} for the same reason.
  nlohmann::json refused = nlohmann::json::array();
  for (const EnrolResult& recording : report.refused_enrolment_recordings) {
    nlohmann::json item{{"file", recording.file}, {"reason", recording.reason}};
    // Left out when unknown, unlike the V of a trial, which is written as null.
    if (recording.variance) item["V"] = *recording.variance;
    refused.push_back(item);
  }
  object["refused_enrolment_recordings"] = refused;
  object["scorers"] = nlohmann::json::object();
  for (const ScorerRates& rates : report.scorers) object["scorers"][ScorerName(rates.scorer)] = ToJson(rates);
  nlohmann::json results = nlohmann::json::array();
  for (const TrialResult& trial : report.trials) results.push_back(ToJson(trial));
  object["results"] = results;
  // The key is missing when no calibration could be fitted on the list, so readers must test for
  // it.
  if (const std::optional<ListCalibration>& fit = report.calibration_fitted_on_list) {
    object["calibration_fitted_on_list"] = {{"offset", fit->offset},
                                            {"slope", fit->slope},
                                            {"miss_percent", 100 * fit->at_threshold.miss},
                                            {"false_alarm_percent", 100 * fit->at_threshold.false_alarm}};
  }
  return object;
}

}  // namespace vp::kit
