/*
 * Enrols one speaker with a real engine inside a private temporary folder and scores test
 * recordings against that enrolment. Open redirects the system directory and starts the engine,
 * Enrol then trains on copies and keeps the registered model paths with their pooled statistics,
 * and Score compares each test with these. A recording the scorers cannot use is noted in the
 * outcome as refused, while unreadable files and storage or engine failures come back as an Error.
 */
#include "evaluation_kit.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <pugixml.hpp>

#include "recording_diagnosis.h"
#include "unique_name.h"
#include "write_check.h"
#include "vp/control/config_file.h"
#include "vp/kit/paths.h"
#include "vp/pipelines/pipeline_paths.h"
#include "vp/platform/automation_error.h"
#include "vp/platform/file_io.h"

namespace vp::kit {
namespace {

namespace fs = std::filesystem;
using Kind = Error::Kind;

// The one user of every private kit.
constexpr const char* kSpeaker = "speaker";

// A recording that cannot be read, as an Error naming it.
std::optional<Error> UnreadableRecordingError(const std::string& file) {
  const std::optional<std::string> why = UnreadableRecording(file);
  if (!why) return std::nullopt;
  struct stat info {};
  // stat serves only to choose the kind: ENOENT gives kNotFound, and every other reason gives
  // kInvalidArgument.
  const bool missing = ::stat(file.c_str(), &info) != 0 && errno == ENOENT;
  return Error{missing ? Kind::kNotFound : Kind::kInvalidArgument, file + ": " + *why};
}

// The model files the registry at path lists for user, read with the
// engine's own reader; none when the user is not in it.
Result<std::vector<std::string>> RegisteredModels(const std::string& path, const std::string& user) {
  pugi::xml_document doc;
  UserRegistry registry;
  if (!LoadConfigDocument(path, doc) || !AppendUsersFromDocument(doc, registry)) {
    return Error{Kind::kEngine, path + " is not a user registry"};
  }
  const int index = registry.FindUser(user);
  // An absent user is no error here; Enrol decides what an empty list means.
  if (index < 0) return std::vector<std::string>{};
  return registry[index].m_arrFilename;
}

}  // namespace

EvaluationKit::EvaluationKit(Key, PrivateFolder folder, const std::string& system_dir)
    : folder_(std::move(folder)), system_dir_("VOCAPROOF_SYSTEM_DIR", system_dir) {}

std::string EvaluationKit::Train() const { return (fs::path(working_folder_) / kTrainFolderName).string(); }
std::string EvaluationKit::Incoming() const { return (fs::path(working_folder_) / kIncomingFolderName).string(); }

Result<std::unique_ptr<EvaluationKit>> EvaluationKit::Open(const std::string& model_list) {
  std::string why;
  std::optional<PrivateFolder> folder = PrivateFolder::CreateTemporary(kEvaluateFolderStem, &why);
  if (!folder) return Error{Kind::kStorage, why};
  // Worked out before the next statement moves the folder into the kit.
  const std::string system_dir = (fs::path(folder->path()) / "system").string();
  auto kit = std::make_unique<EvaluationKit>(Key{}, std::move(*folder), system_dir);
  // From here on the system directory names the private folder: the working
  // folder is found there as the engine finds it.
  Result<std::string> working = DefaultWorkingFolder();
  if (!working) return working.error();
  kit->working_folder_ = *working;
  if (!MakeFolders(kit->Train(), &why) || !MakeFolders(kit->Incoming(), &why)) return Error{Kind::kStorage, why};
  const std::string list_copy = (fs::path(kit->working_folder_) / kModelListName).string();
  if (!CopyFileReplacing(model_list, list_copy)) {
    return Error{Kind::kStorage, ErrnoMessage("cannot copy the model list " + model_list)};
  }
  // The engine's own progress events are not the evaluation's: they go nowhere.
  std::optional<EngineSession> session = EngineSession::Open({}, &why);
  if (!session) return Error{Kind::kEngine, CannotCreateEngine(why)};
  kit->session_.emplace(std::move(*session));
  return kit;
}

// Recordings go to the engine in the order given, and the first one accepted becomes the reference
// for the variance of later ones. A refusal is recorded and the loop goes on; an Error ends the
// call at once. When nothing was enrolled the call still succeeds, leaving the reason in
// sphericity_ and speech_.
Result<void> EvaluationKit::Enrol(const std::vector<std::string>& recordings, EnrolmentOutcome& outcome) {
  std::optional<std::string> first_model;
  for (const std::string& file : recordings) {
    if (std::optional<Error> error = UnreadableRecordingError(file)) return *error;
    if (const std::optional<std::string> problem = DiagnoseRecording(file)) {
      outcome.refused.push_back({file, *problem, std::nullopt});
      continue;
    }
    const std::optional<std::string> name = UniqueRecordingName(kSpeaker, file);
    if (!name) return Error{Kind::kStorage, ErrnoMessage(file + ": cannot read")};
    const std::string copy = (fs::path(Incoming()) / *name).string();
    // Copies stay in the incoming folder after training, so a name already there came from an
    // earlier entry of this list.
    if (fs::exists(copy)) {
      outcome.refused.push_back({file, "listed twice", std::nullopt});
      continue;
    }
    if (!CopyFileReplacing(file, copy, kOwnerOnlyFileMode)) {
      return Error{Kind::kStorage, ErrnoMessage("cannot copy " + file)};
    }
    // Without the reset, a 100 percent left by the previous recording could be taken for this
    // one's below.
    session_->ResetProgress();
    bool enrolled = false;
    try {
      enrolled = session_->engine().Trainnow(kSpeaker, copy);
    } catch (const AutomationError& e) {
      return Error{Kind::kEngine, std::string("the engine failed: ") + e.what()};
    }
    const std::optional<PipelinePaths> paths = EnrolmentPaths(working_folder_ + "/", copy);
    std::optional<double> variance;
    // The first accepted recording has nothing to be compared with and so gets no variance; the
    // value is reported only with a similarity refusal.
    if (first_model && paths) variance = VarianceAgainstFirst(*first_model, paths->model.modelPath, nullptr);
    if (enrolled) {
      outcome.enrolled.push_back(file);
      if (!first_model && paths) first_model = paths->model.modelPath;
    } else if (first_model && session_->training_percent() == 100) {
      // Training ran to its end and the recording was still turned down, with an earlier one to
      // compare it to. Had the progress stopped at 60, the branches below would look for another
      // cause.
      outcome.refused.push_back({file, "not similar enough to the first recording", variance});
    } else if (const std::optional<std::string> problem =
                   CannotWriteInAny({Train(), working_folder_}, EngineWriteBytes(copy))) {
      return Error{Kind::kStorage, *problem};  // the engine could not write its files
    } else {
      // Neither a finished training nor an unwritable folder explains the refusal, so it is
      // charged to this recording alone.
      outcome.refused.push_back({file, "the engine refused it", std::nullopt});
    }
  }
  if (outcome.enrolled.empty()) {
    sphericity_.refused = "no enrolment recording was enrolled";
    speech_.refused = sphericity_.refused;
    return {};
  }
  const std::string registry = (fs::path(working_folder_) / kLegacyRegistryName).string();
  // The engine has to write its registry before RegisteredModels can read it; the model paths come
  // from there, not from outcome.enrolled.
  if (!session_->engine().SaveSettings(registry)) {
    return Error{Kind::kEngine, "cannot save the user registry " + registry};
  }
  Result<std::vector<std::string>> models = RegisteredModels(registry, kSpeaker);
  if (!models) return models.error();
  models_ = std::move(*models);
  if (models_.empty()) return Error{Kind::kEngine, "the engine registered none of the enrolled recordings"};
  sphericity_ = PoolSphericityEnrolment(models_);
  speech_ = PoolSpeechStatistics(models_);
  return {};
}

// Needs a finished Enrol and may be called once per test. Success does not mean a score: each
// scorer's refused text has to be looked at. An Error means the trial could not be carried out.
Result<void> EvaluationKit::Score(const std::string& test, TrialOutcome& outcome) {
  outcome = {};
  // The test speech is refused along with the two scores, so the calibrated scorer has a reason to
  // report as well.
  const auto refuse_both = [&outcome](const std::string& reason) -> Result<void> {
    outcome.kit.refused = reason;
    outcome.sphericity.refused = reason;
    outcome.test_speech.refused = reason;
    return {};
  };
  if (models_.empty()) return refuse_both("no enrolment recording was enrolled");
  if (std::optional<Error> error = UnreadableRecordingError(test)) return *error;
  if (const std::optional<std::string> problem = DiagnoseRecording(test)) {
    return refuse_both("test recording: " + *problem);
  }

  // The engine writes the test's feature and model files beside the copy.
  const fs::path probe_folder = fs::path(folder_.path()) / ("probe" + std::to_string(++probes_));
  std::string why;
  // Each call gets a folder of its own: if the counter stood at 4, this one is probe5.
  if (!MakeFolders(probe_folder.string(), &why)) return Error{Kind::kStorage, why};
  const std::string copy = (probe_folder / ("probe." + CopyExtension(test))).string();
  struct RemovedAfterwards {
    fs::path path;
    // Runs on every return below and deletes the copy together with what the engine wrote beside
    // it, so the feature file must be read before Score returns. A failed deletion is ignored and
    // does not change the result.
    ~RemovedAfterwards() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } const remove{probe_folder};
  if (!CopyFileReplacing(test, copy, kOwnerOnlyFileMode)) {
    return Error{Kind::kStorage, ErrnoMessage("cannot copy " + test)};
  }
  double score = 0;
  try {
    score = session_->engine().CheckVoice(kSpeaker, copy);
  } catch (const AutomationError& e) {
    return Error{Kind::kEngine, std::string("the engine failed: ") + e.what()};
  }
  // Both special answers are compared exactly. -1 marks a test that is already enrolled, while 0
  // leaves two causes open, which the folder check below tells apart: unwritable folders end in an
  // Error, otherwise the trial is refused.
  if (score == -1.0) return refuse_both("the test recording is one of the enrolment recordings");
  if (score == 0.0) {
    const std::vector<std::string> written{probe_folder.string(), Train(), working_folder_};
    if (const std::optional<std::string> problem = CannotWriteInAny(written, EngineWriteBytes(copy))) {
      return Error{Kind::kStorage, *problem};  // the engine could not write its files
    }
    return refuse_both("the engine could not score it");
  }
  // The engine's score is kept from here on: if the feature statistics cannot be read below, only
  // the sphericity score and the test speech are refused.
  outcome.kit.score = score;
  outcome.parts = PartsOfLastCheck(session_->engine(), score, nullptr);
  const std::optional<PipelinePaths> paths = VerificationPaths(working_folder_ + "/", copy);
  if (!paths) return Error{Kind::kEngine, "no model file name for " + copy};
  // The test's feature file is read once, for every frame and its speech frames.
  const std::optional<sphericity::FeatureFileStatistics> statistics =
      sphericity::ReadFeatureAndSpeechStatistics(paths->model.featurePath, &why);
  if (!statistics) {
    const std::string reason = why.empty() ? "the sphericity scorer gave no reason" : why;
    // The duration is still looked up from the feature file, since there is no frame count to
    // derive it from.
    outcome.test_seconds = FeatureSeconds(paths->model.featurePath);
    outcome.sphericity.refused = reason;
    outcome.test_speech.refused = reason;
    return {};
  }
  // The duration counts all frames, not just those with speech.
  outcome.test_seconds = SecondsOfFrames(statistics->all.frames());
  // Sphericity compares whole recordings, so it takes the statistics of all frames; those of the
  // speech frames are handed on for the calibrated scorer.
  outcome.sphericity = ScoreSphericity(sphericity_, statistics->all);
  outcome.test_speech.statistics = statistics->speech;
  return {};
}

}  // namespace vp::kit
