// vox evaluate TRIALS.tsv: the kit's evaluation of a labelled trial list
// (Kit::Evaluate: every scorer, each enrolment in a private kit of its own),
// printed as each scorer's equal error rate, the threshold at it, and the
// miss and false-alarm rates at the threshold in use, with the DET curves
// drawn on request.
//
// vox calibrate TRIALS.tsv... -o FILE: the same evaluation of each list, then
// the calibration fitted on all of them (vp::kit::FitCalibration).

#include <filesystem>
#include <fstream>
#include <system_error>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "det_plot.h"
#include "kit_paths.h"
#include "kit_session.h"
#include "number_option.h"
#include "verify_threshold.h"
#include "vp/kit/calibration_fit.h"
#include "vp/kit/evaluation_json.h"
#include "vp/kit/kit.h"
#include "vp/platform/file_io.h"

namespace vox {
namespace {

namespace fs = std::filesystem;
using vp::kit::EvaluationReport;
using vp::kit::ScorerRates;

// The calibrated scorer's default threshold.
const double kCalibratedThreshold = vp::kit::DefaultThreshold(vp::kit::Scorer::kCalibrated);

// Option values for both commands, filled by CLI11 during parsing and handed on to the kit by
// EvaluateList. Evaluate never reads output. Calibrate reads neither list nor det, takes its lists
// from a separate vector, and keeps both thresholds at their defaults because it offers no options
// for them.
struct EvaluateOptions {
  std::string list;
  double threshold = kDefaultThreshold;
  double calibrated_threshold = kCalibratedThreshold;
  // Empty means that no plot is drawn.
  std::string det;
  std::string calibration;  // empty: the installed one
  std::string output;       // vox calibrate: the calibration file to write
};

int RefusedTrials(const ScorerRates& rates) {
  int refused = 0;
  // Refusals are kept as a count per reason, so two reasons with counts 3 and 2 give 5.
  for (const auto& [reason, count] : rates.refusals) refused += count;
  return refused;
}

std::string RatesText(const ScorerRates& rates) {
  std::string text = std::string(vp::kit::ScorerName(rates.scorer)) + ": ";
  // A scorer reports either rates or an error text. The refusals below are added in both cases, so
  // a scorer without rates still shows what it refused.
  if (rates.error.empty()) {
    // Error rates are fractions and are multiplied by 100 for display: 0.0625 prints as 6.25 %.
    // Thresholds are printed as they are.
    text += "EER " + TwoDecimals(100 * rates.eer) + " % at threshold " + TwoDecimals(rates.eer_threshold) +
            "; at threshold " + TwoDecimals(rates.at_threshold.threshold) + ": miss " +
            TwoDecimals(100 * rates.at_threshold.miss) + " %, false alarm " +
            TwoDecimals(100 * rates.at_threshold.false_alarm) + " %";
  } else {
    text += "no error rates: " + rates.error;
  }
  if (const int refused = RefusedTrials(rates); refused > 0) {
    text += "\n  refused trials (counted as rejected): " + std::to_string(refused);
    for (const auto& [reason, count] : rates.refusals) text += "\n    " + std::to_string(count) + " x " + reason;
  }
  return text;
}

// The report in words.
std::string ReportText(const EvaluationReport& report, double calibrated_threshold) {
  std::string text = "trials: " + std::to_string(report.trials.size()) + " (" + std::to_string(report.targets) +
                     " target, " + std::to_string(report.nontargets) + " nontarget), " +
                     std::to_string(report.enrolments) + " enrolments";
  if (!report.refused_enrolment_recordings.empty()) {
    text += "\nenrolment recordings refused: " + std::to_string(report.refused_enrolment_recordings.size());
    for (const vp::kit::EnrolResult& refused : report.refused_enrolment_recordings) {
      text += "\n  " + refused.file + ": " + refused.reason +
              (refused.variance ? " (V " + TwoDecimals(*refused.variance) + ")" : "");
    }
  }
  for (const ScorerRates& rates : report.scorers) text += "\n" + RatesText(rates);
  // Three outcomes are possible: a fit made on this list, a reason why there is none, or neither,
  // in which case the report says nothing about it. The rates printed here come from the report
  // while the threshold comes from the caller, so the caller must pass the value the evaluation
  // was run with.
  if (const std::optional<vp::kit::ListCalibration>& fit = report.calibration_fitted_on_list) {
    text += "\ncalibration in use: " + report.calibration_file + "; fitted on this list instead (offset " +
            TwoDecimals(fit->offset) + ", slope " + TwoDecimals(fit->slope) + "), at threshold " +
            TwoDecimals(calibrated_threshold) + ": miss " + TwoDecimals(100 * fit->at_threshold.miss) +
            " %, false alarm " + TwoDecimals(100 * fit->at_threshold.false_alarm) + " %";
  } else if (!report.no_list_calibration.empty()) {
    text += "\ncalibration fitted on this list: none (" + report.no_list_calibration + ")";
  }
  return text;
}

// Replaces whatever the file held, and returns false if opening, writing or flushing failed.
bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The stream buffers its output, so a full disk may show up only at the flush; testing the state
  // before it could report success too early. A failed open also leaves the stream in a failed
  // state, so this one test covers it.
  return static_cast<bool>(out.flush());
}

// The kit's progress as a bar, on a terminal only: --json prints one object.
vp::kit::ProgressCallback EvaluationProgress(Output& out) {
  // Captures the output by reference, so the callback must not be used after that object is gone.
  return [&out](const std::string& task, int percent) {
    // A negative percentage announces a new task rather than progress. The task is recorded even
    // when the output is not live; only the bar depends on that.
    if (percent < 0) {
      out.SetTask(task);
    } else if (out.live()) {
      out.Progress(task, percent);
    }
    return true;
  };
}

// The user's kit, once the working folder is set up; empty after an error of command.
std::unique_ptr<vp::kit::Kit> OpenKit(Output& out, const char* command) {
  // A model list that cannot even be looked at (a link to itself) is told as
  // the file system error it is, not as a missing setup.
  std::error_code error;
  // The overload with an error code reports failure without throwing. The status itself is not
  // needed, only whether the lookup failed.
  static_cast<void>(fs::status(WorkingModelList(), error));
  // A file that is merely missing falls through to WorkingFolderReady, which supplies its own
  // explanation. Other errors, such as a symbolic link loop, stop here with the path and the
  // system's message.
  if (error && error != std::errc::no_such_file_or_directory) {
    out.Error(command, WorkingModelList() + ": " + error.message());
    return nullptr;
  }
  std::string why;
  if (!WorkingFolderReady(&why)) {
    out.Error(command, why);
    return nullptr;
  }
  vp::kit::Result<std::unique_ptr<vp::kit::Kit>> kit = OpenUsersKit();
  if (!kit) {
    out.Error(command, kit.error().reason);
    return nullptr;
  }
  // Moves the kit out of the local result, so the caller becomes its sole owner.
  return std::move(*kit);
}

// The list is a parameter of its own because Calibrate runs several lists with one set of options;
// options.list is not read here.
vp::kit::Result<EvaluationReport> EvaluateList(Output& out, vp::kit::Kit& kit, const std::string& list,
                                               const EvaluateOptions& options) {
  // The kit's own options type, qualified because vox has a struct of the same name.
  vp::kit::EvaluateOptions evaluate;
  evaluate.threshold = options.threshold;
  evaluate.calibrated_threshold = options.calibrated_threshold;
  evaluate.calibration_file = options.calibration;
  evaluate.progress = EvaluationProgress(out);
  return kit.Evaluate(list, evaluate);
}

int Evaluate(Output& out, const EvaluateOptions& options) {
  const std::unique_ptr<vp::kit::Kit> kit = OpenKit(out, "evaluate");
  // OpenKit has already printed the reason, so nothing more is reported here.
  if (!kit) return kExitError;
  const vp::kit::Result<EvaluationReport> report = EvaluateList(out, *kit, options.list, options);
  if (!report) {
    out.Error("evaluate", report.error().reason);
    return kExitError;
  }
  nlohmann::json object = vp::kit::ToJson(*report);
  object["command"] = "evaluate";
  std::string text = ReportText(*report, options.calibrated_threshold);
  // The plot is written before the result is printed, so a failed write ends in an error alone and
  // not in a result naming a file that could not be written.
  if (!options.det.empty()) {
    std::vector<DetCurve> curves;
    for (const ScorerRates& rates : report->scorers) {
      // A scorer with an error text has no usable curve and is left out of the plot, though it
      // still appears in the printed report.
      if (rates.error.empty()) curves.push_back({vp::kit::ScorerName(rates.scorer), rates.curve, rates.eer});
    }
    const std::string svg = DetPlotSvg(curves, "DET: " + fs::path(options.list).filename().string());
    if (!WriteFile(options.det, svg)) {
      out.Error("evaluate", vp::ErrnoMessage("cannot write " + options.det));
      return kExitError;
    }
    object["det"] = options.det;
    text += "\nDET curves: " + options.det;
  }
  out.Result(object, text);
  return kExitOk;
}

// TRIALS and --calibration, shared by evaluate and calibrate.
void AddListOptions(CLI::App* app, EvaluateOptions& options) {
  // CLI11 keeps a reference to the bound field and fills it during parsing, so the options object
  // must outlive this call.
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
  // Shared with the returned callback: parsing fills the struct after this function has returned,
  // and the callback reads it later still.
  auto options = std::make_shared<EvaluateOptions>();
  CLI::App* app = parent.add_subcommand(
      "evaluate",
      "Score a labelled trial list with every scorer (kit, sphericity, calibrated) and print each scorer's equal "
      "error rate, the threshold at it, and the miss and false-alarm rates at the threshold. Each enrolment is "
      "made in a private kit; the user's own registry is not touched.");
  AddListOptions(app, *options);
  // NaN compares false with both bounds, so a range test alone may let it through; the finite
  // check covers that case as well as the infinities.
  app->add_option("-t,--threshold", options->threshold,
                  "The threshold of the kit and sphericity scorers whose miss and false-alarm rates are shown")
      ->default_val(kDefaultThreshold)
      ->check(FiniteNumber())
      ->check(CLI::Range(0.0, 100.0));
  // Kept apart from --threshold because the calibrated scorer has a default of its own.
  app->add_option("--calibrated-threshold", options->calibrated_threshold,
                  "The threshold of the calibrated scorer whose rates are shown")
      ->default_val(kCalibratedThreshold)
      ->check(FiniteNumber())
      ->check(CLI::Range(0.0, 100.0));
  app->add_option("--det", options->det, "Write the DET curves of every scorer to this SVG file");
  return {app, [options](Output& out) { return Evaluate(out, *options); }};
}

// vox calibrate: each list evaluated on its own (its cohort is its own other
// speakers), the fit over all their trials, every list's speakers as the
// file's cohort.
int Calibrate(Output& out, const EvaluateOptions& options, const std::vector<std::string>& lists) {
  // One kit serves all the lists, opened before the first is scored so that a setup problem shows
  // up early.
  const std::unique_ptr<vp::kit::Kit> kit = OpenKit(out, "calibrate");
  if (!kit) return kExitError;
  // The reports are collected first and fitted together. If any list fails, the command ends
  // before FitCalibration is reached, so no calibration is fitted on only some of the lists.
  std::vector<EvaluationReport> reports;
  for (const std::string& list : lists) {
    // Not const, unlike the report in Evaluate, so that it can be moved into the vector below
    // instead of being copied with all its trials.
    vp::kit::Result<EvaluationReport> report = EvaluateList(out, *kit, list, options);
    if (!report) {
      out.Error("calibrate", report.error().reason);
      return kExitError;
    }
    reports.push_back(std::move(*report));
  }
  // Takes the output path as well as the reports; nothing else in this command writes the
  // calibration file.
  const vp::kit::Result<vp::kit::CalibrationFit> fit = vp::kit::FitCalibration(reports, options.output);
  if (!fit) {
    out.Error("calibrate", fit.error().reason);
    return kExitError;
  }
  // The JSON object carries offset and slope as the fit returned them, while the text line rounds
  // them to two decimals, so a script should read the object.
  const nlohmann::json object{{"command", "calibrate"}, {"lists", lists},      {"trials", fit->trials},
                              {"offset", fit->offset},   {"slope", fit->slope}, {"cohort", fit->cohort},
                              {"file", options.output}};
  out.Result(object, options.output + ": offset " + TwoDecimals(fit->offset) + ", slope " + TwoDecimals(fit->slope) +
                         ", fitted on " + std::to_string(fit->trials) + " trials; cohort of " +
                         std::to_string(fit->cohort) + " speakers");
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
  // The positional argument takes several lists here, while EvaluateOptions holds one, so they get
  // a shared vector of their own. The callback captures both pointers, as both are filled only
  // during parsing.
  auto lists = std::make_shared<std::vector<std::string>>();
  app->add_option("TRIALS", *lists,
                  "Tab-separated trial lists, as vox evaluate reads them; pool lists of different lengths here "
                  "rather than joining them into one file (their enrolments would be each other's cohort)")
      ->required();
  app->add_option("--calibration", options->calibration,
                  "The calibration whose cohort is added when a list has too few speakers (default: the installed "
                  "calibration.text)");
  // Required, so Calibrate never runs without a path to pass to the fit.
  app->add_option("-o,--output", options->output, "The calibration file to write (owner-only)")->required();
  return {app, [options, lists](Output& out) { return Calibrate(out, *options, *lists); }};
}

}  // namespace vox
