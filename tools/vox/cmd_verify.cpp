// vox verify USER WAV: scores a recording against a user's enrolment, shows
// what the score is made of and the second scorer's score beside it, and
// decides by the chosen scorer's score and a threshold.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "engine_session.h"
#include "kit_paths.h"
#include "number_option.h"
#include "private_folder.h"
#include "recording_diagnosis.h"
#include "registry_lock.h"
#include "score_parts.h"
#include "scorer_choice.h"
#include "unique_name.h"
#include "user_name.h"
#include "users_file.h"
#include "verify_threshold.h"
#include "write_check.h"
#include "vp/pipelines/pipeline_paths.h"
#include "vp/platform/automation_error.h"
#include "vp/platform/file_io.h"

namespace vox {
namespace {

namespace fs = std::filesystem;

struct VerifyOptions {
  std::string user;
  std::string file;
  double threshold = kDefaultThreshold;
  Scorer scorer = Scorer::kKit;
};

// What the scores are made of, for people: the lines under the decision.
std::string Explanation(const KitScoreParts& kit, double enrol_seconds, double test_seconds,
                        const ScorerResult& sphericity) {
  std::string text = "  kit score " + TwoDecimals(kit.score) + " = (5 x V " + TwoDecimals(kit.variance) + " + T " +
                     TwoDecimals(kit.trajectory) + ") / 6\n";
  text += "    V: likeness of the variances of the static coefficients (c1..c14, energy)\n";
  text += "    T: likeness of how often the coefficients change level (follows recording length)\n";
  text += "  recordings: first enrolled " + TwoDecimals(enrol_seconds) + " s, test " + TwoDecimals(test_seconds) +
          " s\n";
  text += sphericity.score ? "  sphericity score " + TwoDecimals(*sphericity.score)
                           : "  sphericity score: none (" + sphericity.refused + ")";
  return text;
}

class Verification {
 public:
  Verification(Output& out, std::string user, const VerifyOptions& options)
      : out_(out), user_(std::move(user)), options_(options) {}

  int Run() {
    if (const std::optional<std::string> error = UnreadableRecording(options_.file)) {
      return Fail(options_.file + ": " + *error);
    }
    if (const std::optional<std::string> problem = DiagnoseRecording(options_.file)) return Refused(*problem);
    std::string why;
    // Verification changes no user: readers share the lock.
    const std::optional<RegistryLock> lock = RegistryLock::Acquire(UsersLockFile(), RegistryLock::Kind::kShared, &why);
    if (!lock) return Fail(why);
    const std::optional<std::vector<EnrolledUser>> users = ReadUsersFile(UsersFile(), &why);
    if (!users) return Fail(why);
    const EnrolledUser* entry = FindUser(*users, user_);
    if (entry == nullptr) return Refused("unknown user");
    if (entry->model_files.empty()) return Refused("the user has no enrolled recording");

    // The engine writes the feature and model files beside the recording it
    // scores: it gets a copy in a private folder, never the user's own file.
    const std::optional<PrivateFolder> folder = PrivateFolder::CreateTemporary(kVerifyFolderStem, &why);
    if (!folder) return Fail(why);
    const std::string copy = (fs::path(folder->path()) / ("probe." + CopyExtension(options_.file))).string();
    if (!vp::CopyFileReplacing(options_.file, copy)) {
      return Fail(vp::ErrnoMessage("cannot copy " + options_.file + " to " + copy));
    }

    std::optional<EngineSession> session = EngineSession::Open(out_, &why);
    if (!session) return Fail(CannotCreateEngine(why));
    if (!session->engine().LoadSettings(UsersFile())) return Fail("the engine cannot read the user registry " + UsersFile());
    out_.SetTask("verifying " + fs::path(options_.file).filename().string());
    double score = 0;
    try {
      score = session->engine().CheckVoice(user_, copy);
    } catch (const vp::AutomationError& e) {
      return Fail(std::string("the engine failed: ") + e.what());
    }
    if (score == -1.0) return Refused("this recording is an enrolled training recording", score);
    if (score == 0.0) {
      // No score: the engine could not write its files (an error), or could not score the recording.
      const std::vector<std::string> written{folder->path(), TrainFolder(), WorkingFolder()};
      if (const std::optional<std::string> problem = CannotWriteInAny(written, EngineWriteBytes(copy))) {
        return Fail(*problem);
      }
      return Refused("the engine could not score it", score);
    }
    return Decide(score, entry->model_files, copy);
  }

 private:
  // The engine scored the copy: its model and feature files lie beside it.
  int Decide(double score, const std::vector<std::string>& models, const std::string& copy) {
    const std::optional<vp::PipelinePaths> paths = vp::VerificationPaths(WorkingFolder() + "/", copy);
    if (!paths) return Fail("no model file name for " + copy);
    std::string why;
    const std::optional<KitScoreParts> kit = ExplainKitScore(models.front(), paths->model.modelPath, &why);
    if (!kit) return Fail("cannot recompute the parts of the score: " + why);
    const double enrol_seconds = FeatureSeconds(vp::FeaturePathOfModel(models.front())).value_or(0.0);
    const double test_seconds = FeatureSeconds(paths->model.featurePath).value_or(0.0);
    const ScorerResult sphericity = ScoreSphericity(PoolSphericityEnrolment(models), paths->model.featurePath);

    nlohmann::json object{{"command", "verify"},
                          {"user", user_},
                          {"file", options_.file},
                          {"score", score},
                          {"V", kit->variance},
                          {"T", kit->trajectory},
                          {"enrol_seconds", enrol_seconds},
                          {"test_seconds", test_seconds},
                          {"enrol_recordings", models.size()},
                          {"sphericity", sphericity.score ? nlohmann::json(*sphericity.score) : nlohmann::json()},
                          {"scorer", ScorerName(options_.scorer)},
                          {"threshold", options_.threshold}};
    if (!sphericity.score) object["sphericity_refused"] = sphericity.refused;
    const std::string explanation = Explanation(*kit, enrol_seconds, test_seconds, sphericity);
    const std::optional<double> chosen =
        options_.scorer == Scorer::kKit ? std::optional<double>(score) : sphericity.score;
    const std::string head = options_.file + ": " + user_ + ": ";
    if (!chosen) {
      const std::string reason = "the sphericity scorer refused: " + sphericity.refused;
      object["accepted"] = false;
      object["reason"] = reason;
      out_.Result(object, head + "refused: " + reason + "\n" + explanation);
      return kExitRefused;
    }
    const bool accepted = *chosen >= options_.threshold;
    object["accepted"] = accepted;
    out_.Result(object, head + "score " + TwoDecimals(*chosen) + " by the " + ScorerName(options_.scorer) +
                            " scorer (threshold " + TwoDecimals(options_.threshold) +
                            "): " + (accepted ? "accepted" : "refused") + "\n" + explanation);
    return accepted ? kExitOk : kExitRefused;
  }

  int Refused(const std::string& reason, std::optional<double> score = std::nullopt) {
    nlohmann::json object{{"command", "verify"}, {"user", user_}, {"file", options_.file}};
    if (score) object["score"] = *score;
    object["threshold"] = options_.threshold;
    object["accepted"] = false;
    object["reason"] = reason;
    out_.Result(object, options_.file + ": " + user_ + ": refused: " + reason);
    return kExitRefused;
  }

  int Fail(const std::string& message) {
    out_.Error("verify", message);
    return kExitError;
  }

  Output& out_;
  std::string user_;
  const VerifyOptions& options_;
};

}  // namespace

Command AddVerifyCommand(CLI::App& parent) {
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* app = parent.add_subcommand(
      "verify",
      "Score a recording against a user's enrolment and accept it when the score reaches the threshold. "
      "Exit status 0 accepted, 1 refused, 2 error.");
  app->add_option("USER", options->user, "The claimed user")->required();
  app->add_option("WAV", options->file, "The recording to verify")->required();
  app->add_option("-t,--threshold", options->threshold, "Lowest score (percent) that is accepted")
      ->default_val(kDefaultThreshold)
      ->check(FiniteNumber())
      ->check(CLI::Range(0.0, 100.0));
  AddScorerOption(*app, options->scorer);
  return {app, [options](Output& out) {
            std::string why;
            const std::optional<std::string> user = CheckUserName(options->user, &why);
            if (!user) {
              out.Error("verify", why);
              return kExitError;
            }
            if (!WorkingFolderReady(&why)) {
              out.Error("verify", why);
              return kExitError;
            }
            return Verification(out, *user, *options).Run();
          }};
}

}  // namespace vox
