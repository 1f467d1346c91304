// Kit::Evaluate on a small list of two speakers: the rates agree with the
// trials' scores, options are honoured, the kit's users are left alone, and
// the progress callback can stop it.

#include <sndfile.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit_fixture.h"
#include "vp/testing/gsm_speech.h"
#include "vp/testing/scoped_test_home.h"

namespace vp::kit::testing {
namespace {

// A French prompt of another speaker (Debian package asterisk-prompt-fr-armelle)
// as a 16-bit WAV file.
void WriteFrenchSpeech(const std::string& prompt, const std::string& path) {
  // Reads the prompt from the installed sound folder, so the tests that use it need that package
  // on the host.
  vp::testing::WriteGsmAsWav("/usr/share/asterisk/sounds/fr/" + prompt + ".gsm", path);
}

// Empty when the scorer gave the trial no score. The calibrated case leaves the switch for the
// last return, so there is a value to return on each path.
std::optional<double> ScoreOf(const TrialResult& trial, Scorer scorer) {
  switch (scorer) {
    case Scorer::kKit:
      return trial.kit;
    case Scorer::kSphericity:
      return trial.sphericity;
    case Scorer::kCalibrated:
      break;
  }
  return trial.calibrated;
}

TEST_F(KitTest, EvaluatesAListOfTwoSpeakersInPrivateKits) {
  // alice is enrolled in the kit itself so that the end of the test can show that the evaluation
  // left her as she was.
  ASSERT_TRUE(Enrol("alice", {Speech("vm-options")}).ok());
  const Result<UserInfo> alice_before = kit_->User("alice");
  ASSERT_TRUE(alice_before.ok());
  // A fatal failure inside a helper ends just the helper; this macro stops the test too.
  ASSERT_NO_FATAL_FAILURE(WriteFrenchSpeech("vm-options", Recording("armelle1.wav")));
  ASSERT_NO_FATAL_FAILURE(WriteFrenchSpeech("conf-usermenu", Recording("armelle2.wav")));
  // The comma makes these two recordings one enrolment.
  const std::string allison = Speech("demo-abouttotry") + "," + Speech("demo-moreinfo");
  const std::string list = Recording("trials.tsv");
  vp::testing::WriteText(list, "# enrolment\ttest\tlabel\n" +
                                   allison + "\t" + Speech("conf-usermenu") + "\ttarget\n" +
                                   allison + "\tarmelle1.wav\tnontarget\n"
                                   "armelle1.wav\tarmelle2.wav\ttarget\n"
                                   "armelle1.wav\t" + Speech("conf-usermenu") + "\tnontarget\n");

  EvaluateOptions options;
  options.threshold = 70;  // every scorer's, the calibrated one's too when it has none of its own
  std::vector<std::string> tasks;
  // Returning true lets the evaluation go on, while the task names are gathered to check their
  // order.
  options.progress = [&tasks](const std::string& task, int) {
    tasks.push_back(task);
    return true;
  };
  const Result<EvaluationReport> report = kit_->Evaluate(list, options);
  ASSERT_TRUE(report.ok()) << report.error().reason;
  EXPECT_EQ(report->list, list);
  EXPECT_EQ(report->targets, 2);
  EXPECT_EQ(report->nontargets, 2);
  EXPECT_EQ(report->enrolments, 2);
  // Trials that share an enrolment follow it directly, so each of the two enrolments is made once
  // and not once per trial.
  EXPECT_EQ(tasks, (std::vector<std::string>{"evaluating trials.tsv", "enrolment 1/2", "trial 1/4", "trial 2/4",
                                             "enrolment 2/2", "trial 3/4", "trial 4/4"}));
  ASSERT_EQ(report->trials.size(), 4u);
  for (std::size_t i = 0; i < report->trials.size(); ++i) {
    const TrialResult& trial = report->trials[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(trial.line, static_cast<int>(i) + 2);
    EXPECT_EQ(trial.target, i % 2 == 0);
    ASSERT_TRUE(trial.kit && trial.variance && trial.trajectory);
    // The kit's score is a mean with variance weighted five to one: a variance of 80 and a
    // trajectory of 50 give (400 + 50) / 6 = 75.
    EXPECT_NEAR(*trial.kit, (5 * *trial.variance + *trial.trajectory) / 6, 1e-9);
    // A missing length counts as 0 and fails the check.
    EXPECT_GT(trial.test_seconds.value_or(0), 1.0);
    EXPECT_TRUE(trial.calibrated && trial.normalised_divergence) << trial.calibrated_refused;
  }
  EXPECT_EQ(report->trials[1].test, Recording("armelle1.wav"));  // relative to the list

  // Each scorer's rates are those of the trials' scores.
  ASSERT_EQ(report->scorers.size(), 3u);
  // The rates are counted again from the single scores, apart from the code that made the report,
  // and the two must agree.
  for (const ScorerRates& rates : report->scorers) {
    SCOPED_TRACE(ScorerName(rates.scorer));
    ASSERT_EQ(rates.error, "");
    EXPECT_EQ(rates.at_threshold.threshold, 70);
    int missed = 0;
    int false_alarms = 0;
    std::vector<double> scores;
    for (const TrialResult& trial : report->trials) {
      const std::optional<double> score = ScoreOf(trial, rates.scorer);
      if (score) scores.push_back(*score);
      // A refused trial has no score and counts as rejected: a miss for a target, no false alarm
      // for a nontarget. A score of exactly 70 is accepted.
      const bool accepted = score && *score >= 70;
      missed += trial.target && !accepted ? 1 : 0;
      false_alarms += !trial.target && accepted ? 1 : 0;
    }
    // The list has two targets and two nontargets, so one missed target is a rate of 0.5.
    EXPECT_DOUBLE_EQ(rates.at_threshold.miss, missed / 2.0);
    EXPECT_DOUBLE_EQ(rates.at_threshold.false_alarm, false_alarms / 2.0);
    // The smallest and largest score are dereferenced below, which needs at least one score.
    ASSERT_FALSE(scores.empty());
    // The equal-error threshold may lie between two scores, but not outside their range.
    EXPECT_GE(rates.eer_threshold, *std::min_element(scores.begin(), scores.end()));
    EXPECT_LE(rates.eer_threshold, *std::max_element(scores.begin(), scores.end()));
    EXPECT_GE(rates.eer, 0);
    EXPECT_LE(rates.eer, 1);
    ASSERT_GE(rates.curve.size(), 3u);  // accept all, each distinct score, reject all
    EXPECT_EQ(rates.curve.front().miss, 0);
    EXPECT_EQ(rates.curve.back().false_alarm, 0);
  }
  EXPECT_EQ(report->speakers.size(), 2u);

  // The kit's users are as they were.
  const Result<std::vector<std::string>> users = kit_->Users();
  // Speakers enrolled for the evaluation must not appear among the kit's users, and alice must
  // keep her recordings and model path.
  ASSERT_TRUE(users.ok());
  EXPECT_EQ(*users, std::vector<std::string>{"alice"});
  const Result<UserInfo> alice_after = kit_->User("alice");
  ASSERT_TRUE(alice_after.ok());
  ASSERT_EQ(alice_after->recordings.size(), alice_before->recordings.size());
  EXPECT_EQ(alice_after->recordings[0].model_path, alice_before->recordings[0].model_path);

  // Stopped by the callback at its second trial.
  options.progress = [](const std::string& task, int) { return task != "trial 2/4"; };
  // The list and threshold are the ones that worked above, so the callback's false is the sole
  // reason to stop. The answer is an error and not a report of the trials done so far.
  const Result<EvaluationReport> stopped = kit_->Evaluate(list, options);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind, Error::Kind::kCancelled);
}

TEST_F(KitTest, EvaluationErrorsComeBeforeAnyEnrolment) {
  const std::string list = Recording("trials.tsv");
  // A valid list with one target and one nontarget, so the cases that use it can fail only through
  // their options.
  vp::testing::WriteText(list, Speech("demo-abouttotry") + "\t" + Speech("vm-options") + "\ttarget\n" +
                                   Speech("demo-abouttotry") + "\t" + Speech("conf-usermenu") + "\tnontarget\n");
  struct Case {
    const char* name;
    std::string list;
    EvaluateOptions options;
    Error::Kind kind;
  };
  EvaluateOptions bad_threshold;
  // Just above the highest threshold accepted.
  bad_threshold.threshold = 101;
  EvaluateOptions bad_calibration;
  // No such file is written, so the calibration is missing while the list is good.
  bad_calibration.calibration_file = Recording("none.calibration");
  // A path that names nothing is reported as not found; a folder in place of the list, or a
  // threshold out of range, is an invalid argument.
  const std::vector<Case> cases{
      {"MissingList", Recording("none.tsv"), {}, Error::Kind::kNotFound},
      {"ListIsAFolder", home_.Path("recordings"), {}, Error::Kind::kInvalidArgument},
      {"ThresholdOver100", list, bad_threshold, Error::Kind::kInvalidArgument},
      {"MissingCalibration", list, bad_calibration, Error::Kind::kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<EvaluationReport> report = kit_->Evaluate(c.list, c.options);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().kind, c.kind) << report.error().reason;
  }
}

}  // namespace
}  // namespace vp::kit::testing
