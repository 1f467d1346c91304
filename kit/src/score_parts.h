#pragma once
// The parts of a verification score, as the engine gives them with the score,
// and the second scorer beside it.
//
// The kit's score (the engine's CheckVoice) is
//
//   score = (5 * V + T) / 6
//
//   V  VarianceSimilarity of the variance lines of the user's first enrolled
//      model file and of the test's model file: how alike the per-component
//      variances of the static block (c1 .. c14 and log energy) are.
//   T  TrajectorySimilarity of the two feature files: how alike the counts
//      of level changes of each static coefficient are, which grow with the
//      length of a recording.
//
// The sphericity scorer compares the covariances of the feature files: all of
// a user's enrolled recordings pooled against the test recording.

#include <optional>
#include <string>
#include <vector>

#include "vp/sphericity/sphericity.h"
#include "vp/voxbridge/VoxEngine.h"

namespace vp::kit {

struct KitScoreParts {
  double variance = 0;    // V, percent
  double trajectory = 0;  // T, percent
  double score = 0;       // (5 * V + T) / 6, as the engine computes it
};

// V and T of the score the engine's last CheckVoice returned, which the
// engine keeps with it. Empty, why set, when the engine has none (it gave no
// score) or the call fails.
std::optional<KitScoreParts> PartsOfLastCheck(IVoxEngineDual& engine, double score, std::string* why);

// V of a model file against the user's first model file, the similarity that
// decides whether a further recording is enrolled. Empty, why set, when a
// file cannot be read.
std::optional<double> VarianceAgainstFirst(const std::string& first_model, const std::string& model, std::string* why);

// The length of speech of `frames` feature frames: the frames times the
// pipelines' frame shift of 10 ms.
double SecondsOfFrames(double frames);

// The length of speech a feature file describes: its frames (lines) times the
// pipelines' frame shift. Empty when the file cannot be read.
std::optional<double> FeatureSeconds(const std::string& feature_path);

// A score in percent, or why the scorer gave none.
struct ScorerResult {
  std::optional<double> score;
  std::string refused;  // set when score is empty
};

// A user's enrolment as the sphericity scorer sees it: the statistics of
// every enrolled recording pooled, or why they cannot be had.
struct SphericityEnrolment {
  std::optional<vp::sphericity::RecordingStatistics> statistics;
  std::string refused;  // set when statistics is empty
};

// Pools the statistics of the recordings of the given model files.
SphericityEnrolment PoolSphericityEnrolment(const std::vector<std::string>& model_files);

// The sphericity score of a test's statistics against the enrolment.
ScorerResult ScoreSphericity(const SphericityEnrolment& enrolment, const vp::sphericity::RecordingStatistics& test);

// The statistics of the speech frames of the recordings of the given model
// files, pooled (the calibrated scorer's view of an enrolment).
SphericityEnrolment PoolSpeechStatistics(const std::vector<std::string>& model_files);

}  // namespace vp::kit
