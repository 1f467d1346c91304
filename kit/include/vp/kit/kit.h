#pragma once
// The kit: what a user of the speaker-verification kit does — enrol a user
// from recordings, verify a claimed user from a new recording, remove, list,
// evaluate scorers on labelled trials, and move users in and out of the
// engine's XML registry — as one C++ API shared by vox, the client engine's
// dispatch members and the Python binding.
//
//   auto kit = vp::kit::Kit::Open();                  // the user's own kit
//   if (!kit) return Fail(kit.error().reason);
//   auto enrolled = (*kit)->Enrol("alice", {"take1.wav", "take2.wav"});
//   auto verdict = (*kit)->Verify("alice", "probe.wav");
//   if (verdict && verdict->accepted) Welcome();
//
// Every operation returns a Result: its value, or an Error that says why the
// operation could not be done (a file that cannot be read or written, the
// store, the engine). A decision about a voice is never an Error: a refused
// enrolment or verification is a value with its reason.
//
// The kit drives the engine through its dispatch interface (VoxEngine,
// created by its ProgID, as any application does); the engine's behaviour is
// unchanged. Around it the kit keeps the user store (vp/kit/user_store.h):
// the engine is given a registry holding the claimed user alone for each
// call, recordings are recognised by their content hash, and each enrolment
// or removal is one transaction.
//
// A Kit object is used by one thread at a time; threads and processes each
// open their own Kit on the same folder and store.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vp/kit/result.h"
#include "vp/sphericity/sphericity.h"

namespace vp::kit {

// Told what the kit is doing: a task ("enrolling take1.wav", "training") and
// how far it is, 0 to 100 (-1 when unknown). Called on the calling thread.
// Returning false asks the kit to stop at the next recording or trial: the
// call then ends with an Error of kind kCancelled, and what was done stays.
using ProgressCallback = std::function<bool(const std::string& task, int percent)>;

struct KitOptions {
  // The working folder. Empty: <system directory>/Vocaproof, where the system
  // directory is $VOCAPROOF_SYSTEM_DIR or the XDG data folder, as for vox.
  std::string working_folder;
  // The user store: a "postgresql://" URL (a store several hosts share, its
  // files cached per host in <working folder>/cache) or the path of a SQLite
  // store file. Empty: $VOCAPROOF_STORE when set and not empty, else the
  // SQLite store users.db in the working folder. Credentials come from the
  // URL, PGPASSFILE or libpq's environment, as libpq reads them.
  std::string store;
  // The folder of the engine's modules. Empty: $VOCAPROOF_MODULE_DIR, else
  // the installed <prefix>/lib/vocaproof.
  std::string module_folder;
  // The model list copied into a working folder that has none. Empty: the
  // installed <prefix>/share/vocaproof/ml1.text.
  std::string model_list;
};

// The scorers a verification can decide by.
enum class Scorer {
  kCalibrated,  // the default: a score whose meaning does not depend on the recordings' lengths
  kKit,         // the engine's own score, (5 V + T) / 6
  kSphericity,  // the arithmetic-harmonic sphericity of the covariances, pooled enrolment
};
const char* ScorerName(Scorer scorer);             // "calibrated", "kit", "sphericity"
std::optional<Scorer> ScorerFromName(const std::string& name);  // case-insensitive
// The lowest accepted score of each scorer when the caller names none.
double DefaultThreshold(Scorer scorer);

// A further recording of a user is enrolled only when its variance
// similarity V to the user's first recording is above this, in percent.
inline constexpr double kEnrolmentLimitPercent = 80.0;

// What became of one recording of an enrolment.
struct EnrolResult {
  enum class Outcome {
    kEnrolled,  // stored: the user's new recording
    kRefused,   // a decision about the voice (not speech, not like the first recording, a replay)
    kFailed,    // not enrolled because of an error (a file that cannot be read or written)
  };
  std::string file;  // the recording as given
  Outcome outcome = Outcome::kFailed;
  std::string reason;               // why not enrolled; empty when enrolled
  std::optional<double> variance;   // V against the user's first recording, when there is one
  std::string name;                 // the recording's name in the kit (enrolled only)
  double duration_seconds = 0;      // of speech the engine saw (enrolled only)
};

// Told one recording's result of an enrolment.
using EnrolResultCallback = std::function<void(const EnrolResult&)>;

struct VerifyOptions {
  Scorer scorer = Scorer::kCalibrated;
  // Lowest accepted score, 0 to 100; empty: the scorer's default threshold.
  std::optional<double> threshold;
  // A calibration fitted by `vox calibrate`; empty: the one shipped with the kit.
  std::string calibration_file;
  ProgressCallback progress;
};

struct VerifyResult {
  std::string user;
  std::string file;
  bool accepted = false;
  // Why it was refused without a score deciding (unknown user, not speech, a
  // replayed enrolment recording, the scorer refused); empty otherwise.
  std::string reason;
  Scorer scorer = Scorer::kCalibrated;  // the scorer that decided
  std::optional<double> score;          // its score, 0 to 100
  double threshold = 0;                 // the threshold it was held to
  std::string meaning;                  // what the score means, in words
  // The engine's score and its parts.
  std::optional<double> kit_score;
  std::optional<double> variance;    // V
  std::optional<double> trajectory;  // T
  std::optional<double> sphericity;  // the sphericity score
  std::string sphericity_refused;    // why there is none
  std::optional<double> calibrated;  // the calibrated score
  double enrol_seconds = 0;          // speech in the user's first enrolled recording
  double test_seconds = 0;           // speech in the tested recording
  int enrol_recordings = 0;
};

struct RecordingInfo {
  std::string name;        // the recording's name in the kit (its model file's name)
  std::string model_path;  // the engine's model file
  double duration_seconds = 0;
};

struct UserInfo {
  std::string name;
  std::vector<RecordingInfo> recordings;  // in enrolment order; the first is the reference
};

// One trial of a labelled list (the format of `vox evaluate`) and its scores.
struct TrialResult {
  int line = 0;                        // 1-based, in the list
  std::vector<std::string> enrolment;  // the enrolment recordings, relative paths made relative to the list
  std::string test;
  bool target = false;
  std::optional<double> kit, sphericity, calibrated;  // empty: that scorer refused
  // Why each scorer refused; empty when it scored.
  std::string kit_refused, sphericity_refused, calibrated_refused;
  std::optional<double> variance, trajectory;   // V and T of the kit's score
  std::optional<double> test_seconds;           // speech in the tested recording
  std::optional<double> normalised_divergence;  // the calibrated scorer's, before its calibration
};

struct OperatingPoint {
  double threshold = 0;
  double miss = 0;         // 0 .. 1
  double false_alarm = 0;  // 0 .. 1
};

// One scorer's error rates. A trial the scorer refused counts as rejected at
// every threshold.
struct ScorerRates {
  Scorer scorer = Scorer::kKit;
  // Why there are no rates (the scorer refused every trial); empty when there are.
  std::string error;
  double eer = 0;  // 0 .. 1
  double eer_threshold = 0;
  OperatingPoint at_threshold;        // at the scorer's default (or the asked) threshold, which is always set
  std::vector<OperatingPoint> curve;  // the DET points, rising threshold
  std::map<std::string, int> refusals;  // the trials the scorer refused, counted by reason
};

// A calibration fitted on the evaluated list itself, and its rates at the
// calibrated scorer's threshold: how far the calibration in use is from the
// list's own (the equal error rate is the same under any calibration).
struct ListCalibration {
  double offset = 0;
  double slope = 0;
  OperatingPoint at_threshold;
};

struct EvaluationReport {
  std::string list;  // the trial list as given
  int targets = 0;
  int nontargets = 0;
  int enrolments = 0;  // distinct enrolments, each made once for all its trials
  // Enrolment recordings not enrolled (outcome kRefused), with why and V when known.
  std::vector<EnrolResult> refused_enrolment_recordings;
  std::string calibration_file;  // the calibrated scorer's
  std::vector<ScorerRates> scorers;  // kit, sphericity, calibrated
  std::vector<TrialResult> trials;   // in list order
  std::optional<ListCalibration> calibration_fitted_on_list;
  std::string no_list_calibration;  // why there is none
  // The speech statistics of each speaker's enrolments, pooled: the cohort a
  // calibration fitted on this list carries (FitCalibration).
  std::vector<sphericity::RecordingStatistics> speakers;
};

struct EvaluateOptions {
  // The threshold of every scorer whose rates are given; empty: each scorer's default.
  std::optional<double> threshold;
  // The calibrated scorer's threshold; empty: threshold, else its default.
  std::optional<double> calibrated_threshold;
  // A calibration fitted by `vox calibrate`; empty: the one shipped with the kit.
  std::string calibration_file;
  // Told each enrolment and trial; returning false stops the evaluation (kCancelled).
  ProgressCallback progress;
};

// What an import did.
struct ImportReport {
  int users = 0;
  int recordings = 0;
  std::vector<std::string> skipped;  // "user: file: why" for entries not imported
};

class Kit {
 public:
  // Opens the kit: the working folder (created owner-only when missing, with
  // what the engine needs in it) and the store. A users.xml kept by earlier
  // versions in the working folder is imported once, automatically.
  static Result<std::unique_ptr<Kit>> Open(const KitOptions& options = {});

  virtual ~Kit() = default;

  // Enrols the recordings in order, one result each. The user's first
  // enrolled recording is the reference each further one must resemble.
  // An Error only when nothing could be attempted (the store, the engine).
  // on_result, when given, is told each result as soon as it is known, in
  // the order of the recordings.
  virtual Result<std::vector<EnrolResult>> Enrol(const std::string& user, std::span<const std::string> recordings,
                                                 const ProgressCallback& progress = {},
                                                 const EnrolResultCallback& on_result = {}) = 0;

  // Scores the recording against the user's enrolment and decides.
  virtual Result<VerifyResult> Verify(const std::string& user, const std::string& recording,
                                      const VerifyOptions& options = {}) = 0;

  // Removes a user, or one recording of a user (by its name, its model file
  // or the file it was enrolled from). kNotFound when there is none such.
  virtual Result<void> Remove(const std::string& user) = 0;
  virtual Result<void> Remove(const std::string& user, const std::string& recording) = 0;

  // The enrolled users, in byte order; one user (kNotFound when unknown).
  virtual Result<std::vector<std::string>> Users() = 0;
  virtual Result<UserInfo> User(const std::string& name) = 0;

  // Scores a labelled trial list (the format of `vox evaluate`) with every
  // scorer, each enrolment in a private kit of its own (the kit's users are
  // never read or changed), and reports each scorer's error rates and every
  // trial's scores. Refused trials are in the report; an Error when the list,
  // a recording or the calibration cannot be read, the engine fails, or the
  // progress callback stops it (kCancelled).
  virtual Result<EvaluationReport> Evaluate(const std::string& trial_list, const EvaluateOptions& options = {}) = 0;

  // Moves users in from, and out to, the engine's XML registry (what the
  // engine's SaveSettings writes and LoadSettings reads) with the model and
  // feature files it names.
  virtual Result<ImportReport> ImportRegistry(const std::string& xml_path, const ProgressCallback& progress = {}) = 0;
  virtual Result<void> ExportRegistry(const std::string& xml_path) = 0;

  // The working folder and the store in use.
  virtual const std::string& working_folder() const = 0;
};

}  // namespace vp::kit
