// vox evaluate TRIALS.tsv: scores a labelled trial list with every scorer,
// each enrolment in a private kit of its own, and reports the error rates of
// each scorer: the equal error rate, the threshold at it, and the miss and
// false-alarm rates at the threshold in use.
//
// The calibrated scorer normalises each trial against a cohort: the list's
// enrolments of speakers other than the claimed one and the tested one, as
// a store holds other users. Two enrolments are of one speaker when some test
// recording is a target trial of both; a test recording is of the speaker of
// the enrolments it is a target trial of. The tested speaker is left out
// because in a store of many users one entry of theirs would weigh nothing
// in the cohort's mean, while in a list of a few speakers it would weigh a
// quarter or more and make impostors look easy to refuse. An enrolment that
// holds the trial's test recording is never in its cohort.
//
// vox calibrate TRIALS.tsv... -o FILE: the same scoring of each list, then
// the calibration fitted on all their normalised divergences, written with
// the lists' speakers (their enrolments pooled per list) as the file's
// cohort.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "det_plot.h"
#include "error_rates.h"
#include "kit_paths.h"
#include "number_option.h"
#include "private_kit.h"
#include "trial_list.h"
#include "verify_threshold.h"
#include "vp/calibration/calibrated_score.h"
#include "vp/platform/file_io.h"

namespace vox {
namespace {

namespace fs = std::filesystem;

struct EvaluateOptions {
  std::string list;
  double threshold = kDefaultThreshold;
  double calibrated_threshold = vp::calibration::kCalibratedThreshold;
  std::string det;
  std::string calibration;  // empty: the installed one
  std::string output;       // vox calibrate: the calibration file to write
};

nlohmann::json ScoreOrNull(const std::optional<double>& score) {
  return score ? nlohmann::json(*score) : nlohmann::json();
}

// The trials that share one enrolment (the same recordings in the same order).
struct EnrolmentGroup {
  std::vector<std::string> recordings;
  std::vector<std::size_t> trials;  // indexes into the trial list
  EnrolmentOutcome outcome;
  SphericityEnrolment speech;  // pooled speech statistics, for the calibrated scorer
  std::size_t speaker = 0;     // groups of one speaker share it
};

std::vector<EnrolmentGroup> GroupByEnrolment(const std::vector<TrialLine>& trials) {
  std::vector<EnrolmentGroup> groups;
  std::map<std::vector<std::string>, std::size_t> index;
  for (std::size_t i = 0; i < trials.size(); ++i) {
    const auto [where, added] = index.emplace(trials[i].enrolment, groups.size());
    if (added) groups.push_back({trials[i].enrolment, {}, {}, {}, groups.size()});
    groups[where->second].trials.push_back(i);
  }
  return groups;
}

// One scorer's error rates, or why there are none, with its refusals counted
// by reason.
struct ScorerReport {
  const char* name;
  double threshold;
  std::optional<ErrorRates> rates;
  std::string error;
  std::map<std::string, int> refusals;
};

ScorerReport Report(const char* name, const std::vector<TrialLine>& trials, const std::vector<TrialOutcome>& outcomes,
                    ScorerResult TrialOutcome::*scorer, double threshold) {
  ScorerReport report{name, threshold, std::nullopt, {}, {}};
  std::vector<ScoredTrial> scored;
  for (std::size_t i = 0; i < trials.size(); ++i) {
    const ScorerResult& result = outcomes[i].*scorer;
    scored.push_back({trials[i].target, result.score});
    if (!result.score) ++report.refusals[result.refused];
  }
  report.rates = ComputeErrorRates(scored, threshold, &report.error);
  return report;
}

nlohmann::json ReportJson(const ScorerReport& report) {
  nlohmann::json object;
  if (report.rates) {
    const ErrorRates& r = *report.rates;
    object["eer_percent"] = 100 * r.eer;
    object["eer_threshold"] = r.eer_threshold;
    object["threshold"] = report.threshold;
    object["miss_percent"] = 100 * r.at_threshold.miss;
    object["false_alarm_percent"] = 100 * r.at_threshold.false_alarm;
  } else {
    object["error"] = report.error;
  }
  int refused = 0;
  for (const auto& [reason, count] : report.refusals) refused += count;
  object["refused_trials"] = refused;
  object["refusals"] = report.refusals;
  return object;
}

std::string ReportText(const ScorerReport& report) {
  std::string text = std::string(report.name) + ": ";
  if (report.rates) {
    const ErrorRates& r = *report.rates;
    text += "EER " + TwoDecimals(100 * r.eer) + " % at threshold " + TwoDecimals(r.eer_threshold) + "; at threshold " +
            TwoDecimals(report.threshold) + ": miss " + TwoDecimals(100 * r.at_threshold.miss) + " %, false alarm " +
            TwoDecimals(100 * r.at_threshold.false_alarm) + " %";
  } else {
    text += "no error rates: " + report.error;
  }
  int refused = 0;
  for (const auto& [reason, count] : report.refusals) refused += count;
  if (refused > 0) {
    text += "\n  refused trials (counted as rejected): " + std::to_string(refused);
    for (const auto& [reason, count] : report.refusals) text += "\n    " + std::to_string(count) + " x " + reason;
  }
  return text;
}

// Speakers of the groups: groups that share a target test recording are one
// speaker (joined transitively); the others are a speaker each.
void JoinSpeakers(std::vector<EnrolmentGroup>& groups, const std::vector<TrialLine>& trials) {
  std::map<std::string, std::size_t> first_group_of_target;
  for (EnrolmentGroup& group : groups) {
    for (const std::size_t i : group.trials) {
      if (!trials[i].target) continue;
      const auto [where, added] = first_group_of_target.emplace(trials[i].test, group.speaker);
      if (added) continue;
      const std::size_t from = group.speaker;
      const std::size_t to = where->second;
      if (from == to) continue;
      for (EnrolmentGroup& other : groups) other.speaker = other.speaker == from ? to : other.speaker;
      for (auto& [test, speaker] : first_group_of_target) speaker = speaker == from ? to : speaker;
    }
  }
}

class Evaluation {
 public:
  Evaluation(Output& out, const EvaluateOptions& options, bool calibrate)
      : out_(out), options_(options), calibrate_(calibrate) {}

  int Run() {
    std::string why;
    const std::optional<std::vector<TrialLine>> trials = ReadList(&why);
    if (!trials) return Fail(options_.list + ": " + why);
    trials_ = *trials;
    int targets = 0;
    for (const TrialLine& trial : trials_) targets += trial.target ? 1 : 0;
    if (targets == 0 || targets == static_cast<int>(trials_.size())) {
      return Fail(options_.list + ": the list needs both target and nontarget trials");
    }
    // The model list the user's kit works with, else the installed one; read
    // before any private kit changes where the working folder is.
    const std::string model_list = fs::exists(WorkingModelList()) ? WorkingModelList() : InstalledModelList();
    if (!fs::exists(model_list)) return Fail("the kit's model list " + model_list + " is missing (run `vox setup`)");

    const std::string calibration_file =
        options_.calibration.empty() ? InstalledCalibration() : options_.calibration;
    std::optional<vp::calibration::Calibration> calibration = vp::calibration::ReadCalibration(calibration_file, &why);
    if (!calibration) return Fail("the calibration cannot be read: " + why);
    calibration_ = std::move(*calibration);
    calibration_file_ = calibration_file;

    groups_ = GroupByEnrolment(trials_);
    outcomes_.resize(trials_.size());
    for (const EnrolmentGroup& group : groups_)
      total_steps_ += static_cast<int>(group.recordings.size() + group.trials.size());
    out_.SetTask("evaluating " + fs::path(options_.list).filename().string());
    for (EnrolmentGroup& group : groups_) {
      if (!RunGroup(group, model_list, &why)) return Fail(why);
    }
    JoinSpeakers(groups_, trials_);
    ScoreCalibrated();
    if (calibrate_) return kExitOk;  // the caller fits on what the lists gave
    return Finish(targets);
  }

  // The normalised divergence of every trial the calibrated scorer scored.
  std::vector<vp::calibration::LabelledDivergence> LabelledDivergences() const {
    std::vector<vp::calibration::LabelledDivergence> labelled;
    for (std::size_t i = 0; i < trials_.size(); ++i) {
      if (outcomes_[i].normalised_divergence) labelled.push_back({*outcomes_[i].normalised_divergence, trials_[i].target});
    }
    return labelled;
  }

  // The speech statistics of each speaker's enrolments, pooled.
  std::vector<vp::sphericity::RecordingStatistics> SpeakerStatistics() const {
    std::map<std::size_t, vp::sphericity::RecordingStatistics> speakers;
    for (const EnrolmentGroup& group : groups_) {
      if (group.speech.statistics) speakers[group.speaker] += *group.speech.statistics;
    }
    std::vector<vp::sphericity::RecordingStatistics> pooled;
    for (const auto& [speaker, statistics] : speakers) pooled.push_back(statistics);
    return pooled;
  }

 private:
  std::optional<std::vector<TrialLine>> ReadList(std::string* why) const {
    if (const std::optional<std::string> kind = FileKindProblem(options_.list)) {
      *why = *kind == kNoSuchFile ? *kind : *kind + "; a trial list must be a regular file";
      return std::nullopt;
    }
    // Opened without blocking and checked again on the descriptor: what is
    // read is a regular file, even if something else took its place.
    const std::optional<std::string> text = vp::ReadRegularFile(options_.list);
    if (!text) {
      *why = vp::ErrnoMessage("cannot be read");
      return std::nullopt;
    }
    const std::string folder = fs::absolute(options_.list).parent_path().string();
    return ParseTrialList(*text, folder, why);
  }

  bool RunGroup(EnrolmentGroup& group, const std::string& model_list, std::string* why) {
    const std::unique_ptr<PrivateKit> kit = PrivateKit::Open(model_list, why);
    if (!kit) return false;
    Step("enrolment " + std::to_string(++groups_done_) + "/" + std::to_string(groups_.size()));
    if (!kit->Enrol(group.recordings, group.outcome, why)) return false;
    group.speech = kit->speech();
    steps_ += static_cast<int>(group.recordings.size()) - 1;
    for (const std::size_t i : group.trials) {
      Step("trial " + std::to_string(++trials_done_) + "/" + std::to_string(trials_.size()));
      if (!kit->Score(trials_[i].test, outcomes_[i], why)) return false;
    }
    return true;
  }

  // The calibrated score of every trial, against the cohort of the list's
  // other speakers (with the calibration's own when they are too few).
  void ScoreCalibrated() {
    std::map<std::string, std::size_t> speaker_of_test;
    for (const EnrolmentGroup& group : groups_) {
      for (const std::size_t i : group.trials) {
        if (trials_[i].target) speaker_of_test[trials_[i].test] = group.speaker;
      }
    }
    for (const EnrolmentGroup& group : groups_) {
      for (const std::size_t i : group.trials) {
        TrialOutcome& o = outcomes_[i];
        const std::string& refused = !group.speech.statistics ? group.speech.refused : o.test_speech.refused;
        if (!group.speech.statistics || !o.test_speech.statistics) {
          o.calibrated.refused = refused;
          continue;
        }
        std::vector<vp::sphericity::RecordingStatistics> others;
        for (const EnrolmentGroup& other : groups_) {
          const bool holds_test = std::find(other.recordings.begin(), other.recordings.end(), trials_[i].test) !=
                                  other.recordings.end();
          const auto tested = speaker_of_test.find(trials_[i].test);
          const bool of_tested_speaker = tested != speaker_of_test.end() && tested->second == other.speaker;
          if (other.speaker != group.speaker && !of_tested_speaker && other.speech.statistics && !holds_test) {
            others.push_back(*other.speech.statistics);
          }
        }
        const auto cohort = vp::calibration::SelectCohort(others, calibration_);
        std::string why;
        o.normalised_divergence =
            vp::calibration::NormalisedDivergence(*group.speech.statistics, *o.test_speech.statistics, cohort, &why);
        if (!o.normalised_divergence) {
          o.calibrated.refused = why.empty() ? "the calibrated scorer gave no reason" : why;
          continue;
        }
        o.calibrated.score = vp::calibration::ScoreOfLogLikelihoodRatio(
            vp::calibration::LogLikelihoodRatio(calibration_, *o.normalised_divergence));
      }
    }
  }

  // The rates the calibration fitted on this list itself would give at the
  // calibrated threshold: how far the calibration in use is from this list's
  // own (the equal error rate is the same under any calibration).
  std::string CalibrationReport(nlohmann::json& object) const {
    const std::vector<vp::calibration::LabelledDivergence> labelled = LabelledDivergences();
    std::string why;
    const std::optional<vp::calibration::Calibration> fit = vp::calibration::FitCalibration(labelled, &why);
    object["calibration"] = calibration_file_;
    if (!fit) return "\ncalibration fitted on this list: none (" + why + ")";
    std::vector<ScoredTrial> scored;
    for (const auto& trial : labelled) {
      scored.push_back({trial.target, vp::calibration::ScoreOfLogLikelihoodRatio(
                                          vp::calibration::LogLikelihoodRatio(*fit, trial.normalised_divergence))});
    }
    const std::optional<ErrorRates> rates = ComputeErrorRates(scored, options_.calibrated_threshold, &why);
    if (!rates) return "";
    object["calibration_fitted_on_list"] = {{"offset", fit->offset},
                                            {"slope", fit->slope},
                                            {"miss_percent", 100 * rates->at_threshold.miss},
                                            {"false_alarm_percent", 100 * rates->at_threshold.false_alarm}};
    return "\ncalibration in use: " + calibration_file_ + "; fitted on this list instead (offset " +
           TwoDecimals(fit->offset) + ", slope " + TwoDecimals(fit->slope) + "), at threshold " +
           TwoDecimals(options_.calibrated_threshold) + ": miss " + TwoDecimals(100 * rates->at_threshold.miss) +
           " %, false alarm " + TwoDecimals(100 * rates->at_threshold.false_alarm) + " %";
  }

  // Draws the bar (on a terminal only: --json prints one object).
  void Step(const std::string& what) {
    if (out_.live()) out_.Progress(what, total_steps_ > 0 ? 100 * steps_ / total_steps_ : 0);
    ++steps_;
  }

  int Finish(int targets) {
    const std::vector<ScorerReport> reports{
        Report("kit", trials_, outcomes_, &TrialOutcome::kit, options_.threshold),
        Report("sphericity", trials_, outcomes_, &TrialOutcome::sphericity, options_.threshold),
        Report("calibrated", trials_, outcomes_, &TrialOutcome::calibrated, options_.calibrated_threshold)};

    nlohmann::json object{{"command", "evaluate"},
                          {"list", options_.list},
                          {"trials", trials_.size()},
                          {"targets", targets},
                          {"nontargets", static_cast<int>(trials_.size()) - targets},
                          {"enrolments", groups_.size()},
                          {"threshold", options_.threshold},
                          {"calibrated_threshold", options_.calibrated_threshold}};
    nlohmann::json refused_enrolment = nlohmann::json::array();
    for (const EnrolmentGroup& group : groups_) {
      for (const EnrolmentRefusal& refusal : group.outcome.refused) {
        nlohmann::json item{{"file", refusal.file}, {"reason", refusal.reason}};
        if (refusal.variance) item["V"] = *refusal.variance;
        refused_enrolment.push_back(item);
      }
    }
    object["refused_enrolment_recordings"] = refused_enrolment;
    for (const ScorerReport& report : reports) object["scorers"][report.name] = ReportJson(report);
    nlohmann::json results = nlohmann::json::array();
    for (std::size_t i = 0; i < trials_.size(); ++i) {
      const TrialOutcome& o = outcomes_[i];
      nlohmann::json item{{"line", trials_[i].line},
                          {"label", trials_[i].target ? "target" : "nontarget"},
                          {"test", trials_[i].test},
                          {"kit", ScoreOrNull(o.kit.score)},
                          {"V", ScoreOrNull(o.parts ? std::optional<double>(o.parts->variance) : std::nullopt)},
                          {"T", ScoreOrNull(o.parts ? std::optional<double>(o.parts->trajectory) : std::nullopt)},
                          {"test_seconds", ScoreOrNull(o.test_seconds)},
                          {"sphericity", ScoreOrNull(o.sphericity.score)},
                          {"calibrated", ScoreOrNull(o.calibrated.score)},
                          {"normalised_divergence", ScoreOrNull(o.normalised_divergence)}};
      if (!o.kit.score) item["kit_refused"] = o.kit.refused;
      if (!o.sphericity.score) item["sphericity_refused"] = o.sphericity.refused;
      if (!o.calibrated.score) item["calibrated_refused"] = o.calibrated.refused;
      results.push_back(item);
    }
    object["results"] = results;

    std::string text = "trials: " + std::to_string(trials_.size()) + " (" + std::to_string(targets) + " target, " +
                       std::to_string(trials_.size() - static_cast<std::size_t>(targets)) + " nontarget), " +
                       std::to_string(groups_.size()) + " enrolments";
    if (!refused_enrolment.empty()) {
      text += "\nenrolment recordings refused: " + std::to_string(refused_enrolment.size());
      for (const EnrolmentGroup& group : groups_) {
        for (const EnrolmentRefusal& refusal : group.outcome.refused) {
          text += "\n  " + refusal.file + ": " + refusal.reason +
                  (refusal.variance ? " (V " + TwoDecimals(*refusal.variance) + ")" : "");
        }
      }
    }
    for (const ScorerReport& report : reports) text += "\n" + ReportText(report);
    text += CalibrationReport(object);

    if (!options_.det.empty()) {
      std::vector<DetCurve> curves;
      for (const ScorerReport& report : reports) {
        if (report.rates) curves.push_back({report.name, report.rates->curve, report.rates->eer});
      }
      const std::string svg = DetPlotSvg(curves, "DET: " + fs::path(options_.list).filename().string());
      if (!WriteFile(options_.det, svg)) return Fail(vp::ErrnoMessage("cannot write " + options_.det));
      object["det"] = options_.det;
      text += "\nDET curves: " + options_.det;
    }
    out_.Result(object, text);
    return kExitOk;
  }

  static bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
  }

  int Fail(const std::string& message) {
    out_.Error(calibrate_ ? "calibrate" : "evaluate", message);
    return kExitError;
  }

  Output& out_;
  const EvaluateOptions& options_;
  const bool calibrate_;
  vp::calibration::Calibration calibration_;
  std::string calibration_file_;
  std::vector<TrialLine> trials_;
  std::vector<EnrolmentGroup> groups_;
  std::vector<TrialOutcome> outcomes_;
  int total_steps_ = 0;
  int steps_ = 0;
  int groups_done_ = 0;
  int trials_done_ = 0;
};

// TRIALS and --calibration, shared by evaluate and calibrate.
void AddListOptions(CLI::App* app, EvaluateOptions& options) {
  app->add_option("TRIALS", options.list,
                  "Tab-separated trial list: enrolment recordings (comma-separated), test recording, target or "
                  "nontarget; '#' comments and blank lines allowed; relative paths are relative to the list")
      ->required();
  app->add_option("--calibration", options.calibration,
                  "The calibration of the calibrated scorer (made by `vox calibrate`; default: the installed "
                  "calibration.text)");
}

}  // namespace

Command AddEvaluateCommand(CLI::App& parent) {
  auto options = std::make_shared<EvaluateOptions>();
  CLI::App* app = parent.add_subcommand(
      "evaluate",
      "Score a labelled trial list with every scorer (kit, sphericity, calibrated) and print each scorer's equal "
      "error rate, the threshold at it, and the miss and false-alarm rates at the threshold. Each enrolment is "
      "made in a private kit; the user's own registry is not touched.");
  AddListOptions(app, *options);
  app->add_option("-t,--threshold", options->threshold,
                  "The threshold of the kit and sphericity scorers whose miss and false-alarm rates are shown")
      ->default_val(kDefaultThreshold)
      ->check(FiniteNumber())
      ->check(CLI::Range(0.0, 100.0));
  app->add_option("--calibrated-threshold", options->calibrated_threshold,
                  "The threshold of the calibrated scorer whose rates are shown")
      ->default_val(vp::calibration::kCalibratedThreshold)
      ->check(FiniteNumber())
      ->check(CLI::Range(0.0, 100.0));
  app->add_option("--det", options->det, "Write the DET curves of every scorer to this SVG file");
  return {app, [options](Output& out) { return Evaluation(out, *options, false).Run(); }};
}

// vox calibrate: each list scored on its own (its cohort is its own other
// speakers), the fit over all their trials, every list's speakers as the
// file's cohort.
int Calibrate(Output& out, const EvaluateOptions& options, const std::vector<std::string>& lists) {
  std::vector<vp::calibration::LabelledDivergence> labelled;
  std::vector<vp::sphericity::RecordingStatistics> speakers;
  for (const std::string& list : lists) {
    EvaluateOptions one = options;
    one.list = list;
    Evaluation evaluation(out, one, true);
    if (const int status = evaluation.Run(); status != kExitOk) return status;
    const auto more = evaluation.LabelledDivergences();
    labelled.insert(labelled.end(), more.begin(), more.end());
    const auto voices = evaluation.SpeakerStatistics();
    speakers.insert(speakers.end(), voices.begin(), voices.end());
  }
  std::string why;
  std::optional<vp::calibration::Calibration> fit = vp::calibration::FitCalibration(labelled, &why);
  if (!fit) {
    out.Error("calibrate", why);
    return kExitError;
  }
  for (const vp::sphericity::RecordingStatistics& statistics : speakers) {
    fit->cohort.push_back({"speaker" + std::to_string(fit->cohort.size() + 1), statistics});
  }
  // The cohort holds statistics of voices: owner-only, like every file of the
  // kit that does.
  std::optional<vp::ReplacementFile> file = vp::ReplacementFile::Create(options.output, vp::kOwnerOnlyFileMode);
  if (!file || !file->WriteAll(vp::calibration::CalibrationText(*fit)) || !file->Commit()) {
    out.Error("calibrate", vp::ErrnoMessage("cannot write " + options.output));
    return kExitError;
  }
  const nlohmann::json object{{"command", "calibrate"},      {"lists", lists},      {"trials", labelled.size()},
                              {"offset", fit->offset},       {"slope", fit->slope}, {"cohort", fit->cohort.size()},
                              {"file", options.output}};
  out.Result(object, options.output + ": offset " + TwoDecimals(fit->offset) + ", slope " + TwoDecimals(fit->slope) +
                         ", fitted on " + std::to_string(labelled.size()) + " trials; cohort of " +
                         std::to_string(fit->cohort.size()) + " speakers");
  return kExitOk;
}

Command AddCalibrateCommand(CLI::App& parent) {
  auto options = std::make_shared<EvaluateOptions>();
  CLI::App* app = parent.add_subcommand(
      "calibrate",
      "Fit the calibrated scorer on labelled trial lists (the format of `vox evaluate`; each list is scored on "
      "its own, against its own other speakers) and write the calibration, with the lists' speakers as its "
      "cohort, for `--calibration FILE`. Each enrolment is made in a private kit; the user's own registry is not "
      "touched.");
  auto lists = std::make_shared<std::vector<std::string>>();
  app->add_option("TRIALS", *lists,
                  "Tab-separated trial lists, as vox evaluate reads them; pool lists of different lengths here "
                  "rather than joining them into one file (their enrolments would be each other's cohort)")
      ->required();
  app->add_option("--calibration", options->calibration,
                  "The calibration whose cohort is added when a list has too few speakers (default: the installed "
                  "calibration.text)");
  app->add_option("-o,--output", options->output, "The calibration file to write (owner-only)")->required();
  return {app, [options, lists](Output& out) { return Calibrate(out, *options, *lists); }};
}

}  // namespace vox
