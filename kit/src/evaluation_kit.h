#pragma once
// A kit of its own for one enrolment of an evaluation: a private system
// directory with a working folder, and a VoxEngine working in it.
//
// The client engine takes its working folder from the system directory when
// it is created, so VOCAPROOF_SYSTEM_DIR names the private folder for as long
// as the kit lives (and then gets its earlier value back): the caller's own
// kit, its store and working folder are never read or changed. The class
// registry and the named locks stay the process's, so the engine is found as
// for every other operation and its training is serialised with other
// programs.
//
// One speaker is enrolled from the given recordings; each test recording is
// then scored against it by the engine and the sphericity scorer, with the
// test's feature and model files written into a folder of their own and
// removed afterwards. The calibrated score needs the other enrolments of the
// list (its cohort) and is set by the evaluation (evaluation_cohort.h).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_session.h"
#include "private_folder.h"
#include "scoped_environment.h"
#include "score_parts.h"
#include "vp/kit/result.h"

namespace vp::kit {

struct EnrolmentRefusal {
  std::string file;
  std::string reason;
  std::optional<double> variance;  // V against the first recording, when the engine trained it
};

struct EnrolmentOutcome {
  std::vector<std::string> enrolled;  // in order; the first is the reference
  std::vector<EnrolmentRefusal> refused;
};

struct TrialOutcome {
  ScorerResult kit;                    // the engine's score, or why there is none
  std::optional<KitScoreParts> parts;  // V and T, when the engine scored
  ScorerResult sphericity;
  std::optional<double> test_seconds;  // frames of the test's feature file x 10 ms
  SphericityEnrolment test_speech;     // the test's speech statistics, for the calibrated scorer
  // Set by the evaluation, which knows the other enrolments (the cohort).
  ScorerResult calibrated;
  std::optional<double> normalised_divergence;
};

class EvaluationKit {
  // Only Open makes a kit.
  struct Key {
    explicit Key() = default;
  };

 public:
  // A new private kit whose working folder gets a copy of model_list.
  // An Error when the folder cannot be made or the engine created.
  static Result<std::unique_ptr<EvaluationKit>> Open(const std::string& model_list);

  EvaluationKit(Key, PrivateFolder folder, const std::string& system_dir);
  EvaluationKit(const EvaluationKit&) = delete;
  EvaluationKit& operator=(const EvaluationKit&) = delete;
  ~EvaluationKit() = default;

  // Enrols the recordings in order. An Error only when the engine fails or a
  // file cannot be read or written; refusals are in outcome.
  Result<void> Enrol(const std::vector<std::string>& recordings, EnrolmentOutcome& outcome);

  // Scores one test recording against the enrolment. An Error only when the
  // engine fails or a file cannot be read or written.
  Result<void> Score(const std::string& test, TrialOutcome& outcome);

  // The enrolment's speech statistics, pooled (set by Enrol).
  const SphericityEnrolment& speech() const { return speech_; }

 private:
  std::string Train() const;
  std::string Incoming() const;

  PrivateFolder folder_;
  ScopedEnvironment system_dir_;
  std::string working_folder_;            // <system dir>/Vocaproof, as the engine finds it
  std::optional<EngineSession> session_;  // after the environment: gone before it is restored
  std::vector<std::string> models_;       // the enrolled model files, as registered
  SphericityEnrolment sphericity_;
  SphericityEnrolment speech_;
  int probes_ = 0;
};

}  // namespace vp::kit
