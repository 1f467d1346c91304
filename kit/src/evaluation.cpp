/*
 * Runs a labelled trial list through three scorers and gathers their error rates and per-trial
 * scores in one report. Inputs are checked first; then each group of trials sharing an enrolment
 * gets a kit of its own, which enrols the recordings and scores the group's trials. Only after the
 * last group are speakers joined and the calibrated scores computed, because these compare
 * enrolments across groups. Results meet in a vector parallel to the trial list, so a trial's
 * index finds both its line and its outcome. A progress callback that returns false ends the run
 * with kCancelled.
 */
#include "evaluation.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "error_rates.h"
#include "evaluation_cohort.h"
#include "evaluation_kit.h"
#include "trial_list.h"
#include "vp/calibration/calibrated_score.h"
#include "vp/platform/file_io.h"

namespace vp::kit {
namespace {

namespace fs = std::filesystem;
using Kind = Error::Kind;

bool IsThreshold(double value) { return std::isfinite(value) && value >= 0.0 && value <= 100.0; }

// The trials of the list at path; relative paths are relative to its folder.
Result<std::vector<TrialLine>> ReadList(const std::string& path) {
  // Checked before opening so that a missing file is reported as kNotFound and a folder or device
  // as kInvalidArgument, apart from the kStorage of a failed read.
  if (const std::optional<std::string> kind = FileKindProblem(path)) {
    if (*kind == kNoSuchFile) return Error{Kind::kNotFound, path + ": " + *kind};
    return Error{Kind::kInvalidArgument, path + ": " + *kind + "; a trial list must be a regular file"};
  }
  // Opened without blocking and checked again on the descriptor: what is
  // read is a regular file, even if something else took its place.
  const std::optional<std::string> text = ReadRegularFile(path);
  if (!text) return Error{Kind::kStorage, path + ": " + ErrnoMessage("cannot be read")};
  // A bare file name has an empty parent path; making it absolute first gives the current folder
  // instead.
  const std::string folder = fs::absolute(path).parent_path().string();
  std::string why;
  std::optional<std::vector<TrialLine>> trials = ParseTrialList(*text, folder, &why);
  if (!trials) return Error{Kind::kInvalidArgument, path + ": " + why};
  return std::move(*trials);
}

// One scorer's error rates at threshold, with its refusals counted by reason.
ScorerRates RatesOf(Scorer scorer, const std::vector<TrialLine>& trials, const std::vector<TrialOutcome>& outcomes,
                    ScorerResult TrialOutcome::*result_of, double threshold) {
  // result_of selects which scorer's member is read from each outcome, so this one function serves
  // all three scorers.
  ScorerRates rates;
  rates.scorer = scorer;
  // Set before the computation so the report still carries the threshold when ComputeErrorRates
  // fails and only the error text is filled in.
  rates.at_threshold.threshold = threshold;
  std::vector<ScoredTrial> scored;
  for (std::size_t i = 0; i < trials.size(); ++i) {
    const ScorerResult& result = outcomes[i].*result_of;
    scored.push_back({trials[i].target, result.score});
    if (!result.score) ++rates.refusals[result.refused];
  }
  std::optional<ErrorRates> computed = ComputeErrorRates(scored, threshold, &rates.error);
  if (computed) {
    rates.eer = computed->eer;
    rates.eer_threshold = computed->eer_threshold;
    rates.at_threshold = computed->at_threshold;
    rates.curve = std::move(computed->curve);
  }
  return rates;
}

// The calibration fitted on the list's own normalised divergences, and its
// rates at the calibrated threshold; why there is none.
void FitOnList(const std::vector<TrialLine>& trials, const std::vector<TrialOutcome>& outcomes, double threshold,
               EvaluationReport& report) {
  // Trials without a divergence are left out of both the fit and its rates. The rates are measured
  // on the same trials the fit was made from, so they describe this list, not how the fit would do
  // on new recordings.
  std::vector<calibration::LabelledDivergence> labelled;
  for (std::size_t i = 0; i < trials.size(); ++i) {
    if (outcomes[i].normalised_divergence) labelled.push_back({*outcomes[i].normalised_divergence, trials[i].target});
  }
  std::string why;
  const std::optional<calibration::Calibration> fit = calibration::FitCalibration(labelled, &why);
  if (!fit) {
    report.no_list_calibration = why;
    return;
  }
  std::vector<ScoredTrial> scored;
  for (const calibration::LabelledDivergence& trial : labelled) {
    scored.push_back({trial.target, calibration::ScoreOfLogLikelihoodRatio(
                                        calibration::LogLikelihoodRatio(*fit, trial.normalised_divergence))});
  }
  const std::optional<ErrorRates> rates = ComputeErrorRates(scored, threshold, &why);
  if (rates) report.calibration_fitted_on_list = ListCalibration{fit->offset, fit->slope, rates->at_threshold};
}

// One object serves one Run: the step counters accumulate and are not reset. options_ is a
// reference, so the caller's options must outlive the object.
class Evaluation {
 public:
  Evaluation(std::string path, const EvaluateOptions& options) : path_(std::move(path)), options_(options) {}

  Result<EvaluationReport> Run(const std::string& model_list, const std::string& calibration_file) {
    // The calibrated scorer takes its own option first, then the general threshold, then its
    // default. A threshold of 60 alone therefore applies to all scorers, while a
    // calibrated_threshold of 70 alone leaves the other two at the kit default.
    const double threshold = options_.threshold.value_or(DefaultThreshold(Scorer::kKit));
    const double calibrated_threshold =
        options_.calibrated_threshold.value_or(options_.threshold.value_or(DefaultThreshold(Scorer::kCalibrated)));
    if (!IsThreshold(threshold) || !IsThreshold(calibrated_threshold)) {
      return Error{Kind::kInvalidArgument, "the threshold must be a number from 0 to 100"};
    }
    Result<std::vector<TrialLine>> trials = ReadList(path_);
    if (!trials) return trials.error();
    trials_ = std::move(*trials);
    int targets = 0;
    for (const TrialLine& trial : trials_) targets += trial.target ? 1 : 0;
    // Also turns away an empty list, which has zero targets. Failing here spares the engine work,
    // since ComputeErrorRates would refuse a one-sided list anyway.
    if (targets == 0 || targets == static_cast<int>(trials_.size())) {
      return Error{Kind::kInvalidArgument, path_ + ": the list needs both target and nontarget trials"};
    }
    if (!fs::exists(model_list)) {
      return Error{Kind::kNotFound, "the kit's model list " + model_list + " is missing (run `vox setup`)"};
    }
    std::string why;
    // Read before any enrolment, although it is used only after the last one, so that a bad file
    // fails at once and not after the long part of the run.
    std::optional<calibration::Calibration> calibration = calibration::ReadCalibration(calibration_file, &why);
    if (!calibration) {
      return Error{fs::exists(calibration_file) ? Kind::kInvalidArgument : Kind::kNotFound,
                   "the calibration cannot be read: " + why};
    }

    groups_ = GroupByEnrolment(trials_);
    // Sized once, before the groups run: the indexes in group.trials address trials_ and outcomes_
    // alike.
    outcomes_.resize(trials_.size());
    for (const EnrolmentGroup& group : groups_) {
      // One step for each enrolment recording and one for each trial: two groups of 3 recordings
      // and 4 trials each make 14 steps.
      total_steps_ += static_cast<int>(group.recordings.size() + group.trials.size());
    }
    // No step has been counted yet, so this call passes -1 in place of a percentage.
    if (options_.progress && !options_.progress("evaluating " + fs::path(path_).filename().string(), -1)) {
      return Error{Kind::kCancelled, "stopped before the first enrolment of " + path_};
    }
    for (EnrolmentGroup& group : groups_) {
      if (Result<void> done = RunGroup(group, model_list); !done) return done.error();
    }
    // The order matters. Joining needs the complete groups, and the calibrated scorer needs both
    // the joined speaker numbers and the speech statistics that every RunGroup has left in its
    // group; Report then reads the outcomes of both passes.
    JoinSpeakers(groups_, trials_);
    ScoreCalibrated(groups_, trials_, *calibration, outcomes_);
    return Report(targets, threshold, calibrated_threshold, calibration_file);
  }

 private:
  Result<void> RunGroup(EnrolmentGroup& group, const std::string& model_list) {
    // The kit lives only for this call, so the enrolment of one group cannot carry over into the
    // scores of the next.
    Result<std::unique_ptr<EvaluationKit>> kit = EvaluationKit::Open(model_list);
    if (!kit) return kit.error();
    if (Result<void> go = Step("enrolment " + std::to_string(++groups_done_) + "/" + std::to_string(groups_.size()));
        !go) {
      return go;
    }
    if (Result<void> enrolled = (*kit)->Enrol(group.recordings, group.outcome); !enrolled) return enrolled;
    group.speech = (*kit)->speech();
    // Step has already counted one for the enrolment, so the remaining recordings are added here.
    // With 3 recordings out of 14 steps, steps_ is now 3 and the first trial is announced at 21
    // percent.
    steps_ += static_cast<int>(group.recordings.size()) - 1;
    for (const std::size_t i : group.trials) {
      if (Result<void> go = Step("trial " + std::to_string(++trials_done_) + "/" + std::to_string(trials_.size()));
          !go) {
        return go;
      }
      if (Result<void> scored = (*kit)->Score(trials_[i].test, outcomes_[i]); !scored) return scored;
    }
    return {};
  }

  // Tells the caller what comes next and how far the evaluation is; an Error
  // when the caller asks to stop.
  Result<void> Step(const std::string& what) {
    // Taken before the increment, so it tells the work done before this step. The first step
    // reports 0 and the last stays below 100: 13 of 14 gives 92, as the division truncates.
    const int percent = total_steps_ > 0 ? 100 * steps_ / total_steps_ : 0;
    ++steps_;
    if (options_.progress && !options_.progress(what, percent)) {
      return Error{Kind::kCancelled, "stopped before " + what + " of " + path_};
    }
    return {};
  }

  EvaluationReport Report(int targets, double threshold, double calibrated_threshold,
                          const std::string& calibration_file) {
    EvaluationReport report;
    report.list = path_;
    report.targets = targets;
    report.nontargets = static_cast<int>(trials_.size()) - targets;
    report.enrolments = static_cast<int>(groups_.size());
    report.calibration_file = calibration_file;
    for (const EnrolmentGroup& group : groups_) {
      for (const EnrolmentRefusal& refusal : group.outcome.refused) {
        EnrolResult refused;
        refused.file = refusal.file;
        refused.outcome = EnrolResult::Outcome::kRefused;
        refused.reason = refusal.reason;
        refused.variance = refusal.variance;
        report.refused_enrolment_recordings.push_back(std::move(refused));
      }
    }
    // The engine and the sphericity scorer are held to the same threshold; the calibrated scorer
    // has its own.
    report.scorers = {RatesOf(Scorer::kKit, trials_, outcomes_, &TrialOutcome::kit, threshold),
                      RatesOf(Scorer::kSphericity, trials_, outcomes_, &TrialOutcome::sphericity, threshold),
                      RatesOf(Scorer::kCalibrated, trials_, outcomes_, &TrialOutcome::calibrated, calibrated_threshold)};
    for (std::size_t i = 0; i < trials_.size(); ++i) {
      const TrialOutcome& o = outcomes_[i];
      TrialResult trial;
      trial.line = trials_[i].line;
      trial.enrolment = trials_[i].enrolment;
      trial.test = trials_[i].test;
      trial.target = trials_[i].target;
      trial.kit = o.kit.score;
      trial.sphericity = o.sphericity.score;
      trial.calibrated = o.calibrated.score;
      // A reason is copied only where the score is empty, so a reader should test the score first.
      if (!o.kit.score) trial.kit_refused = o.kit.refused;
      if (!o.sphericity.score) trial.sphericity_refused = o.sphericity.refused;
      if (!o.calibrated.score) trial.calibrated_refused = o.calibrated.refused;
      if (o.parts) {
        trial.variance = o.parts->variance;
        trial.trajectory = o.parts->trajectory;
      }
      trial.test_seconds = o.test_seconds;
      trial.normalised_divergence = o.normalised_divergence;
      report.trials.push_back(std::move(trial));
    }
    // Needs the normalised divergences left by ScoreCalibrated. It uses the calibrated threshold
    // so that its rates can be compared with those of the calibrated scorer above.
    FitOnList(trials_, outcomes_, calibrated_threshold, report);
    report.speakers = SpeakerStatistics(groups_);
    return report;
  }

  const std::string path_;
  const EvaluateOptions& options_;
  std::vector<TrialLine> trials_;
  std::vector<EnrolmentGroup> groups_;
  std::vector<TrialOutcome> outcomes_;
  int total_steps_ = 0;
  int steps_ = 0;
  int groups_done_ = 0;
  int trials_done_ = 0;
};

}  // namespace

Result<EvaluationReport> EvaluateTrialList(const std::string& path, const std::string& model_list,
                                           const std::string& default_calibration, const EvaluateOptions& options) {
  // Binds to one of two strings owned by the caller, without a copy; both outlive the Run call.
  const std::string& calibration_file =
      options.calibration_file.empty() ? default_calibration : options.calibration_file;
  return Evaluation(path, options).Run(model_list, calibration_file);
}

}  // namespace vp::kit
