/*
 * Turns enrolment and verification results into JSON objects, and JSON values into text. Which
 * keys appear depends on how far the operation got, so a reader must test for a key before using
 * it.
 */
#include "vp/kit/json.h"

#include "vp/model/scoring.h"

namespace vp::kit {

// The limit printed beside V is the kit's own constant; the build stops if it parts from the
// engine's.
static_assert(kEnrolmentLimitPercent == vp::kAcceptanceLimitPercent, "the kit states the engine's enrolment limit");

nlohmann::json ToJson(const std::string& user, const EnrolResult& result) {
  nlohmann::json object{
      {"user", user}, {"file", result.file}, {"enrolled", result.outcome == EnrolResult::Outcome::kEnrolled}};
  switch (result.outcome) {
    case EnrolResult::Outcome::kEnrolled:
      object["name"] = result.name;
      break;
    case EnrolResult::Outcome::kRefused:
      object["reason"] = result.reason;
      break;
    case EnrolResult::Outcome::kFailed:
      object["error"] = result.reason;
      break;
  }
  // Without a comparison against a first recording there is no V, and the limit is left out with
  // it.
  if (result.variance) {
    object["V"] = *result.variance;
    object["limit"] = kEnrolmentLimitPercent;
  }
  return object;
}

nlohmann::json ToJson(const VerifyResult& result) {
  nlohmann::json object{{"user", result.user}, {"file", result.file}};
  if (!result.kit_score) {
    // Refused before a score: the reason alone (and the engine's answer, when it gave one).
    if (result.score) object["score"] = *result.score;
    object["threshold"] = result.threshold;
    object["accepted"] = false;
    object["reason"] = result.reason;
    return object;
  }
  // A scorer that gave no number keeps its key, with null as the value.
  const auto number_or_null = [](const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
  };
  object["score"] = *result.kit_score;
  object["V"] = result.variance.value_or(0);
  object["T"] = result.trajectory.value_or(0);
  object["enrol_seconds"] = result.enrol_seconds;
  object["test_seconds"] = result.test_seconds;
  object["enrol_recordings"] = result.enrol_recordings;
  object["sphericity"] = number_or_null(result.sphericity);
  if (!result.sphericity) object["sphericity_refused"] = result.sphericity_refused;
  object["calibrated"] = number_or_null(result.calibrated);
  object["scorer"] = ScorerName(result.scorer);
  object["threshold"] = result.threshold;
  object["meaning"] = result.meaning;
  object["accepted"] = result.accepted;
  // Here the engine did score, but the chosen scorer gave nothing, so the reason is added.
  if (!result.score) object["reason"] = result.reason;
  return object;
}

std::string JsonText(const nlohmann::json& value) {
  // Indent -1 puts everything on one line. Invalid UTF-8, possible in a file name, becomes U+FFFD;
  // the library's default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vp::kit
