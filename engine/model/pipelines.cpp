#include "pipelines.h"

#include <optional>
#include <vector>

#include "FeatureExtractor.h"
#include "SpeakerModel.h"
#include "crc16.h"
#include "model_reader.h"
#include "pipeline_paths.h"
#include "scoring.h"
#include "trajectory.h"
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

// Feature file, then model file of the recording at paths.copy. Fires
// after_features and after_model as each is written. False when either fails.
bool Analyse(const PipelinePaths& paths, const Progress& progress, long after_features, long after_model) {
  FeatureExtractor extractor;
  if (extractor.Configure(PipelineFeatureConfig(paths.copy, paths.model.featurePath)) != 1) return false;
  if (extractor.Extract() != 1) return false;
  progress(after_features);

  SpeakerModel model;
  model.Configure(paths.model);
  if (model.Train() != 1) return false;
  progress(after_model);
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

// True when model_path is registered to a user other than user_id: enrolling
// it would overwrite that user's reference files with another voice.
bool RegisteredToAnotherUser(const UserRegistry& users, const std::string& user_id, const std::string& model_path) {
  for (const CUserEntry& entry : users.entries()) {
    if (entry.m_strId == user_id) continue;
    for (const std::string& file : entry.m_arrFilename) {
      if (file == model_path) return true;
    }
  }
  return false;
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

// The user's first recording: enrolled without comparison. Its checksum is
// that of the copy after the front-end may have rewritten it.
long EnrolFirst(UserRegistry& users, const std::string& user_id, const PipelinePaths& paths,
                const Progress& progress) {
  if (!Analyse(paths, progress, kEnrolFeaturesDone, kEnrolModelDone)) return kNotEnrolled;
  const auto checksum = FileChecksumText(paths.copy);
  if (!checksum) return kNotEnrolled;
  RegisterRecording(users, user_id, paths, *checksum);
  progress(kProgressDone);
  return kEnrolled;
}

// A further recording of an enrolled user (enrolled: a copy of the user's
// entry): refused when already enrolled by model path or checksum, enrolled
// only when it resembles the first one.
long EnrolFurther(UserRegistry& users, const CUserEntry& enrolled, const std::string& wave_file,
                  const PipelinePaths& paths, const Progress& progress) {
  const auto checksum = FileChecksumText(wave_file);
  if (!checksum) return kNotEnrolled;
  for (std::size_t j = 0; j < enrolled.m_arrFilename.size(); ++j) {
    if (enrolled.m_arrFilename[j] == paths.model.modelPath) return kAlreadyEnrolled;
    if (enrolled.m_arrCrc[j] == *checksum) return kAlreadyEnrolled;
  }

  if (!Analyse(paths, progress, kEnrolFeaturesDone, kEnrolModelDone)) return kNotEnrolled;
  const auto similarity = ModelSimilarity(enrolled.m_arrFilename.front(), paths.model.modelPath);
  if (!similarity) return kNotEnrolled;
  if (!AcceptsEnrolment(*similarity)) {
    progress(kProgressDone);
    return kNotEnrolled;
  }
  RegisterRecording(users, enrolled.m_strId, paths, *checksum);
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
  if (RegisteredToAnotherUser(users, user_id, paths->model.modelPath)) return kNotEnrolled;
  if (!CopyFileReplacing(wave_file, paths->copy)) return kNotEnrolled;

  const int index = users.FindUser(user_id);
  // An entry without recordings (loaded from a configuration file that lists
  // only the identifier) has no reference yet: this recording becomes it.
  if (index < 0 || users[index].m_arrFilename.empty()) return EnrolFirst(users, user_id, *paths, progress);
  // A copy: progress sinks may change the registry during the analysis.
  const CUserEntry enrolled = users[index];
  return EnrolFurther(users, enrolled, wave_file, *paths, progress);
}

double Verify(const std::string& working_path, const UserRegistry& users, const std::string& user_id,
              const std::string& wave_file, const Progress& progress) {
  progress(kProgressStart);
  if (user_id.empty() || wave_file.empty()) return kNoScore;
  const auto paths = VerificationPaths(working_path, wave_file);
  if (!paths) return kNoScore;
  if (!CopyFileReplacing(wave_file, paths->copy)) return kNoScore;

  // Every entry up to and including the claimed user's is searched for the
  // recording's checksum before identifiers are compared. The reference is
  // copied: progress sinks may change the registry during the analysis.
  std::optional<std::string> reference_model;
  std::optional<std::string> checksum;
  for (const CUserEntry& entry : users.entries()) {
    if (!checksum) {
      checksum = FileChecksumText(wave_file);
      if (!checksum) return kNoScore;
    }
    for (const std::string& crc : entry.m_arrCrc) {
      if (crc == *checksum) return kAlreadyEnrolledScore;
    }
    if (entry.m_strId == user_id) {
      if (entry.m_arrFilename.empty()) return kNoScore;
      reference_model = entry.m_arrFilename.front();
      break;
    }
  }
  if (!reference_model) return kNoScore;

  if (!Analyse(*paths, progress, kVerifyFeaturesDone, kVerifyModelDone)) return kNoScore;
  const auto variance_similarity = ModelSimilarity(*reference_model, paths->model.modelPath);
  if (!variance_similarity) return kNoScore;
  const auto trajectory_similarity =
      TrajectorySimilarity(FeaturePathOfModel(*reference_model), paths->model.featurePath, progress);
  if (!trajectory_similarity) return kNoScore;
  progress(kProgressDone);
  return VerificationScore(*variance_similarity, *trajectory_similarity);
}

}  // namespace vp
