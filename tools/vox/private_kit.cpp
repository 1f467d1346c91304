/*
 * Enrols one speaker and scores test recordings against it, inside a temporary kit with its own
 * folders and engine session. Open sets up the folder, the paths and the engine; Enrol then fills
 * models_ and the pooled statistics that Score compares with, so it has to run first. In both
 * methods false means that the work cannot go on, while true with a refused reason means that a
 * recording gave no result.
 */
#include "private_kit.h"

#include <filesystem>

#include "kit_paths.h"
#include "recording_diagnosis.h"
#include "unique_name.h"
#include "users_file.h"
#include "write_check.h"
#include "vp/pipelines/pipeline_paths.h"
#include "vp/platform/automation_error.h"
#include "vp/platform/file_io.h"

namespace vox {
namespace {

namespace fs = std::filesystem;

// The one user of every private kit.
constexpr const char* kSpeaker = "speaker";

bool Fail(std::string* why, const std::string& message) {
  if (why != nullptr) *why = message;
  return false;
}

}  // namespace

PrivateKit::PrivateKit(Key, PrivateFolder folder, const std::string& system_dir)
    : folder_(std::move(folder)), system_dir_("VOCAPROOF_SYSTEM_DIR", system_dir), quiet_(OutputMode::kQuiet, false) {}

std::unique_ptr<PrivateKit> PrivateKit::Open(const std::string& model_list, std::string* why) {
  std::optional<PrivateFolder> folder = PrivateFolder::CreateTemporary(kEvaluateFolderStem, why);
  if (!folder) return nullptr;
  // Taken before the folder is moved into the kit on the next line.
  const std::string system_dir = (fs::path(folder->path()) / "system").string();
  // Has to exist before the folder functions below are called. A return of nullptr further down
  // destroys it together with the folder object it owns.
  auto kit = std::make_unique<PrivateKit>(Key{}, std::move(*folder), system_dir);
  // From here on the kit's paths name the private working folder.
  if (!vp::MakeFolders(TrainFolder(), why) || !vp::MakeFolders(IncomingFolder(), why)) return nullptr;
  if (!vp::CopyFileReplacing(model_list, WorkingModelList())) {
    Fail(why, vp::ErrnoMessage("cannot copy the model list " + model_list));
    return nullptr;
  }
  std::optional<EngineSession> session = EngineSession::Open(kit->quiet_, why);
  if (!session) {
    if (why != nullptr) *why = CannotCreateEngine(*why);
    return nullptr;
  }
  kit->session_.emplace(std::move(*session));
  return kit;
}

// Adds to outcome without clearing it. A recording that cannot be read ends the run, whereas one
// that fails the diagnosis is listed as refused and the loop goes on.
bool PrivateKit::Enrol(const std::vector<std::string>& recordings, EnrolmentOutcome& outcome, std::string* why) {
  std::optional<std::string> first_model;
  for (const std::string& file : recordings) {
    if (const std::optional<std::string> error = UnreadableRecording(file)) return Fail(why, file + ": " + *error);
    if (const std::optional<std::string> problem = DiagnoseRecording(file)) {
      outcome.refused.push_back({file, *problem, std::nullopt});
      continue;
    }
    const std::optional<std::string> name = UniqueRecordingName(kSpeaker, file);
    if (!name) return Fail(why, vp::ErrnoMessage(file + ": cannot read"));
    const std::string copy = (fs::path(IncomingFolder()) / *name).string();
    // The copy's name is derived from the recording, so a file already there means that this list
    // has brought the same one before.
    if (fs::exists(copy)) {
      outcome.refused.push_back({file, "listed twice", std::nullopt});
      continue;
    }
    if (!vp::CopyFileReplacing(file, copy)) return Fail(why, vp::ErrnoMessage("cannot copy " + file));
    // Keeps the percentage tested below from being left over from the previous recording.
    session_->ResetProgress();
    bool enrolled = false;
    try {
      enrolled = session_->engine().Trainnow(kSpeaker, copy);
    } catch (const vp::AutomationError& e) {
      return Fail(why, std::string("the engine failed: ") + e.what());
    }
    const std::optional<vp::PipelinePaths> paths = vp::EnrolmentPaths(WorkingFolder() + "/", copy);
    std::optional<double> variance;
    // Worked out before the outcome is known, but reported only with a similarity refusal. Until a
    // recording has been enrolled there is nothing to compare with, and it stays empty.
    if (first_model && paths) variance = VarianceAgainstFirst(*first_model, paths->model.modelPath, nullptr);
    // A recording that was not enrolled is sorted by cause, in this order: with a first model and
    // training at 100 percent it was too dissimilar; otherwise, if a folder cannot take the
    // engine's files, the whole run fails; only what is left counts as the engine's own refusal.
    if (enrolled) {
      outcome.enrolled.push_back(file);
      // The first recording that is enrolled stays the reference, not the first one listed: if a
      // is refused and b and c are enrolled, c is compared with b.
      if (!first_model && paths) first_model = paths->model.modelPath;
    } else if (first_model && session_->training_percent() == 100) {
      outcome.refused.push_back({file, "not similar enough to the first recording", variance});
    } else if (const std::optional<std::string> problem =
                   CannotWriteInAny({TrainFolder(), WorkingFolder()}, EngineWriteBytes(copy))) {
      return Fail(why, *problem);  // the engine could not write its files
    } else {
      outcome.refused.push_back({file, "the engine refused it", std::nullopt});
    }
  }
  if (outcome.enrolled.empty()) {
    // Not a failure of the run: the reason is kept in both statistics, and Score gives the same
    // one when models_ is empty.
    sphericity_.refused = "no enrolment recording was enrolled";
    speech_.refused = sphericity_.refused;
    return true;
  }
  // The registry is saved and read back because the list of model files comes from the speaker's
  // entry in it, not from the paths computed in the loop.
  if (!session_->engine().SaveSettings(UsersFile())) return Fail(why, "cannot save the user registry " + UsersFile());
  const std::optional<std::vector<EnrolledUser>> users = ReadUsersFile(UsersFile(), why);
  if (!users) return false;
  if (const EnrolledUser* entry = FindUser(*users, kSpeaker)) models_ = entry->model_files;
  if (models_.empty()) return Fail(why, "the engine registered none of the enrolled recordings");
  sphericity_ = PoolSphericityEnrolment(models_);
  speech_ = PoolSpeechStatistics(models_);
  return true;
}

bool PrivateKit::Score(const std::string& test, TrialOutcome& outcome, std::string* why) {
  // Clears what an earlier test may have left, so a reused outcome never mixes two recordings.
  outcome = {};
  // Gives the three results the same reason and returns true, since a test without a score is
  // still a completed trial.
  const auto refuse_both = [&outcome](const std::string& reason) {
    outcome.kit.refused = reason;
    outcome.sphericity.refused = reason;
    outcome.test_speech.refused = reason;
    return true;
  };
  if (models_.empty()) return refuse_both("no enrolment recording was enrolled");
  if (const std::optional<std::string> error = UnreadableRecording(test)) return Fail(why, test + ": " + *error);
  if (const std::optional<std::string> problem = DiagnoseRecording(test))
    return refuse_both("test recording: " + *problem);

  // The engine writes the test's feature and model files beside the copy.
  const fs::path probe_folder = fs::path(folder_.path()) / ("probe" + std::to_string(++probes_));
  // The counter gives each test its own folder, probe1, then probe2, so files of one test cannot
  // be mistaken for those of another.
  if (!vp::MakeFolders(probe_folder.string(), why)) return false;
  const std::string copy = (probe_folder / ("probe." + CopyExtension(test))).string();
  // Deletes the probe folder on every return below, failures included. Being a local object, it
  // does so only after the last lines have read the feature and model files.
  struct RemovedAfterwards {
    fs::path path;
    ~RemovedAfterwards() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } const remove{probe_folder};
  if (!vp::CopyFileReplacing(test, copy)) return Fail(why, vp::ErrnoMessage("cannot copy " + test));
  double score = 0;
  try {
    score = session_->engine().CheckVoice(kSpeaker, copy);
  } catch (const vp::AutomationError& e) {
    return Fail(why, std::string("the engine failed: ") + e.what());
  }
  // -1 and 0 are answers of the engine and not scores, so both are sorted out before anything is
  // stored as one.
  if (score == -1.0) return refuse_both("the test recording is one of the enrolment recordings");
  if (score == 0.0) {
    // A zero can also come from files the engine could not write. That is checked first, so that a
    // full or locked folder is not blamed on the recording.
    const std::vector<std::string> written{probe_folder.string(), TrainFolder(), WorkingFolder()};
    if (const std::optional<std::string> problem = CannotWriteInAny(written, EngineWriteBytes(copy))) {
      return Fail(why, *problem);  // the engine could not write its files
    }
    return refuse_both("the engine could not score it");
  }
  outcome.kit.score = score;
  const std::optional<vp::PipelinePaths> paths = vp::VerificationPaths(WorkingFolder() + "/", copy);
  if (!paths) return Fail(why, "no model file name for " + copy);
  // Explains the score against the first model in the registry entry, whereas the sphericity score
  // below uses the statistics pooled over all the models.
  outcome.parts = ExplainKitScore(models_.front(), paths->model.modelPath, nullptr);
  outcome.test_seconds = FeatureSeconds(paths->model.featurePath);
  outcome.sphericity = ScoreSphericity(sphericity_, paths->model.featurePath);
  outcome.test_speech = SpeechStatistics(paths->model.featurePath);
  return true;
}

}  // namespace vox
