// vox verify USER WAV: scores a recording against a user's enrolment through
// the kit, shows what the score is made of and the second scorer's score
// beside it, and decides by the chosen scorer's score and a threshold.

#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "kit_session.h"
#include "number_option.h"
#include "scorer_choice.h"
#include "vp/kit/json.h"
#include "vp/kit/user_name.h"

namespace vox {
namespace {

// Has the kit score one recording against a user's enrolment and prints the decision with the
// numbers behind it. The command's callback checks the user name and the working folder, RunVerify
// passes the options to the kit, and Report turns the result into text, JSON and an exit status. A
// refusal is an ordinary result with status 1; status 2 is kept for a check or a kit call that
// fails.
struct VerifyOptions {
  std::string user;
  std::string file;
  std::optional<double> threshold;  // empty: the scorer's own default
  Scorer scorer = Scorer::kCalibrated;
  std::string calibration;          // empty: the kit's shipped calibration
};

// What the scores are made of, for people: the lines under the decision.
std::string Explanation(const vp::kit::VerifyResult& result) {
  // The formula is only printed here, not computed: the kit supplies all three numbers. With V 90
  // and T 60 it reads (5 x 90 + 60) / 6 = 510 / 6 = 85. A missing number prints as 0, since
  // reading an empty optional would be undefined.
  std::string text = "  kit score " + TwoDecimals(result.kit_score.value_or(0)) + " = (5 x V " +
                     TwoDecimals(result.variance.value_or(0)) + " + T " + TwoDecimals(result.trajectory.value_or(0)) +
                     ") / 6\n";
  text += "    V: likeness of the variances of the static coefficients (c1..c14, energy)\n";
  text += "    T: likeness of how often the coefficients change level (follows recording length)\n";
  text += "  recordings: first enrolled " + TwoDecimals(result.enrol_seconds) + " s, test " +
          TwoDecimals(result.test_seconds) + " s\n";
  // When there is no sphericity score its reason takes the place of the number, so the line is
  // always present.
  text += result.sphericity ? "  sphericity score " + TwoDecimals(*result.sphericity)
                            : "  sphericity score: none (" + result.sphericity_refused + ")";
  // The optional lines begin with their line break instead of ending with one, so the text never
  // ends in an empty line.
  if (result.calibrated) text += "\n  calibrated score " + TwoDecimals(*result.calibrated);
  if (!result.meaning.empty()) text += "\n  " + result.meaning;
  return text;
}

// The kit's JSON object of the result, as vox prints it.
nlohmann::json VerifyJson(const vp::kit::VerifyResult& result) {
  nlohmann::json object = vp::kit::ToJson(result);
  object["command"] = "verify";
  return object;
}

// Tells three cases apart by which scores are present, and the order matters: the kit score is
// tested first because Explanation is built around it.
int Report(Output& out, const VerifyOptions& options, const vp::kit::VerifyResult& result) {
  const std::string head = result.file + ": " + result.user + ": ";
  const nlohmann::json object = VerifyJson(result);
  if (!result.kit_score) {
    // Refused before a score: the reason alone.
    out.Result(object, head + "refused: " + result.reason);
    return kExitRefused;
  }
  // The kit score exists but the chosen scorer gave none. That is still a refusal, and the
  // explanation is added to show the scores there are.
  if (!result.score) {
    out.Result(object, head + "refused: " + result.reason + "\n" + Explanation(result));
    return kExitRefused;
  }
  // The decision is taken from the result and not worked out again here. The threshold printed is
  // also the result's, because the one in the options may be empty.
  out.Result(object, head + "score " + TwoDecimals(*result.score) + " by the " + ScorerName(options.scorer) +
                         " scorer (threshold " + TwoDecimals(result.threshold) +
                         "): " + (result.accepted ? "accepted" : "refused") + "\n" + Explanation(result));
  return result.accepted ? kExitOk : kExitRefused;
}

int RunVerify(Output& out, const std::string& user, const VerifyOptions& options) {
  vp::kit::Result<std::unique_ptr<vp::kit::Kit>> kit = OpenUsersKit();
  if (!kit) {
    out.Error("verify", kit.error().reason);
    return kExitError;
  }
  vp::kit::VerifyOptions verify;
  verify.scorer = options.scorer;
  // An unset threshold is passed on unset, not replaced by a number, because the default depends
  // on the scorer: 60 for the calibrated one, 80 for the other two.
  verify.threshold = options.threshold;
  verify.calibration_file = options.calibration;
  verify.progress = ProgressTo(out);
  vp::kit::Result<vp::kit::VerifyResult> result = (*kit)->Verify(user, options.file, verify);
  if (!result) {
    out.Error("verify", result.error().reason);
    return kExitError;
  }
  return Report(out, options, *result);
}

}  // namespace

Command AddVerifyCommand(CLI::App& parent) {
  // Shared with the callback because the parser fills the options after this function has
  // returned.
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* app = parent.add_subcommand(
      "verify",
      "Score a recording against a user's enrolment and accept it when the score reaches the threshold. "
      "Exit status 0 accepted, 1 refused, 2 error.");
  app->add_option("USER", options->user, "The claimed user")->required();
  app->add_option("WAV", options->file, "The recording to verify")->required();
  // Both ends of the range are accepted. The separate test for a finite number is there because a
  // NaN compares false with both bounds.
  app->add_option("-t,--threshold", options->threshold,
                  "Lowest score (percent) that is accepted; by default the scorer's own: 60 calibrated, 80 kit and "
                  "sphericity")
      ->check(FiniteNumber())
      ->check(CLI::Range(0.0, 100.0));
  AddScorerOption(*app, options->scorer);
  // The file's existence is checked during parsing, so a wrong path stops the command before the
  // kit is opened. Left out, the text stays empty.
  app->add_option("--calibration", options->calibration,
                  "A calibration written by vox calibrate, for the calibrated scorer (default: the kit's own)")
      ->check(CLI::ExistingFile);
  return {app, [options](Output& out) {
            const vp::kit::Result<std::string> user = vp::kit::CheckUserName(options->user);
            if (!user) {
              out.Error("verify", user.error().reason);
              return kExitError;
            }
            std::string why;
            if (!WorkingFolderReady(&why)) {
              out.Error("verify", why);
              return kExitError;
            }
            return RunVerify(out, *user, *options);
          }};
}

}  // namespace vox
