// vox enrol USER WAV...: enrols recordings of a user, each under a name no
// other recording can have, and shows how close each further recording came
// to the user's first one.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "engine_session.h"
#include "kit_paths.h"
#include "private_folder.h"
#include "recording_diagnosis.h"
#include "registry_lock.h"
#include "score_parts.h"
#include "unique_name.h"
#include "user_name.h"
#include "users_file.h"
#include "write_check.h"
#include "vp/model/scoring.h"
#include "vp/pipelines/pipeline_paths.h"
#include "vp/platform/automation_error.h"
#include "vp/platform/file_io.h"

namespace vox {
namespace {

namespace fs = std::filesystem;

std::string LimitText() {
  char text[32];
  std::snprintf(text, sizeof text, "%g", vp::kAcceptanceLimitPercent);
  return text;
}

struct EnrolOptions {
  std::string user;
  std::vector<std::string> files;
};

// A file in incoming/, removed when it goes out of scope.
class IncomingCopy {
 public:
  explicit IncomingCopy(std::string path) : path_(std::move(path)) {}
  IncomingCopy(const IncomingCopy&) = delete;
  IncomingCopy& operator=(const IncomingCopy&) = delete;
  ~IncomingCopy() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class Enrolment {
 public:
  Enrolment(Output& out, std::string user) : out_(out), user_(std::move(user)) {}

  int Run(const std::vector<std::string>& files) {
    // Each recording is checked first: one that cannot be read is an error,
    // one that is not a usable recording is refused; the engine sees neither.
    std::vector<std::optional<std::string>> unreadable;
    std::vector<std::optional<std::string>> problems;
    bool any_usable = false;
    for (const std::string& file : files) {
      unreadable.push_back(UnreadableRecording(file));
      problems.push_back(unreadable.back() ? std::nullopt : DiagnoseRecording(file));
      any_usable = any_usable || (!unreadable.back() && !problems.back());
    }
    if (any_usable && !Prepare()) return kExitError;
    // Set when an error ends the run: the recordings after it are not enrolled, for that reason.
    std::optional<std::string> stopped;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (unreadable[i]) {
        NotEnrolled(files[i], *unreadable[i]);
      } else if (problems[i]) {
        Refused(files[i], *problems[i]);
      } else if (stopped) {
        NotEnrolled(files[i], *stopped);
      } else {
        stopped = EnrolOne(files[i]);
      }
    }
    if (failed_) return kExitError;
    return refused_any_ ? kExitRefused : kExitOk;
  }

 private:
  // Locks the registry, reads it and gives the engine its users.
  bool Prepare() {
    std::string why;
    lock_ = RegistryLock::Acquire(UsersLockFile(), RegistryLock::Kind::kExclusive, &why);
    if (!lock_) return Fail(why);
    const std::optional<std::vector<EnrolledUser>> users = ReadUsersFile(UsersFile(), &why);
    if (!users) return Fail(why);
    if (const EnrolledUser* entry = FindUser(*users, user_)) {
      for (const std::string& model : entry->model_files) models_.insert(fs::path(model).filename().string());
      if (!entry->model_files.empty()) first_model_ = entry->model_files.front();
    }
    std::optional<EngineSession> session = EngineSession::Open(out_, &why);
    if (!session) return Fail(CannotCreateEngine(why));
    session_.emplace(std::move(*session));
    if (fs::exists(UsersFile()) && !session_->engine().LoadSettings(UsersFile())) {
      return Fail("the engine cannot read the user registry " + UsersFile());
    }
    if (!vp::MakeFolders(IncomingFolder(), &why)) return Fail(why);
    // The copies of this run go into a folder named after the process, which
    // the next run removes should this one be killed.
    std::optional<PrivateFolder> incoming = PrivateFolder::Create(IncomingFolder(), kIncomingStem, &why);
    if (!incoming) return Fail(why);
    incoming_.emplace(std::move(*incoming));
    return true;
  }

  // Enrols one usable recording. An error that ends the run is reported for
  // this recording and returned, so that the later ones are reported with it.
  std::optional<std::string> EnrolOne(const std::string& file) {
    const std::optional<std::string> name = UniqueRecordingName(user_, file);
    if (!name) {
      NotEnrolled(file, vp::ErrnoMessage("cannot read"));
      return std::nullopt;
    }
    const std::string model = ModelFileName(*name);
    if (models_.count(model) != 0) {
      Refused(file, "already enrolled");
      return std::nullopt;
    }
    const IncomingCopy copy((fs::path(incoming_->path()) / *name).string());
    if (!vp::CopyFileReplacing(file, copy.path())) {
      return Stop(file, vp::ErrnoMessage("cannot copy " + file + " to " + copy.path()));
    }
    const bool had_recordings = !models_.empty();
    out_.SetTask("enrolling " + fs::path(file).filename().string());
    session_->ResetProgress();
    bool enrolled = false;
    try {
      enrolled = session_->engine().Trainnow(user_, copy.path());
    } catch (const vp::AutomationError& e) {
      return Stop(file, std::string("the engine failed: ") + e.what());
    }
    // The similarity V to the first recording that decided a further one,
    // from the model file the engine wrote (kept also when it refused).
    const std::optional<vp::PipelinePaths> paths = vp::EnrolmentPaths(WorkingFolder() + "/", copy.path());
    std::optional<double> variance;
    if (first_model_ && paths) variance = VarianceAgainstFirst(*first_model_, paths->model.modelPath, nullptr);
    if (enrolled) {
      // Enrolled only once the registry that lists it is saved.
      if (!session_->engine().SaveSettings(UsersFile())) {
        if (paths) RemoveTrainingFiles(*paths);
        return Stop(file, WhyRegistryNotSaved(UsersFile()));
      }
      models_.insert(model);
      if (!first_model_ && paths) first_model_ = paths->model.modelPath;
      nlohmann::json object{{"command", "enrol"}, {"user", user_}, {"file", file}, {"enrolled", true}, {"name", *name}};
      AddSimilarity(object, variance);
      out_.Result(object, file + ": enrolled as " + user_ +
                              (variance ? " (V " + TwoDecimals(*variance) + " against the first recording, limit " +
                                              LimitText() + ")"
                                        : ""));
    } else if (had_recordings && session_->training_percent() == 100) {
      // Trained to the end, then refused: the comparison with the first recording failed.
      Refused(file, "not similar enough to the user's first recording", variance);
    } else if (std::optional<std::string> problem =
                   CannotWriteInAny({TrainFolder(), WorkingFolder()}, EngineWriteBytes(copy.path()))) {
      // The engine could not write its files: an error, not a refusal.
      return Stop(file, *problem);
    } else {
      Refused(file, "the engine refused it");
    }
    return std::nullopt;
  }

  // The files in train/ of a recording the engine enrolled but that could not
  // be kept: nothing of it stays.
  static void RemoveTrainingFiles(const vp::PipelinePaths& paths) {
    for (const std::string& path : {paths.copy, paths.model.featurePath, paths.model.modelPath}) {
      ::unlink(path.c_str());
    }
  }

  void Refused(const std::string& file, const std::string& reason, std::optional<double> variance = std::nullopt) {
    refused_any_ = true;
    nlohmann::json object{
        {"command", "enrol"}, {"user", user_}, {"file", file}, {"enrolled", false}, {"reason", reason}};
    AddSimilarity(object, variance);
    out_.Result(object,
                file + ": refused: " + reason +
                    (variance ? " (V " + TwoDecimals(*variance) + ", enrolled only above " + LimitText() + ")" : ""));
  }

  // A recording not enrolled because of an error (exit 2), not a decision.
  void NotEnrolled(const std::string& file, const std::string& reason) {
    failed_ = true;
    out_.Error("enrol", file + ": not enrolled: " + reason);
  }

  std::optional<std::string> Stop(const std::string& file, const std::string& reason) {
    NotEnrolled(file, reason);
    return reason;
  }

  // V against the first recording and the limit it must exceed.
  static void AddSimilarity(nlohmann::json& object, std::optional<double> variance) {
    if (!variance) return;
    object["V"] = *variance;
    object["limit"] = vp::kAcceptanceLimitPercent;
  }

  bool Fail(const std::string& message) {
    failed_ = true;
    out_.Error("enrol", message);
    return false;
  }

  static constexpr const char* kIncomingStem = "enrol";

  Output& out_;
  std::string user_;
  std::optional<RegistryLock> lock_;
  std::optional<EngineSession> session_;    // declared after the lock: released before it
  std::optional<PrivateFolder> incoming_;   // this run's folder in incoming/
  std::set<std::string> models_;            // file names of the user's model files
  std::optional<std::string> first_model_;  // the user's first model file, as registered
  bool refused_any_ = false;
  bool failed_ = false;
};

}  // namespace

Command AddEnrolCommand(CLI::App& parent) {
  auto options = std::make_shared<EnrolOptions>();
  CLI::App* app = parent.add_subcommand(
      "enrol",
      "Enrol recordings of a user. The first accepted recording becomes the user's reference; each further one "
      "must resemble it. Prints one result line per recording.");
  app->add_option("USER", options->user, "The user's name")->required();
  app->add_option("WAV", options->files, "Recordings of the user's voice (WAV or any format libsndfile reads)")
      ->required();
  return {app, [options](Output& out) {
            std::string why;
            const std::optional<std::string> user = CheckUserName(options->user, &why);
            if (!user) {
              out.Error("enrol", why);
              return kExitError;
            }
            if (!WorkingFolderReady(&why)) {
              out.Error("enrol", why);
              return kExitError;
            }
            return Enrolment(out, *user).Run(options->files);
          }};
}

}  // namespace vox
