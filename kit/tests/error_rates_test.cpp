// Error rates against tables counted by hand.

#include "error_rates.h"

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace vp::kit {
namespace {

constexpr std::optional<double> kRefused = std::nullopt;

std::vector<ScoredTrial> Trials(const std::vector<std::optional<double>>& targets,
                                const std::vector<std::optional<double>>& nontargets) {
  std::vector<ScoredTrial> trials;
  for (const auto& score : targets) trials.push_back({true, score});
  for (const auto& score : nontargets) trials.push_back({false, score});
  return trials;
}

struct RatesCase {
  const char* name;
  std::vector<std::optional<double>> targets;
  std::vector<std::optional<double>> nontargets;
  double threshold;
  double eer;
  double eer_threshold;
  double miss;         // at threshold
  double false_alarm;  // at threshold
};

TEST(ErrorRates, MatchHandCounts) {
  const RatesCase cases[] = {
      // At 75 one target of three is missed (70) and one nontarget of three
      // accepted (75); at 70 the rates are 0 and 1/3.
      {"CrossingAtAScore", {90, 80, 70}, {75, 60, 50}, 80, 1.0 / 3, 75, 1.0 / 3, 0},
      // At 75: miss 1/4 (70), false alarm 1/2 (75); at 80: 1/4 and 0. The
      // line between them meets the diagonal half way: 1/4 at 77.5.
      {"InterpolatedBetweenScores", {70, 80, 90, 95}, {60, 75}, 76, 0.25, 77.5, 0.25, 0},
      // Every threshold in (70, 85] separates them; 85 is the score there.
      {"PerfectSeparation", {90, 85}, {60, 70}, 80, 0, 85, 0, 0},
      // A tie at 80 is accepted on both sides: at 80 miss 0, false alarm 1/2;
      // above every score miss 1, false alarm 0; the line miss = 1 - 2 fa
      // meets the diagonal at 1/3.
      {"TiedTargetAndNontarget", {80, 80}, {80, 70}, 80, 1.0 / 3, 80, 0, 0.5},
      {"AllScoresEqual", {50}, {50}, 50, 0.5, 50, 0, 1},
      // Nontargets above every target: at 30 both rates are 1.
      {"Reversed", {10, 20}, {30, 40}, 25, 1, 30, 1, 1},
      // A refused target is a miss and a refused nontarget a rejection at every
      // threshold: at 70 miss 1/3 (the refused one), false alarm 1/3 (70).
      {"RefusedTrialsAreRejected", {90, 85, kRefused}, {60, 70, kRefused}, 80, 1.0 / 3, 70, 1.0 / 3, 0},
  };
  for (const RatesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ScoredTrial> trials = Trials(c.targets, c.nontargets);
    std::string why;
    const std::optional<ErrorRates> rates = ComputeErrorRates(trials, c.threshold, &why);
    ASSERT_TRUE(rates) << why;
    EXPECT_NEAR(rates->eer, c.eer, 1e-12);
    EXPECT_NEAR(rates->eer_threshold, c.eer_threshold, 1e-12);
    EXPECT_NEAR(rates->at_threshold.miss, c.miss, 1e-12);
    EXPECT_NEAR(rates->at_threshold.false_alarm, c.false_alarm, 1e-12);
    // The curve runs from accepting everything to rejecting everything, the
    // miss rate never falling and the false-alarm rate never rising.
    ASSERT_GE(rates->curve.size(), 3u);
    EXPECT_EQ(rates->curve.front().miss, 0);
    EXPECT_EQ(rates->curve.front().false_alarm, 1);
    EXPECT_EQ(rates->curve.back().miss, 1);
    EXPECT_EQ(rates->curve.back().false_alarm, 0);
    for (std::size_t i = 1; i < rates->curve.size(); ++i) {
      EXPECT_GE(rates->curve[i].miss, rates->curve[i - 1].miss);
      EXPECT_LE(rates->curve[i].false_alarm, rates->curve[i - 1].false_alarm);
      EXPECT_GE(rates->curve[i].threshold, rates->curve[i - 1].threshold);
    }
  }
}

TEST(ErrorRates, CountTrialsAndRefusals) {
  const std::vector<ScoredTrial> trials = Trials({90, kRefused, kRefused}, {60, kRefused});
  const std::optional<ErrorRates> rates = ComputeErrorRates(trials, 80, nullptr);
  ASSERT_TRUE(rates);
  EXPECT_EQ(rates->targets, 3);
  EXPECT_EQ(rates->nontargets, 2);
  EXPECT_EQ(rates->refused_targets, 2);
  EXPECT_EQ(rates->refused_nontargets, 1);
}

TEST(ErrorRates, NeedTargetsNontargetsAndScores) {
  const struct {
    const char* name;
    std::vector<ScoredTrial> trials;
    const char* message;
  } cases[] = {
      {"Empty", {}, "no target trial"},
      {"AllTarget", Trials({90, 80}, {}), "no nontarget trial"},
      {"NoTarget", Trials({}, {90, 80}), "no target trial"},
      {"AllRefused", Trials({kRefused}, {kRefused}), "the scorer refused every trial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(ComputeErrorRates(c.trials, 80, &why));
    EXPECT_THAT(why, ::testing::HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace vp::kit
