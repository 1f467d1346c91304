// The kit: the operations of kit.h over the user store, driving VoxEngine.
//
// Each call gives the engine a registry holding the one user it is about,
// written with the engine's own XML writer into a private folder: the engine
// never sees another user's recordings, and the store stays the one list of
// users. What the engine writes beside a recording (its copy, feature and
// model files) is found by the engine's own path rules.

#include "vp/kit/kit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "calibrated_score.h"
#include "engine_session.h"
#include "errno_kind.h"
#include "evaluation.h"
#include "hashed_copy.h"
#include "kit_open.h"
#include "private_folder.h"
#include "recording_diagnosis.h"
#include "registry_exchange.h"
#include "registry_text.h"
#include "scoped_environment.h"
#include "score_parts.h"
#include "unique_name.h"
#include "user_name.h"
#include "write_check.h"
#include "vp/control/config_file.h"
#include "vp/kit/content_hash.h"
#include "vp/kit/paths.h"
#include "vp/kit/file_cache.h"
#include "vp/kit/open_store.h"
#include "vp/kit/sqlite_store.h"
#include "vp/model/recording_files.h"
#include "vp/model/scoring.h"
#include "vp/pipelines/pipeline_paths.h"
#include "vp/pipelines/pipelines.h"
#include "vp/platform/automation_error.h"
#include "vp/platform/file_io.h"
#include "vp/platform/system_dir.h"
#include "vp/platform/text.h"
#include "vp/registry/UserEntry.h"

namespace vp::kit {
namespace {

namespace fs = std::filesystem;
using Kind = Error::Kind;

constexpr double kKitThreshold = 80.0;
constexpr double kSphericityThreshold = 80.0;

// The kinds of private folder the kit makes in incoming/ for an enrolment.
constexpr const char* kEnrolFolderStem = "enrol";
// The registry of one user handed to the engine, and the one it saves back.
constexpr const char* kUserRegistryName = "user.xml";
constexpr const char* kSavedRegistryName = "saved.xml";
// A recording's copy before its unique name is known ("staged.<ext>": no
// unique name has that form).
constexpr std::string_view kStagedStem = "staged.";

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A recording that cannot be read, as an Error naming it.
std::optional<Error> UnreadableRecordingError(const std::string& file) {
  std::optional<std::string> why = UnreadableRecording(file);
  if (!why) return std::nullopt;
  struct stat info {};
  const Kind kind = ::stat(file.c_str(), &info) != 0 ? KindOfErrno(errno) : Kind::kInvalidArgument;
  return Error{kind, file + ": " + *why};
}

// Writes the registry of one user with the given recordings to path with the
// engine's own writer.
bool WriteUserRegistry(const std::string& user, const std::vector<StoredRecording>& recordings,
                       const std::string& path) {
  CUserEntry entry;
  entry.m_strId = user;
  for (const StoredRecording& recording : recordings) {
    entry.m_arrFilename.push_back(recording.model_path);
    entry.m_arrCrc.push_back(std::to_string(recording.checksum));
  }
  UserRegistry registry;
  if (!recordings.empty()) registry.AppendUser(entry);
  pugi::xml_document doc;
  return BuildConfigDocument(registry, doc) && SaveConfigDocument(doc, path);
}

// The last recording of user in the registry at path, as the engine's own
// reader reads it: its model file and checksum.
struct RegisteredRecording {
  std::string model_path;
  std::uint16_t checksum = 0;
};
std::optional<RegisteredRecording> LastRegisteredRecording(const std::string& path, const std::string& user) {
  pugi::xml_document doc;
  UserRegistry registry;
  if (!LoadConfigDocument(path, doc) || !AppendUsersFromDocument(doc, registry)) return std::nullopt;
  const int index = registry.FindUser(user);
  if (index < 0 || registry[index].m_arrFilename.empty()) return std::nullopt;
  const CUserEntry& entry = registry[index];
  const std::string& crc = entry.m_arrCrc.back();
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(crc.c_str(), &end, 10);
  if (crc.empty() || *end != '\0' || errno != 0 || value > 0xFFFF) return std::nullopt;
  return RegisteredRecording{entry.m_arrFilename.back(), static_cast<std::uint16_t>(value)};
}

// Removes the files the engine and the kit keep of one recording.
void RemoveRecordingFiles(const std::string& model, const std::string& feature, const std::string& copy) {
  for (const std::string& path : {model, feature, copy, sphericity::StatisticsCachePath(model)}) {
    if (!path.empty()) ::unlink(path.c_str());
  }
}

void RemoveRecordingFiles(const Recording& recording) {
  RemoveRecordingFiles(recording.model_path, recording.feature_path, recording.copy_path);
}

std::string Meaning(Scorer scorer) {
  switch (scorer) {
    case Scorer::kKit:
      return "the engine's score (5 V + T) / 6 against the user's first recording: V compares the variances of "
             "the static coefficients, T how often they change level, which follows the recordings' lengths";
    case Scorer::kSphericity:
      return "the sphericity of the covariances of all the user's recordings pooled against this recording's: "
             "100 for the same shape of voice";
    case Scorer::kCalibrated:
      break;
  }
  return "the calibrated score: the chance in percent, at even prior odds, that the recording is the claimed "
         "user's, whatever the recordings' lengths; 60 is odds of 3 to 2 (on the kit's own voices at 60: 3.3 % "
         "false alarms and 10 % misses on 2-6 s prompts, none and 3.9 % on 10-15 s recordings)";
}

class KitImpl final : public Kit {
 public:
  KitImpl(std::string working_folder, std::string engine_system_dir, std::string calibration_file,
          std::unique_ptr<UserStore> store)
      : working_folder_(std::move(working_folder)),
        engine_system_dir_(std::move(engine_system_dir)),
        calibration_file_(std::move(calibration_file)),
        store_(std::move(store)) {}

  Result<std::vector<EnrolResult>> Enrol(const std::string& user, std::span<const std::string> recordings,
                                         const ProgressCallback& progress,
                                         const EnrolResultCallback& on_result) override;
  Result<VerifyResult> Verify(const std::string& user, const std::string& recording,
                              const VerifyOptions& options) override;
  Result<void> Remove(const std::string& user) override;
  Result<void> Remove(const std::string& user, const std::string& recording) override;
  Result<std::vector<std::string>> Users() override { return store_->UserNames(); }
  Result<UserInfo> User(const std::string& name) override;
  Result<EvaluationReport> Evaluate(const std::string& trial_list, const EvaluateOptions& options) override {
    // The engine in each private kit works with this kit's model list.
    return EvaluateTrialList(trial_list, (fs::path(working_folder_) / kModelListName).string(),
                             fs::path(calibration_file_).lexically_normal().string(), options);
  }
  Result<ImportReport> ImportRegistry(const std::string& xml_path, const ProgressCallback& progress) override {
    return ImportRegistryFile(*store_, working_folder_, xml_path, progress);
  }
  Result<void> ExportRegistry(const std::string& xml_path) override { return ExportRegistryFile(*store_, xml_path); }
  const std::string& working_folder() const override { return working_folder_; }

 private:
  std::string Train() const { return (fs::path(working_folder_) / kTrainFolderName).string(); }
  std::string Cache() const { return (fs::path(working_folder_) / kCacheFolderName).string(); }

  // A VoxEngine working in this kit's folder, its progress events going to progress.
  Result<EngineSession> OpenEngine(EngineSession::ProgressSink progress) {
    std::string why;
    // The engine takes its working folder from the system directory when it is made.
    std::optional<ScopedEnvironment> system_dir;
    if (!engine_system_dir_.empty()) system_dir.emplace("VOCAPROOF_SYSTEM_DIR", engine_system_dir_);
    std::optional<EngineSession> session = EngineSession::Open(std::move(progress), &why);
    if (!session) return Error{Kind::kEngine, CannotCreateEngine(why)};
    return std::move(*session);
  }

  // The user's stored recordings, their files on this host: from a store
  // that holds the files, copies in this host's cache checked against the
  // stored hashes.
  Result<std::vector<StoredRecording>> UserFiles(const std::string& user) {
    if (!store_->holds_files()) return store_->UserRecordings(user);
    return MaterialiseUserFiles(*store_, user, Cache());
  }

  // The same; none for a user the store does not know.
  Result<std::vector<StoredRecording>> KnownRecordings(const std::string& user) {
    Result<std::vector<StoredRecording>> rows = UserFiles(user);
    if (!rows && rows.error().kind == Kind::kNotFound) return std::vector<StoredRecording>{};
    return rows;
  }

  // Gives the engine the registry of user with these recordings (nothing
  // when there are none: the engine starts empty).
  Result<void> LoadUser(IVoxEngineDual& engine, const std::string& user, const std::vector<StoredRecording>& rows,
                        const std::string& folder) {
    if (rows.empty()) return {};
    const std::string path = (fs::path(folder) / kUserRegistryName).string();
    if (!WriteUserRegistry(user, rows, path)) {
      return Error{Kind::kStorage, ErrnoMessage("cannot write the registry of " + user + " to " + path)};
    }
    if (!engine.LoadSettings(path)) return Error{Kind::kEngine, "the engine cannot read the registry " + path};
    return {};
  }

  std::string working_folder_;
  std::string engine_system_dir_;  // set when the engine must be told the working folder
  std::string calibration_file_;     // the calibrated scorer's, unless a verification names another
  std::unique_ptr<UserStore> store_;
};

// ---------------------------------------------------------------------------
// Enrolment.

Result<std::vector<EnrolResult>> KitImpl::Enrol(const std::string& raw_user, std::span<const std::string> files,
                                                const ProgressCallback& progress,
                                                const EnrolResultCallback& on_result) {
  std::string why;
  const std::optional<std::string> checked = CheckUserName(raw_user, &why);
  if (!checked) return Error{Kind::kInvalidArgument, why};
  const std::string& user = *checked;

  // Each recording is checked first: one that cannot be read is an error,
  // one that is not a usable recording is refused; the engine sees neither.
  std::vector<EnrolResult> results(files.size());
  std::vector<bool> usable(files.size(), false);
  bool any_usable = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    results[i].file = files[i];
    if (std::optional<std::string> error = UnreadableRecording(files[i])) {
      results[i].outcome = EnrolResult::Outcome::kFailed;
      results[i].reason = *error;
    } else if (std::optional<std::string> problem = DiagnoseRecording(files[i])) {
      results[i].outcome = EnrolResult::Outcome::kRefused;
      results[i].reason = *problem;
    } else {
      usable[i] = any_usable = true;
    }
  }
  if (!any_usable) {
    if (on_result) {
      for (const EnrolResult& result : results) on_result(result);
    }
    return results;
  }

  // Set when an error ends the run: the recordings after it are not enrolled, for that reason.
  std::optional<std::string> stopped;
  // The registry names every recording's files by their full paths.
  if (!IsRegistryText(Train())) {
    stopped = "the user registry cannot name the files in " + Train() +
              ": its path is not UTF-8 text, which the registry needs to name the recordings' files";
  }

  std::optional<EngineSession> session;
  std::optional<PrivateFolder> incoming;
  std::vector<StoredRecording> rows;
  if (!stopped) {
    Result<std::vector<StoredRecording>> known = KnownRecordings(user);
    if (!known) return known.error();
    rows = std::move(*known);
    Result<EngineSession> opened = OpenEngine([&progress](const char* event, int percent) {
      if (progress) progress(event, percent);
    });
    if (!opened) return opened.error();
    session.emplace(std::move(*opened));
    const std::string incoming_folder = (fs::path(working_folder_) / kIncomingFolderName).string();
    if (!MakeFolders(incoming_folder, &why)) return Error{Kind::kStorage, why};
    // The copies of this call go into a folder named after the process,
    // which the next call removes should this one be killed.
    std::optional<PrivateFolder> made = PrivateFolder::Create(incoming_folder, kEnrolFolderStem, &why);
    if (!made) return Error{Kind::kStorage, why};
    incoming.emplace(std::move(*made));
    if (Result<void> loaded = LoadUser(session->engine(), user, rows, incoming->path()); !loaded) {
      return loaded.error();
    }
  }
  std::optional<std::string> first_model;
  if (!rows.empty()) first_model = rows.front().model_path;

  // Enrols the usable recording i; an Error only when the caller asked to stop.
  const auto enrol_one = [&](std::size_t i) -> std::optional<Error> {
    if (!usable[i]) return std::nullopt;
    EnrolResult& result = results[i];
    const std::string& file = files[i];
    const auto refuse = [&result](std::string reason, std::optional<double> variance = std::nullopt) {
      result.outcome = EnrolResult::Outcome::kRefused;
      result.reason = std::move(reason);
      result.variance = variance;
    };
    const auto stop = [&result, &stopped](std::string reason) {
      result.outcome = EnrolResult::Outcome::kFailed;
      result.reason = reason;
      stopped = std::move(reason);
    };
    if (stopped) {
      result.outcome = EnrolResult::Outcome::kFailed;
      result.reason = *stopped;
      return std::nullopt;
    }
    if (progress && !progress("enrolling " + fs::path(file).filename().string(), -1)) {
      return Error{Kind::kCancelled, "stopped before " + file};
    }
    // The recording is read once: copied into the private folder while its
    // SHA-256 is taken, so that the store knows it by the bytes the engine gets.
    const std::string staged = (fs::path(incoming->path()) / (std::string(kStagedStem) + CopyExtension(file))).string();
    const std::optional<ContentHash> hash = CopyRecordingHashing(file, staged);
    if (!hash) {
      stop(ErrnoMessage("cannot copy " + file + " to " + staged));
      return std::nullopt;
    }
    // A replay of any enrolled recording, of this user or another, is refused.
    Result<std::vector<RecordingRef>> replay = store_->FindByContentHash(*hash);
    if (!replay) {
      ::unlink(staged.c_str());
      stop(replay.error().reason);
      return std::nullopt;
    }
    if (!replay->empty()) {
      ::unlink(staged.c_str());
      refuse("already enrolled");
      return std::nullopt;
    }
    const std::string name = UniqueRecordingName(user, file, *hash);
    const std::string copy = (fs::path(incoming->path()) / name).string();
    if (::rename(staged.c_str(), copy.c_str()) != 0) {
      stop(ErrnoMessage("cannot rename " + staged + " to " + copy));
      ::unlink(staged.c_str());
      return std::nullopt;
    }
    session->ResetProgress();
    bool enrolled = false;
    try {
      enrolled = session->engine().Trainnow(user, copy);
    } catch (const AutomationError& e) {
      ::unlink(copy.c_str());
      stop(std::string("the engine failed: ") + e.what());
      return std::nullopt;
    }
    // The similarity V to the first recording that decided a further one,
    // from the model file the engine wrote (kept also when it refused).
    const std::optional<PipelinePaths> paths = EnrolmentPaths(working_folder_ + "/", copy);
    std::optional<double> variance;
    if (first_model && paths) variance = VarianceAgainstFirst(*first_model, paths->model.modelPath, nullptr);
    if (!enrolled) {
      const std::uint64_t bytes = EngineWriteBytes(copy);
      ::unlink(copy.c_str());
      if (first_model && session->training_percent() == 100) {
        // Trained to the end, then refused: the comparison with the first recording failed.
        refuse("not similar enough to the user's first recording", variance);
      } else if (std::optional<std::string> problem = CannotWriteInAny({Train(), working_folder_}, bytes)) {
        // The engine could not write its files: an error, not a refusal.
        stop(*problem);
      } else {
        refuse("the engine refused it");
      }
      return std::nullopt;
    }
    ::unlink(copy.c_str());
    if (!paths) {
      stop("no file names for " + copy);
      return std::nullopt;
    }
    // What the engine registered: its registry saved aside and read back with its own reader.
    const std::string saved = (fs::path(incoming->path()) / kSavedRegistryName).string();
    std::optional<RegisteredRecording> registered;
    if (session->engine().SaveSettings(saved)) registered = LastRegisteredRecording(saved, user);
    ::unlink(saved.c_str());
    Recording recording;
    recording.model_path = registered ? registered->model_path : paths->model.modelPath;
    recording.feature_path = FeaturePathOfModel(recording.model_path);
    recording.copy_path = paths->copy;
    if (!registered) {
      RemoveRecordingFiles(recording);
      stop("the engine did not register " + file);
      return std::nullopt;
    }
    recording.content_hash = *hash;
    recording.checksum = registered->checksum;
    std::optional<sphericity::RecordingStatistics> statistics =
        sphericity::ReadFeatureStatistics(recording.feature_path, &why);
    if (!statistics) {
      RemoveRecordingFiles(recording);
      stop("cannot read the feature file " + recording.feature_path + ": " + why);
      return std::nullopt;
    }
    recording.statistics = *statistics;
    recording.duration_seconds = SecondsOfFrames(statistics->frames());
    if (store_->holds_files()) {
      // Other hosts take the files from the store.
      recording.model_data = ReadRegularFile(recording.model_path);
      recording.feature_data = ReadRegularFile(recording.feature_path);
      if (!recording.model_data || !recording.feature_data) {
        RemoveRecordingFiles(recording);
        stop(ErrnoMessage("cannot read the files the engine wrote for " + file));
        return std::nullopt;
      }
    }
    // Enrolled only once the store holds it.
    Result<std::vector<std::int64_t>> stored = store_->Enrol(user, std::span<const Recording>(&recording, 1));
    if (!stored) {
      RemoveRecordingFiles(recording);
      stop(stored.error().reason);
      return std::nullopt;
    }
    if (!first_model) first_model = recording.model_path;
    result.outcome = EnrolResult::Outcome::kEnrolled;
    result.variance = variance;
    result.name = name;
    result.duration_seconds = recording.duration_seconds;
    return std::nullopt;
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::optional<Error> cancelled = enrol_one(i)) return *cancelled;
    if (on_result) on_result(results[i]);
  }
  return results;
}

// ---------------------------------------------------------------------------
// Verification.

Result<VerifyResult> KitImpl::Verify(const std::string& raw_user, const std::string& file,
                                     const VerifyOptions& options) {
  std::string why;
  const std::optional<std::string> checked = CheckUserName(raw_user, &why);
  if (!checked) return Error{Kind::kInvalidArgument, why};
  if (options.threshold && !(*options.threshold >= 0.0 && *options.threshold <= 100.0)) {
    return Error{Kind::kInvalidArgument, "the threshold must be a number from 0 to 100"};
  }
  VerifyResult result;
  result.user = *checked;
  result.file = file;
  result.scorer = options.scorer;
  result.threshold = options.threshold.value_or(DefaultThreshold(options.scorer));
  result.meaning = Meaning(options.scorer);
  const auto refused = [&result](std::string reason, std::optional<double> score = std::nullopt) {
    result.accepted = false;
    result.reason = std::move(reason);
    result.score = score;
    return result;
  };

  if (std::optional<Error> error = UnreadableRecordingError(file)) return *error;
  if (std::optional<std::string> problem = DiagnoseRecording(file)) return refused(*problem);

  // The engine writes the feature and model files beside the recording it
  // scores: it gets a copy in a private folder, never the caller's own file.
  // The copy is made while the recording's SHA-256 is taken (one reading), so
  // the replay check judges exactly the bytes the engine scores.
  std::optional<PrivateFolder> folder = PrivateFolder::CreateTemporary(kVerifyFolderStem, &why);
  if (!folder) return Error{Kind::kStorage, why};
  const std::string copy = (fs::path(folder->path()) / ("probe." + CopyExtension(file))).string();
  const std::optional<ContentHash> hash = CopyRecordingHashing(file, copy);
  if (!hash) return Error{KindOfErrno(errno), ErrnoMessage("cannot copy " + file + " to " + copy)};
  // A replay of any enrolled recording is refused without asking the engine.
  Result<std::vector<RecordingRef>> replay = store_->FindByContentHash(*hash);
  if (!replay) return replay.error();
  if (!replay->empty()) return refused("this recording is an enrolled training recording");
  Result<std::vector<StoredRecording>> rows = UserFiles(result.user);
  if (!rows) {
    if (rows.error().kind == Kind::kNotFound) return refused("unknown user");
    return rows.error();
  }
  if (rows->empty()) return refused("the user has no enrolled recording");
  result.enrol_recordings = static_cast<int>(rows->size());
  result.enrol_seconds = rows->front().duration_seconds;

  const ProgressCallback& progress = options.progress;
  Result<EngineSession> session = OpenEngine([&progress](const char* event, int percent) {
    if (progress) progress(event, percent);
  });
  if (!session) return session.error();
  if (Result<void> loaded = LoadUser(session->engine(), result.user, *rows, folder->path()); !loaded) {
    return loaded.error();
  }
  if (progress && !progress("verifying " + fs::path(file).filename().string(), -1)) {
    return Error{Kind::kCancelled, "stopped before " + file};
  }
  double score = 0;
  try {
    score = session->engine().CheckVoice(result.user, copy);
  } catch (const AutomationError& e) {
    return Error{Kind::kEngine, std::string("the engine failed: ") + e.what()};
  }
  if (score == -1.0) return refused("this recording is an enrolled training recording", score);
  if (score == 0.0) {
    // No score: the engine could not write its files (an error), or could not score the recording.
    const std::vector<std::string> written{folder->path(), Train(), working_folder_};
    if (std::optional<std::string> problem = CannotWriteInAny(written, EngineWriteBytes(copy))) {
      return Error{Kind::kStorage, *problem};
    }
    return refused("the engine could not score it", score);
  }

  // The engine scored the copy and keeps the parts of its score; its model
  // and feature files lie beside the copy.
  const std::optional<KitScoreParts> parts = PartsOfLastCheck(session->engine(), score, &why);
  if (!parts) return Error{Kind::kEngine, why};
  result.kit_score = score;
  result.variance = parts->variance;
  result.trajectory = parts->trajectory;
  const std::optional<PipelinePaths> paths = VerificationPaths(working_folder_ + "/", copy);
  if (!paths) return Error{Kind::kEngine, "no model file name for " + copy};

  // The sphericity scorers pool the statistics stored at enrolment; the
  // test's feature file is read once, for every frame and its speech frames.
  const std::optional<sphericity::FeatureFileStatistics> test =
      sphericity::ReadFeatureAndSpeechStatistics(paths->model.featurePath, &why);
  if (test) {
    result.test_seconds = SecondsOfFrames(test->all.frames());
    sphericity::RecordingStatistics pooled;
    for (const StoredRecording& row : *rows) pooled += row.statistics;
    std::string sphericity_why;
    if (const std::optional<sphericity::SphericityScore> s = sphericity::Score(pooled, test->all, &sphericity_why)) {
      result.sphericity = s->score;
    } else {
      result.sphericity_refused = sphericity_why.empty() ? "the sphericity scorer gave no reason" : sphericity_why;
    }
    std::string calibrated_why;
    result.calibrated = CalibratedScore(
        *rows, test->speech,
        options.calibration_file.empty() ? calibration_file_ : options.calibration_file, &calibrated_why);
    if (!result.calibrated && options.scorer == Scorer::kCalibrated) {
      return refused("the calibrated scorer refused: " +
                     (calibrated_why.empty() ? std::string("no reason given") : calibrated_why));
    }
  } else {
    result.test_seconds = FeatureSeconds(paths->model.featurePath).value_or(0.0);
    result.sphericity_refused = why.empty() ? "the sphericity scorer gave no reason" : why;
    if (options.scorer == Scorer::kCalibrated) return refused("the calibrated scorer refused: " + result.sphericity_refused);
  }

  const std::optional<double> chosen = options.scorer == Scorer::kKit          ? result.kit_score
                                       : options.scorer == Scorer::kSphericity ? result.sphericity
                                                                               : result.calibrated;
  if (!chosen) return refused("the sphericity scorer refused: " + result.sphericity_refused);
  result.score = chosen;
  result.accepted = *chosen >= result.threshold;
  return result;
}

// ---------------------------------------------------------------------------
// Removal and listing.

Result<void> KitImpl::Remove(const std::string& raw_user) {
  std::string why;
  const std::optional<std::string> user = CheckUserName(raw_user, &why);
  if (!user) return Error{Kind::kInvalidArgument, why};
  Result<std::vector<StoredRecording>> rows = store_->UserRecordings(*user);
  if (!rows) return rows.error();
  if (Result<void> removed = store_->RemoveUser(*user); !removed) return removed;
  // The files go once the store no longer names them.
  for (const StoredRecording& row : *rows) RemoveRecordingFiles(row);
  if (store_->holds_files()) RemoveCachedFiles(*rows, Cache());
  return {};
}

Result<void> KitImpl::Remove(const std::string& raw_user, const std::string& recording) {
  std::string why;
  const std::optional<std::string> user = CheckUserName(raw_user, &why);
  if (!user) return Error{Kind::kInvalidArgument, why};
  Result<std::vector<StoredRecording>> rows = store_->UserRecordings(*user);
  if (!rows) return rows.error();
  // By its model file, its model file's name or its name in the kit (the
  // engine's copy); else by the content of the file it was enrolled from.
  const StoredRecording* found = nullptr;
  for (const StoredRecording& row : *rows) {
    if (recording == row.model_path || recording == fs::path(row.model_path).filename().string() ||
        (!row.copy_path.empty() && recording == fs::path(row.copy_path).filename().string())) {
      found = &row;
      break;
    }
  }
  if (found == nullptr && IsFile(recording)) {
    if (Result<ContentHash> hash = HashOfFile(recording)) {
      for (const StoredRecording& row : *rows) {
        if (row.content_hash == *hash) {
          found = &row;
          break;
        }
      }
    }
  }
  if (found == nullptr) return Error{Kind::kNotFound, *user + " has no recording " + recording};
  if (Result<void> removed = store_->RemoveRecording(*user, found->model_path); !removed) return removed;
  RemoveRecordingFiles(*found);
  if (store_->holds_files()) RemoveCachedFiles({*found}, Cache());
  return {};
}

Result<UserInfo> KitImpl::User(const std::string& name) {
  Result<std::vector<StoredRecording>> rows = store_->UserRecordings(name);
  if (!rows) return rows.error();
  UserInfo info;
  info.name = name;
  for (const StoredRecording& row : *rows) {
    info.recordings.push_back(
        RecordingInfo{fs::path(row.model_path).filename().string(), row.model_path, row.duration_seconds});
  }
  return info;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening.

const char* ScorerName(Scorer scorer) {
  switch (scorer) {
    case Scorer::kKit:
      return "kit";
    case Scorer::kSphericity:
      return "sphericity";
    case Scorer::kCalibrated:
      break;
  }
  return "calibrated";
}

std::optional<Scorer> ScorerFromName(const std::string& name) {
  for (const Scorer scorer : {Scorer::kCalibrated, Scorer::kKit, Scorer::kSphericity}) {
    if (EqualsIgnoringAsciiCase(name, ScorerName(scorer))) return scorer;
  }
  return std::nullopt;
}

double DefaultThreshold(Scorer scorer) {
  switch (scorer) {
    case Scorer::kKit:
      return kKitThreshold;
    case Scorer::kSphericity:
      return kSphericityThreshold;
    case Scorer::kCalibrated:
      break;
  }
  return kCalibratedThreshold;
}

Result<PreparedFolder> PrepareWorkingFolder(const KitOptions& options) {
  PreparedFolder prepared;
  if (options.working_folder.empty()) {
    Result<std::string> folder = DefaultWorkingFolder();
    if (!folder) return folder.error();
    prepared.working_folder = *folder;
  } else {
    prepared.working_folder = fs::absolute(options.working_folder).lexically_normal().string();
    while (prepared.working_folder.size() > 1 && prepared.working_folder.back() == '/') {
      prepared.working_folder.pop_back();
    }
    // The engine works in <system directory>/Vocaproof, the system directory
    // being read when the engine is made: another folder of that name is
    // given to the engine through it.
    const fs::path path(prepared.working_folder);
    if (path.filename() != kWorkingFolderName) {
      return Error{Kind::kInvalidArgument, "the working folder " + prepared.working_folder +
                                               " must be named " + kWorkingFolderName + ", as the engine's is"};
    }
    Result<std::string> default_folder = DefaultWorkingFolder();
    if (!default_folder || *default_folder != prepared.working_folder) {
      prepared.engine_system_dir = path.parent_path().string();
    }
  }
  std::string why;
  const std::string train = (fs::path(prepared.working_folder) / kTrainFolderName).string();
  if (!MakeFolders(train, &why)) return Error{KindOfErrno(errno), why};
  const std::string model_list = (fs::path(prepared.working_folder) / kModelListName).string();
  const std::string source = options.model_list.empty() ? DefaultModelList() : options.model_list;
  // The calibrated scorer's fit and cohort ship beside the model list.
  prepared.calibration_file = CalibrationBesideModelList(source);
  if (!IsFile(model_list)) {
    if (!IsFile(source)) return Error{Kind::kNotFound, "the kit's model list " + source + " is missing"};
    if (!CopyFileReplacing(source, model_list)) {
      return Error{KindOfErrno(errno), ErrnoMessage("cannot copy " + source + " to " + model_list)};
    }
  }
  return prepared;
}

Result<std::unique_ptr<Kit>> OpenKit(const PreparedFolder& folder, std::unique_ptr<UserStore> store) {
  const std::string legacy = (fs::path(folder.working_folder) / kLegacyRegistryName).string();
  if (IsFile(legacy)) {
    if (Result<void> migrated = MigrateRegistry(*store, folder.working_folder); !migrated) return migrated.error();
  }
  return std::unique_ptr<Kit>(std::make_unique<KitImpl>(folder.working_folder, folder.engine_system_dir,
                                                        folder.calibration_file, std::move(store)));
}

Result<std::unique_ptr<Kit>> Kit::Open(const KitOptions& options) {
  Result<PreparedFolder> folder = PrepareWorkingFolder(options);
  if (!folder) return folder.error();
  std::string location = options.store;
  if (location.empty()) {
    const char* variable = std::getenv(kStoreVariable);
    if (variable != nullptr) location = variable;
  }
  if (location.empty()) location = (fs::path(folder->working_folder) / kStoreFileName).string();
  Result<std::unique_ptr<UserStore>> store = OpenStore(location);
  if (!store) return store.error();
  return OpenKit(*folder, std::move(*store));
}

}  // namespace vp::kit
