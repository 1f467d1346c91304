#pragma once
// The parts of a verification score, recomputed from the files the engine
// wrote, and the second scorer beside it.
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

namespace vp::kit {

struct KitScoreParts {
  double variance = 0;    // V, percent
  double trajectory = 0;  // T, percent
  double score = 0;       // (5 * V + T) / 6, as the engine computes it
};

// V, T and the score of a test model file (with its feature file beside it)
// against the user's first model file (and its feature file). Empty, why set,
// when a file cannot be read.
std::optional<KitScoreParts> ExplainKitScore(const std::string& first_model, const std::string& test_model,
                                             std::string* why);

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

// The sphericity score of the test feature file against the enrolment.
ScorerResult ScoreSphericity(const SphericityEnrolment& enrolment, const std::string& test_feature);

// The statistics of the speech frames of the recordings of the given model
// files, pooled (the calibrated scorer's view of an enrolment), or of one
// feature file (of a test).
SphericityEnrolment PoolSpeechStatistics(const std::vector<std::string>& model_files);
SphericityEnrolment SpeechStatistics(const std::string& feature_file);

}  // namespace vp::kit
