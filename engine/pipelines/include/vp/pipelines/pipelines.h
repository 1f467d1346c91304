#pragma once
// Enrolment and verification: the work behind the engine's AddTrain and
// DoEval.
//
// Both turn a copy of the caller's recording in <working>train/ into a
// feature file (front-end) and a model file (one Gaussian per recording), and
// compare the model with the claimed user's first training recording.
//
// Enrol:  1 enrolled; 0 empty argument, failure, or not similar enough to the
//         user's first recording (80 % or less); -1 already enrolled for the
//         user (same model path, or a stored checksum equal to the caller's
//         file's or to its copy's at the working rate).
//         Progress 0 on entry, 30 after the features, 70 after the model, 100
//         when the enrolment work is finished (an accepted or a refused
//         resemblance). An empty argument, a duplicate or a failure ends the
//         call without further events.
// Verify: the score (5 * V + T) / 6 in percent, between 0 and 100; 0.0 empty
//         argument, unknown user or failure; -1.0 the recording's checksum,
//         or its copy's at the working rate, equals one stored for the
//         claimed user or a user before it.
//         Progress 0, 20, 40, 60, 80, 100; an empty argument, a checksum
//         equal to the caller's file's and an unknown user return after the 0
//         alone (a failure may stop anywhere in between).
//
// A failure is never reported as success: a copy, feature extraction,
// training, checksum or read-back that fails gives 0 / 0.0 and registers
// nothing. Files are never half-written (each goes to a temporary beside it
// and is renamed into place); every file a call writes (the copy, the feature
// and model files, transition.text, vfloor.text) holds or describes a voice
// and is owner-only (vp::kOwnerOnlyFileMode) whatever the umask and whatever
// mode a file it replaces had. A call that fails removes the files it
// wrote: a refused enrolment leaves only a refused resemblance's copy,
// feature and model file in the training folder, as a record of the attempt.
//
// Refused before anything is written (0 / 0.0):
// - a path that is not a regular file (a folder, a FIFO, a device) or a file
//   larger than kMaxRecordingFileBytes: answered at once, before the file is
//   checksummed or read at all (see CheckRecordingFile);
// - a recording that cannot be analysed (see recording_check.h: not audio, a
//   rate outside 4000 .. 192000 Hz, longer than 30 minutes, samples that are
//   not numbers, no signal); a recording that passes but whose features never
//   change in some component (a steady tone) is refused by training;
// - a recording named like its own derived file ("a.mfc", "a.text"), or one
//   that is itself the training copy it would get (it would be overwritten);
// - for enrolment, a recording whose model path is registered to another user;
// - for verification, a recording whose feature or model file would replace a
//   registered recording's (a recording lying in the training folder).
//
// Verification copies the recording under a unique name (".doeval.tmp<pid>.
// XXXXXX<extension>") and removes the copy when it returns, so that no
// enrolled training copy is ever replaced; its feature and model files stay
// beside the caller's file. Both calls first remove the temporaries that
// killed calls left in the folders they write to.

#include <functional>
#include <string>

#include "vp/frontend/FeatureConfig.h"
#include "vp/registry/UserEntry.h"

namespace vp {

using Progress = std::function<void(long)>;

// The front-end settings of both pipelines for one recording.
FeatureConfig PipelineFeatureConfig(const std::string& wave_file, const std::string& feature_file);

long Enrol(const std::string& working_path, UserRegistry& users, const std::string& user_id,
           const std::string& wave_file, const Progress& progress);

double Verify(const std::string& working_path, const UserRegistry& users, const std::string& user_id,
              const std::string& wave_file, const Progress& progress);

// The two similarities a verification score is made of, in percent.
struct ScoreParts {
  double variance = 0;    // V: the variance lines of the first enrolled model and the test's model
  double trajectory = 0;  // T: the level changes of the two feature files
};

// Verify, also giving V and T in parts when a score (neither 0.0 nor -1.0)
// is returned; parts is left alone otherwise.
double Verify(const std::string& working_path, const UserRegistry& users, const std::string& user_id,
              const std::string& wave_file, const Progress& progress, ScoreParts& parts);

}  // namespace vp
