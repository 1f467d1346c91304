/*
 * Counts the trials and gathers their scores in one pass, then tries every distinct score as a
 * threshold to build a curve from accept-all to reject-all. The equal error rate is interpolated
 * where that curve crosses miss = false alarm, and the caller's threshold is measured by the same
 * counting helper. Each swept point rescans the whole list, so the cost grows with distinct scores
 * times trials.
 */
#include "error_rates.h"

#include <algorithm>
#include <cassert>

namespace vp::kit {
namespace {

// The rates at threshold t over the scored and refused trials.
OperatingPoint RatesAt(std::span<const ScoredTrial> trials, double t, int targets, int nontargets) {
  int missed = 0;
  int false_alarms = 0;
  for (const ScoredTrial& trial : trials) {
    const bool accepted = trial.score && *trial.score >= t;
    if (trial.target && !accepted) ++missed;
    if (!trial.target && accepted) ++false_alarms;
  }
  return {t, static_cast<double>(missed) / targets, static_cast<double>(false_alarms) / nontargets};
}

}  // namespace

std::optional<ErrorRates> ComputeErrorRates(std::span<const ScoredTrial> trials, double threshold, std::string* why) {
  ErrorRates rates;
  std::vector<double> scores;
  for (const ScoredTrial& trial : trials) {
    (trial.target ? rates.targets : rates.nontargets) += 1;
    if (trial.score) {
      scores.push_back(*trial.score);
    } else {
      (trial.target ? rates.refused_targets : rates.refused_nontargets) += 1;
    }
  }
  const auto fail = [why](const char* message) -> std::optional<ErrorRates> {
    if (why != nullptr) *why = message;
    return std::nullopt;
  };
  // These checks must come before any rate is computed: RatesAt divides by both counts, and
  // front() and back() below need at least one score.
  if (rates.targets == 0) return fail("no target trial: error rates need target and nontarget trials");
  if (rates.nontargets == 0) return fail("no nontarget trial: error rates need target and nontarget trials");
  if (scores.empty()) return fail("the scorer refused every trial");

  std::sort(scores.begin(), scores.end());
  // unique drops only adjacent repeats, hence the sort before it.
  scores.erase(std::unique(scores.begin(), scores.end()), scores.end());
  rates.curve.push_back({scores.front(), 0.0, 1.0});
  for (const double score : scores) rates.curve.push_back(RatesAt(trials, score, rates.targets, rates.nontargets));
  rates.curve.push_back({scores.back(), 1.0, 0.0});

  // The first point with miss >= false alarm; the reject-all point has it, the
  // accept-all point does not, so Q has a predecessor P.
  const auto q = std::find_if(rates.curve.begin(), rates.curve.end(),
                              [](const OperatingPoint& p) { return p.miss >= p.false_alarm; });
  assert(q != rates.curve.begin() && q != rates.curve.end() && "the curve runs from (0, 1) to (1, 0)");
  const OperatingPoint& after = *q;
  const OperatingPoint& before = *(q - 1);
  const double d_before = before.false_alarm - before.miss;  // > 0
  const double d_after = after.false_alarm - after.miss;     // <= 0
  // The divisor is positive, since d_before > 0 and d_after <= 0. Targets 80 and 60 against
  // nontarget 70: miss and false alarm are 1/2 and 1 at 70, then 1/2 and 0 at 80, so d goes from
  // 1/2 to -1/2, a = 1/2, and the EER is 1/2 at threshold 75.
  const double a = d_before / (d_before - d_after);
  rates.eer = before.miss + a * (after.miss - before.miss);
  rates.eer_threshold = before.threshold + a * (after.threshold - before.threshold);
  rates.at_threshold = RatesAt(trials, threshold, rates.targets, rates.nontargets);
  return rates;
}

}  // namespace vp::kit
