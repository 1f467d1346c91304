/*
 * Takes a verification score apart and runs the sphericity scorer beside it, handing back either a
 * value or a reason. An enrolment is pooled first from a user's model files, by one of two
 * functions that differ in how they get a recording's statistics; ScoreSphericity then compares
 * the pool with a test recording. A refusal met while pooling travels inside the enrolment and
 * comes out as the score's refusal. Nothing is kept here between calls, but PartsOfLastCheck reads
 * what the engine holds from its latest check, so call it before that engine checks another voice.
 */
#include "score_parts.h"

#include <fstream>

#include "vp/model/model_reader.h"
#include "vp/model/recording_files.h"
#include "vp/model/scoring.h"
#include "vp/pipelines/pipelines.h"
#include "vp/platform/automation_error.h"

namespace vp::kit {
namespace {

// The scorer's reason, never empty.
std::string Reason(std::string why) { return why.empty() ? "the sphericity scorer gave no reason" : why; }

}  // namespace

std::optional<double> VarianceAgainstFirst(const std::string& first_model, const std::string& model, std::string* why) {
  const std::optional<std::vector<double>> first = vp::ReadVariances(first_model);
  const std::optional<std::vector<double>> other = vp::ReadVariances(model);
  if (!first || !other) {
    // When neither file can be read, the message names the first model.
    if (why != nullptr) *why = "cannot read the model file " + (first ? model : first_model);
    return std::nullopt;
  }
  const std::optional<double> similarity = vp::VarianceSimilarity(*first, *other);
  if (!similarity && why != nullptr) *why = "the model files " + first_model + " and " + model + " cannot be compared";
  return similarity;
}

std::optional<KitScoreParts> PartsOfLastCheck(IVoxEngineDual& engine, double score, std::string* why) {
  double variance = -1.0;
  double trajectory = -1.0;
  try {
    variance = engine.LastVarianceSimilarity();
    trajectory = engine.LastTrajectorySimilarity();
  } catch (const vp::AutomationError& e) {
    if (why != nullptr) *why = std::string("the engine gave no parts of its score: ") + e.what();
    return std::nullopt;
  }
  // A negative part means the engine has none; zero is a valid similarity and passes.
  if (variance < 0.0 || trajectory < 0.0) {
    if (why != nullptr) *why = "the engine kept no parts of its score";
    return std::nullopt;
  }
  // The caller's score is passed through, not recomputed from the two parts.
  return KitScoreParts{variance, trajectory, score};
}

// With the 10 ms shift, 300 frames give 300 * 10 / 1000 = 3 seconds.
double SecondsOfFrames(double frames) { return frames * vp::PipelineFeatureConfig({}, {}).frameShiftMs / 1000.0; }

std::optional<double> FeatureSeconds(const std::string& feature_path) {
  std::ifstream in(feature_path);
  if (!in) return std::nullopt;
  long frames = 0;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines, including a lone carriage return, are not frames. A readable file without
    // frames gives 0 seconds, not an empty result.
    if (line.find_first_not_of(" \t\r") != std::string::npos) ++frames;
  }
  // getline ends the loop on a read error as well as at the end of the file; without this test a
  // partial count would pass for the full length.
  if (in.bad()) return std::nullopt;
  return SecondsOfFrames(static_cast<double>(frames));
}

SphericityEnrolment PoolSphericityEnrolment(const std::vector<std::string>& model_files) {
  SphericityEnrolment enrolment;
  if (model_files.empty()) {
    enrolment.refused = "no enrolled recording";
    return enrolment;
  }
  vp::sphericity::RecordingStatistics pooled;
  for (const std::string& model : model_files) {
    std::string why;
    const std::optional<vp::sphericity::RecordingStatistics> one =
        vp::sphericity::RegisteredRecordingStatistics(model, &why);
    if (!one) {
      // One failing recording refuses the whole enrolment, so a score never rests on part of the
      // recordings.
      enrolment.refused = Reason(why);
      return enrolment;
    }
    pooled += *one;
  }
  enrolment.statistics = pooled;
  return enrolment;
}

ScorerResult ScoreSphericity(const SphericityEnrolment& enrolment, const vp::sphericity::RecordingStatistics& test) {
  if (!enrolment.statistics) return {std::nullopt, enrolment.refused};
  std::string why;
  const std::optional<vp::sphericity::SphericityScore> score = vp::sphericity::Score(*enrolment.statistics, test, &why);
  if (!score) return {std::nullopt, Reason(why)};
  return {score->score, {}};
}

SphericityEnrolment PoolSpeechStatistics(const std::vector<std::string>& model_files) {
  SphericityEnrolment enrolment;
  if (model_files.empty()) {
    enrolment.refused = "no enrolled recording";
    return enrolment;
  }
  vp::sphericity::RecordingStatistics pooled;
  for (const std::string& model : model_files) {
    std::string why;
    // Reads the feature file belonging to the model, where PoolSphericityEnrolment hands over the
    // model path itself.
    const std::optional<vp::sphericity::RecordingStatistics> one =
        vp::sphericity::ReadSpeechFeatureStatistics(vp::FeaturePathOfModel(model), &why);
    if (!one) {
      enrolment.refused = Reason(why);
      return enrolment;
    }
    pooled += *one;
  }
  enrolment.statistics = pooled;
  return enrolment;
}

}  // namespace vp::kit
