#pragma once
// Error rates of a scorer over labelled trials: the miss and false-alarm
// rates at a threshold, the equal error rate (EER) and the threshold at it.
//
// A trial is accepted when its score is at least the threshold (as a
// verification decides). A trial the scorer refused (no score) is rejected at every
// threshold: it counts as scoring below every score.
//
//   miss(t)        = targets rejected at t    / targets
//   false_alarm(t) = nontargets accepted at t / nontargets
//
// The operating points, in order of rising threshold:
//
//   accept all      miss 0, false alarm 1      (the limit of a threshold below
//                                              every score; its threshold is
//                                              given as the lowest score)
//   every distinct score s, ascending          threshold = s
//   reject all      miss 1, false alarm 0      (threshold given as the highest
//                                              score)
//
// miss never falls and false alarm never rises along them. Joined by straight
// lines in the (false alarm, miss) plane they make the DET curve. The EER is
// where that line crosses miss = false alarm: between the last point with
// miss < false alarm (P) and the first with miss >= false alarm (Q),
//
//        d(P)                                  d = false_alarm - miss
//   a = -----------,   EER = miss(P) + a * (miss(Q) - miss(P)),
//       d(P) - d(Q)    threshold at EER = t(P) + a * (t(Q) - t(P)).
//
// So when a point has miss = false alarm exactly, the EER is that rate and
// the threshold is that point's. Example: targets 90 80 70, nontargets 75 60
// 50: at 75 one target in three is missed (70) and one nontarget in three is
// accepted (75), the first point with miss >= false alarm; at 70 the rates
// are 0 and 1/3. EER = 1/3 at threshold 75.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vp/kit/kit.h"

namespace vp::kit {

struct ScoredTrial {
  bool target = false;
  std::optional<double> score;  // empty: the scorer refused the trial
};

struct ErrorRates {
  int targets = 0;
  int nontargets = 0;
  int refused_targets = 0;
  int refused_nontargets = 0;
  double eer = 0;                     // 0 .. 1
  double eer_threshold = 0;           // a score between the lowest and the highest
  OperatingPoint at_threshold;        // the rates at the threshold asked for
  std::vector<OperatingPoint> curve;  // the operating points, rising threshold
};

// The rates of trials at threshold. Empty, why set, when there is no target
// trial, no nontarget trial, or no trial with a score.
std::optional<ErrorRates> ComputeErrorRates(std::span<const ScoredTrial> trials, double threshold, std::string* why);

}  // namespace vp::kit
