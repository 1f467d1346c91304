#pragma once
// Enrolment and verification: the work behind the engine's AddTrain and
// DoEval.
//
// Both copy the caller's recording into <working>train/, turn the copy into a
// feature file (front-end) and a model file (one Gaussian per recording), and
// compare the model with the claimed user's first training recording.
//
// Enrol:  1 enrolled; 0 empty argument, failure, or not similar enough to the
//         user's first recording (80 % or less); -1 already enrolled for the
//         user (same model path or same checksum).
//         Progress 0 on entry, 30 after the features, 70 after the model, 100
//         when the enrolment work is finished (an accepted or a refused
//         resemblance). An empty argument, a duplicate or a failure ends the
//         call without further events.
// Verify: the score (5 * V + T) / 6 in percent; 0.0 empty argument, unknown
//         user or failure; -1.0 the recording's checksum equals one stored for
//         the claimed user or a user before it.
//         Progress 0, 20, 40, 60, 80, 100; the special results return after
//         the 0 alone (a failure may stop anywhere in between).
//
// A failure is never reported as success: a copy, feature extraction,
// training, checksum or read-back that fails gives 0 / 0.0 and registers
// nothing.

#include <functional>
#include <string>

#include "FeatureConfig.h"
#include "UserEntry.h"

namespace vp {

using Progress = std::function<void(long)>;

// The front-end settings of both pipelines for one recording.
FeatureConfig PipelineFeatureConfig(const std::string& wave_file, const std::string& feature_file);

long Enrol(const std::string& working_path, UserRegistry& users, const std::string& user_id,
           const std::string& wave_file, const Progress& progress);

double Verify(const std::string& working_path, const UserRegistry& users, const std::string& user_id,
              const std::string& wave_file, const Progress& progress);

}  // namespace vp
