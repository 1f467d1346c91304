#include "vp/pipelines/pipelines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "vp/frontend/FeatureExtractor.h"
#include "vp/model/SpeakerModel.h"
#include "vp/model/crc16.h"
#include "vp/model/model_reader.h"
#include "vp/pipelines/pipeline_paths.h"
#include "vp/frontend/recording_check.h"
#include "vp/model/scoring.h"
#include "vp/model/trajectory.h"
#include "vp/platform/file_io.h"

namespace vp {
namespace {

// Results of an enrolment.
constexpr long kEnrolled = 1;
constexpr long kNotEnrolled = 0;
constexpr long kAlreadyEnrolled = -1;
// Special results of a verification.
constexpr double kNoScore = 0.0;
constexpr double kAlreadyEnrolledScore = -1.0;

// Progress values, percent.
constexpr long kProgressStart = 0;
constexpr long kProgressDone = 100;
constexpr long kEnrolFeaturesDone = 30;
constexpr long kEnrolModelDone = 70;
constexpr long kVerifyFeaturesDone = 20;
constexpr long kVerifyModelDone = 40;

// Files under their final names that one call has written. Unless the call
// ends with Keep(), they are removed when it returns: a call that fails leaves
// nothing of its own behind. Only files this call wrote are listed, so a
// registered recording's files are never touched.
class CallOutputs {
 public:
  CallOutputs() = default;
  CallOutputs(const CallOutputs&) = delete;
  CallOutputs& operator=(const CallOutputs&) = delete;
  ~CallOutputs() {
    for (const std::string& path : paths_) ::unlink(path.c_str());
  }
  void Written(std::string path) { paths_.push_back(std::move(path)); }
  void Keep() { paths_.clear(); }

 private:
  std::vector<std::string> paths_;
};

// The feature file of recording (the call's copy), written to
// model.featurePath. The front-end may rewrite recording at the working rate.
bool ExtractFeatures(const std::string& recording, const ModelConfig& model, CallOutputs& outputs) {
  FeatureExtractor extractor;
  if (extractor.Configure(PipelineFeatureConfig(recording, model.featurePath)) != 1) return false;
  if (extractor.Extract() != 1) return false;
  outputs.Written(model.featurePath);
  return true;
}

// The model file (and the shared floor and transition files) from the
// feature file.
bool TrainModel(const ModelConfig& config, CallOutputs& outputs) {
  SpeakerModel model;
  model.Configure(config);
  if (model.Train() != 1) return false;
  outputs.Written(config.modelPath);
  return true;
}

// Similarity of the variances of two model files; nullopt when either cannot
// be read or holds too few values.
std::optional<double> ModelSimilarity(const std::string& reference_model, const std::string& tested_model) {
  const auto reference = ReadVariances(reference_model);
  const auto tested = ReadVariances(tested_model);
  if (!reference || !tested) return std::nullopt;
  return VarianceSimilarity(*reference, *tested);
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// True when both paths name one file: equal texts, or one inode.
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat info_a {};
  struct stat info_b {};
  return ::stat(a.c_str(), &info_a) == 0 && ::stat(b.c_str(), &info_b) == 0 && info_a.st_dev == info_b.st_dev &&
         info_a.st_ino == info_b.st_ino;
}

// True when model_path is registered to a user other than user_id: enrolling
// it would overwrite that user's reference files with another voice.
bool RegisteredToAnotherUser(const UserRegistry& users, const std::string& user_id, const std::string& model_path) {
  for (const CUserEntry& entry : users.entries()) {
    if (entry.m_strId == user_id) continue;
    if (Contains(entry.m_arrFilename, model_path)) return true;
  }
  return false;
}

// True when path is a registered recording's model or feature file.
bool IsRegisteredFile(const UserRegistry& users, const std::string& path) {
  for (const CUserEntry& entry : users.entries()) {
    for (const std::string& model : entry.m_arrFilename) {
      if (model == path || FeaturePathOfModel(model) == path) return true;
    }
  }
  return false;
}

// Temporaries that killed calls left in the folders a call writes to.
void SweepStaleTemporaries(std::initializer_list<std::string> folders) {
  for (const std::string& folder : folders) RemoveStaleTemporaries(folder);
}

// Adds a recording to the first entry of user_id (a new entry when there is
// none) and moves that entry to the end of the registry. The entry is looked
// up afresh: a progress sink may have changed the registry while the
// recording was analysed.
void RegisterRecording(UserRegistry& users, const std::string& user_id, const PipelinePaths& paths,
                       const std::string& checksum) {
  const int index = users.FindUser(user_id);
  CUserEntry entry;
  if (index >= 0) {
    entry = users[index];
    users.RemoveUserAt(index);
  } else {
    entry.m_strId = user_id;
  }
  entry.m_arrFilename.push_back(paths.model.modelPath);
  entry.m_arrCrc.push_back(checksum);
  users.AppendUser(entry);
}

// A removed-on-return copy of the caller's recording in the training folder,
// under a name no registered recording can have (the extension is kept, as
// some formats are recognised by it).
class VerificationCopy {
 public:
  static std::optional<VerificationCopy> Make(const std::string& training_folder, const std::string& wave_file) {
    const std::string name = FileNameOf(wave_file);
    const std::string extension = name.substr(WithoutExtension(name).size());
    auto file = CreateUniqueFile(training_folder, kVerificationCopyStem, extension, kOwnerOnlyFileMode);
    if (!file) return std::nullopt;
    VerificationCopy copy(std::move(file->path));
    // The copy is a voice: owner-only, whatever mode the file had.
    if (!CopyFileReplacing(wave_file, copy.path_, kOwnerOnlyFileMode)) return std::nullopt;
    return copy;
  }
  VerificationCopy(VerificationCopy&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  VerificationCopy& operator=(VerificationCopy&&) = delete;
  VerificationCopy(const VerificationCopy&) = delete;
  VerificationCopy& operator=(const VerificationCopy&) = delete;
  ~VerificationCopy() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  static constexpr const char* kVerificationCopyStem = "doeval";
  explicit VerificationCopy(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// Enrolment of one recording: wave_file is the caller's file, enrolled a copy
// of the user's entry when the user has recordings (the reference and the
// duplicate tests).
long EnrolRecording(UserRegistry& users, const std::string& user_id, const std::string& wave_file,
                    const std::optional<CUserEntry>& enrolled, const PipelinePaths& paths,
                    const Progress& progress) {
  // A further recording is tested against the user's recordings before
  // anything is written, so that the training copy of an enrolled recording
  // is never replaced.
  std::optional<std::string> checksum;
  if (enrolled) {
    checksum = FileChecksumText(wave_file);
    if (!checksum) return kNotEnrolled;
    for (std::size_t j = 0; j < enrolled->m_arrFilename.size(); ++j) {
      if (enrolled->m_arrFilename[j] == paths.model.modelPath) return kAlreadyEnrolled;
      if (enrolled->m_arrCrc[j] == *checksum) return kAlreadyEnrolled;
    }
  }

  const std::string working = ParentFolder(paths.model.listPath);
  SweepStaleTemporaries({working, ParentFolder(paths.copy)});
  CallOutputs outputs;
  if (!CopyFileReplacing(wave_file, paths.copy, kOwnerOnlyFileMode)) return kNotEnrolled;  // a voice: owner-only
  outputs.Written(paths.copy);
  if (!ExtractFeatures(paths.copy, paths.model, outputs)) return kNotEnrolled;
  progress(kEnrolFeaturesDone);

  // The copy now stands at the working rate. A user's first recording is
  // stored with that copy's checksum, later ones with the caller's file's, so
  // a recording is already enrolled when either matches.
  const auto converted_checksum = FileChecksumText(paths.copy);
  if (!converted_checksum) return kNotEnrolled;
  if (enrolled && Contains(enrolled->m_arrCrc, *converted_checksum)) return kAlreadyEnrolled;

  if (!TrainModel(paths.model, outputs)) return kNotEnrolled;
  progress(kEnrolModelDone);

  if (enrolled) {
    const auto similarity = ModelSimilarity(enrolled->m_arrFilename.front(), paths.model.modelPath);
    if (!similarity) return kNotEnrolled;
    if (!AcceptsEnrolment(*similarity)) {
      outputs.Keep();  // a refused resemblance leaves the recording's files in the training folder
      progress(kProgressDone);
      return kNotEnrolled;
    }
  }
  RegisterRecording(users, user_id, paths, enrolled ? *checksum : *converted_checksum);
  outputs.Keep();
  progress(kProgressDone);
  return kEnrolled;
}

}  // namespace

FeatureConfig PipelineFeatureConfig(const std::string& wave_file, const std::string& feature_file) {
  // The record's defaults are the pipelines' settings; only the files vary.
  FeatureConfig config;
  config.waveFile = wave_file;
  config.featureFile = feature_file;
  return config;
}

long Enrol(const std::string& working_path, UserRegistry& users, const std::string& user_id,
           const std::string& wave_file, const Progress& progress) {
  progress(kProgressStart);
  if (user_id.empty() || wave_file.empty()) return kNotEnrolled;
  const auto paths = EnrolmentPaths(working_path, wave_file);
  if (!paths) return kNotEnrolled;
  // A recording named like its own feature or model file ("a.mfc"), or one
  // that is itself the training copy, would be overwritten by the call.
  if (paths->copy == paths->model.featurePath || paths->copy == paths->model.modelPath) return kNotEnrolled;
  if (SameFile(wave_file, paths->copy)) return kNotEnrolled;
  if (RegisteredToAnotherUser(users, user_id, paths->model.modelPath)) return kNotEnrolled;
  // Checked on the caller's file, so that nothing is copied or checksummed
  // for a recording that cannot be analysed (a FIFO or a device is refused
  // without waiting and without being read).
  if (CheckRecording(wave_file) != RecordingCheck::kAnalysable) return kNotEnrolled;

  // A copy of the entry: progress sinks may change the registry during the
  // analysis. An entry without recordings (loaded from a configuration file
  // that lists only the identifier) has no reference yet: this recording
  // becomes it.
  const int index = users.FindUser(user_id);
  std::optional<CUserEntry> enrolled;
  if (index >= 0 && !users[index].m_arrFilename.empty()) enrolled = users[index];
  return EnrolRecording(users, user_id, wave_file, enrolled, *paths, progress);
}

double Verify(const std::string& working_path, const UserRegistry& users, const std::string& user_id,
              const std::string& wave_file, const Progress& progress) {
  ScoreParts ignored;
  return Verify(working_path, users, user_id, wave_file, progress, ignored);
}

double Verify(const std::string& working_path, const UserRegistry& users, const std::string& user_id,
              const std::string& wave_file, const Progress& progress, ScoreParts& parts) {
  progress(kProgressStart);
  if (user_id.empty() || wave_file.empty()) return kNoScore;
  const auto paths = VerificationPaths(working_path, wave_file);
  if (!paths) return kNoScore;
  // The feature and model files go beside the recording: one named like them
  // ("probe.mfc") would be overwritten.
  if (wave_file == paths->model.featurePath || wave_file == paths->model.modelPath) return kNoScore;
  // The checksum below reads the whole file: a FIFO, a device or a huge file
  // is refused before that, without waiting and without reading it.
  if (CheckRecordingFile(wave_file) != RecordingCheck::kAnalysable) return kNoScore;

  // Every entry up to and including the claimed user's is searched for the
  // recording's checksum before identifiers are compared. The reference and
  // the checksums are copied: progress sinks may change the registry during
  // the analysis.
  std::optional<std::string> reference_model;
  std::optional<std::string> checksum;
  std::vector<std::string> stored_checksums;
  for (const CUserEntry& entry : users.entries()) {
    if (!checksum) {
      checksum = FileChecksumText(wave_file);
      if (!checksum) return kNoScore;
    }
    if (Contains(entry.m_arrCrc, *checksum)) return kAlreadyEnrolledScore;
    stored_checksums.insert(stored_checksums.end(), entry.m_arrCrc.begin(), entry.m_arrCrc.end());
    if (entry.m_strId == user_id) {
      if (entry.m_arrFilename.empty()) return kNoScore;
      reference_model = entry.m_arrFilename.front();
      break;
    }
  }
  if (!reference_model) return kNoScore;
  if (CheckRecording(wave_file) != RecordingCheck::kAnalysable) return kNoScore;
  // A recording in the training folder would get its feature and model files
  // over those of an enrolled recording of the same base name.
  if (IsRegisteredFile(users, paths->model.featurePath) || IsRegisteredFile(users, paths->model.modelPath)) {
    return kNoScore;
  }

  const std::string working = ParentFolder(paths->model.listPath);
  const std::string training = ParentFolder(paths->copy);
  SweepStaleTemporaries({working, training, ParentFolder(paths->model.featurePath)});
  const auto copy = VerificationCopy::Make(training, wave_file);
  if (!copy) return kNoScore;
  CallOutputs outputs;
  if (!ExtractFeatures(copy->path(), paths->model, outputs)) return kNoScore;
  progress(kVerifyFeaturesDone);
  // The converted copy of a user's first recording is what enrolment stored.
  const auto converted_checksum = FileChecksumText(copy->path());
  if (!converted_checksum) return kNoScore;
  if (Contains(stored_checksums, *converted_checksum)) return kAlreadyEnrolledScore;

  if (!TrainModel(paths->model, outputs)) return kNoScore;
  progress(kVerifyModelDone);
  const auto variance_similarity = ModelSimilarity(*reference_model, paths->model.modelPath);
  if (!variance_similarity) return kNoScore;
  const auto trajectory_similarity =
      TrajectorySimilarity(FeaturePathOfModel(*reference_model), paths->model.featurePath, progress);
  if (!trajectory_similarity) return kNoScore;
  outputs.Keep();
  progress(kProgressDone);
  parts = {*variance_similarity, *trajectory_similarity};
  return VerificationScore(*variance_similarity, *trajectory_similarity);
}

}  // namespace vp
