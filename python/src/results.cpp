/*
 * Registers the Python classes for the kit's results and gives each a dict() and a repr built from
 * the same dict. For enrolments, verifications and evaluations that dict is the kit's own JSON
 * turned into Python objects, so it follows the kit's output by itself. For users, recordings,
 * operating points and imports it is put together by hand here and has to be kept in step with the
 * fields. BindResults joins classes and dict functions once, at module start; after that an
 * attribute read or a dict() call works on the C++ object inside the Python one.
 */
#include "results.h"

#include <pybind11/stl.h>

#include <optional>
#include <vector>

#include "json_object.h"
#include "vp/kit/evaluation_json.h"
#include "vp/kit/json.h"

namespace py = pybind11;

namespace vp::python {
namespace {

using namespace vp::kit;

// kFailed shares the last return with values outside the enum, so an unexpected outcome reads as a
// failure and not as an enrolment.
const char* OutcomeName(EnrolResult::Outcome outcome) {
  switch (outcome) {
    case EnrolResult::Outcome::kEnrolled:
      return "enrolled";
    case EnrolResult::Outcome::kRefused:
      return "refused";
    case EnrolResult::Outcome::kFailed:
      break;
  }
  return "failed";
}

// The fields `vox enrol --json` prints for one recording (without "command").
py::dict EnrolDict(const EnrolRecord& record) { return py::dict(PythonOf(ToJson(record.user, record.result))); }

// The fields `vox verify --json` prints (without "command"): "score" is the
// kit's score there, as vox has always reported it; the deciding scorer's
// score is the attribute `score`.
py::dict VerifyDict(const VerifyResult& r) { return py::dict(PythonOf(ToJson(r))); }

// The key "model" holds what the attribute model_path gives; the other keys match their
// attributes.
py::dict RecordingDict(const RecordingInfo& r) {
  py::dict d;
  d["name"] = r.name;
  d["model"] = r.model_path;
  d["duration_seconds"] = r.duration_seconds;
  return d;
}

// The fields `vox users --json` prints for the user.
py::dict UserDict(const UserInfo& u) {
  // Only the model files are listed, in the order of the recordings; names and durations are found
  // in each recording's own dict().
  py::list models;
  for (const RecordingInfo& r : u.recordings) models.append(r.model_path);
  py::dict d;
  d["user"] = u.name;
  d["models"] = models;
  return d;
}

// The keys repeat the attribute names given in BindResults, so a new field has to be added in both
// places.
py::dict PointDict(const OperatingPoint& p) {
  py::dict d;
  d["threshold"] = p.threshold;
  d["miss"] = p.miss;
  d["false_alarm"] = p.false_alarm;
  return d;
}

// A scorer's rates, one trial and the report: the fields `vox evaluate
// --json` prints (the report without "command").
py::dict RatesDict(const ScorerRates& s) { return py::dict(PythonOf(ToJson(s))); }
// ToJson is overloaded, so the argument's type picks the form. PythonOf returns a general object:
// py::dict keeps it as it is when it is a dict and would otherwise call Python's dict() on it,
// which raises TypeError for None.
py::dict TrialDict(const TrialResult& t) { return py::dict(PythonOf(ToJson(t))); }
py::dict ReportDict(const EvaluationReport& r) { return py::dict(PythonOf(ToJson(r))); }

// The list of skipped entries is converted into a new Python object, so a caller may change the
// dict without touching the report.
py::dict ImportDict(const ImportReport& r) {
  py::dict d;
  d["users"] = r.users;
  d["recordings"] = r.recordings;
  d["skipped"] = r.skipped;
  return d;
}

// "ClassName({...})": the dict form, which names every field.
template <class T, py::dict (*ToDict)(const T&)>
void AddDictAndRepr(py::class_<T>& cls, const char* dict_doc) {
  // ToDict is a template argument, so the lambda needs no capture and each class has its form
  // fixed at compile time. The dict is built anew at each call.
  cls.def("dict", [](const T& value) { return ToDict(value); }, dict_doc);
  cls.def("__repr__", [](py::handle self) {
    // Refers to the C++ object inside self without copying it. The method takes a handle, not a T,
    // because it needs the Python class of self as well.
    const T& value = self.cast<const T&>();
    // The name comes from the object's actual Python class, and !r applies Python's repr to the
    // dict. A point with threshold 50, miss 0.25 and false_alarm 0.5 gives
    // OperatingPoint({'threshold': 50.0, 'miss': 0.25, 'false_alarm': 0.5}).
    return py::str("{}({!r})").format(py::type::handle_of(self).attr("__name__"), ToDict(value));
  });
}

}  // namespace

// No class here gets a constructor, so Python code receives these objects from the kit and cannot
// create them. A class held by another, such as RecordingInfo in UserInfo, is looked up when the
// attribute is read, so the order of the registrations is free, but each must be made before such
// a read.
void BindResults(py::module_& m) {
  // The C++ type is EnrolRecord, the pair of a user and the kit's result, while Python sees the
  // name EnrolResult, also in the repr.
  py::class_<EnrolRecord> enrol(m, "EnrolResult",
                                "What became of one recording of an enrolment. A refusal (not speech, not like\n"
                                "the user's first recording, a replay) is a result, not an exception.");
  // The user sits in the record itself and can be bound directly. The other fields are one level
  // down in result, out of reach of a member pointer, so lambdas fetch them and return copies.
  enrol.def_readonly("user", &EnrolRecord::user, "The user the recording was enrolled for.")
      .def_property_readonly("file", [](const EnrolRecord& r) { return r.result.file; }, "The recording as given.")
      .def_property_readonly("outcome", [](const EnrolRecord& r) { return OutcomeName(r.result.outcome); },
                             "'enrolled', 'refused' (a decision about the voice) or 'failed' (an error).")
      .def_property_readonly("enrolled",
                             [](const EnrolRecord& r) { return r.result.outcome == EnrolResult::Outcome::kEnrolled; },
                             "True when the recording is now one of the user's.")
      .def_property_readonly("reason", [](const EnrolRecord& r) { return r.result.reason; },
                             "Why it was not enrolled; empty when enrolled.")
      .def_property_readonly("v", [](const EnrolRecord& r) { return r.result.variance; },
                             "V against the user's first recording, or None for the first.")
      .def_property_readonly("name", [](const EnrolRecord& r) { return r.result.name; },
                             "The recording's name in the kit (enrolled only).")
      .def_property_readonly("duration_seconds", [](const EnrolRecord& r) { return r.result.duration_seconds; },
                             "Seconds of speech the engine saw (enrolled only).");
  AddDictAndRepr<EnrolRecord, EnrolDict>(enrol, "The fields `vox enrol --json` prints for this recording.");

  py::class_<VerifyResult> verify(m, "VerifyResult",
                                  "The decision on one verification, the deciding score and the scores beside it.\n"
                                  "A refusal is a result (accepted False, with a reason when no score decided).");
  // The scorer goes out as its name because the Scorer enum is not registered with pybind11, and
  // returning it directly would raise TypeError. Optional fields without a value arrive as None
  // through pybind11/stl.h, so callers should test a score for None before comparing it.
  verify.def_readonly("user", &VerifyResult::user, "The claimed user.")
      .def_readonly("file", &VerifyResult::file, "The recording as given.")
      .def_readonly("accepted", &VerifyResult::accepted, "True when the score reached the threshold.")
      .def_readonly("reason", &VerifyResult::reason,
                    "Why it was refused without a score deciding (unknown user, not speech, a replayed\n"
                    "enrolment recording, the scorer refused); empty otherwise.")
      .def_property_readonly("scorer", [](const VerifyResult& r) { return ScorerName(r.scorer); },
                             "The scorer that decided: 'calibrated', 'kit' or 'sphericity'.")
      .def_readonly("score", &VerifyResult::score, "The deciding scorer's score, 0 to 100, or None.")
      .def_readonly("threshold", &VerifyResult::threshold, "The threshold the score was held to.")
      .def_readonly("meaning", &VerifyResult::meaning, "What the score means, in words.")
      .def_readonly("kit_score", &VerifyResult::kit_score, "The engine's score, (5 V + T) / 6.")
      .def_readonly("v", &VerifyResult::variance, "V: likeness of the variances of the static coefficients.")
      .def_readonly("t", &VerifyResult::trajectory, "T: likeness of how often the coefficients change level.")
      .def_readonly("sphericity", &VerifyResult::sphericity, "The sphericity scorer's score, or None.")
      .def_readonly("sphericity_refused", &VerifyResult::sphericity_refused, "Why there is no sphericity score.")
      .def_readonly("calibrated", &VerifyResult::calibrated, "The calibrated score, or None.")
      .def_readonly("enrol_seconds", &VerifyResult::enrol_seconds, "Speech in the user's first enrolled recording.")
      .def_readonly("test_seconds", &VerifyResult::test_seconds, "Speech in the tested recording.")
      .def_readonly("enrol_recordings", &VerifyResult::enrol_recordings, "The user's enrolled recordings.");
  AddDictAndRepr<VerifyResult, VerifyDict>(verify, "The fields `vox verify --json` prints.");

  py::class_<RecordingInfo> recording(m, "RecordingInfo", "One enrolled recording of a user.");
  recording.def_readonly("name", &RecordingInfo::name, "The recording's name in the kit.")
      .def_readonly("model_path", &RecordingInfo::model_path, "The engine's model file.")
      .def_readonly("duration_seconds", &RecordingInfo::duration_seconds, "Seconds of speech.");
  AddDictAndRepr<RecordingInfo, RecordingDict>(recording, "The recording's fields.");

  py::class_<UserInfo> user(m, "UserInfo", "An enrolled user and the recordings, in enrolment order.");
  // Each read of recordings builds a new Python list, so appending to that list does not change
  // the UserInfo.
  user.def_readonly("name", &UserInfo::name, "The user's name.")
      .def_readonly("recordings", &UserInfo::recordings, "The recordings; the first is the reference.");
  AddDictAndRepr<UserInfo, UserDict>(user, "The fields `vox users --json` prints for the user.");

  py::class_<OperatingPoint> point(m, "OperatingPoint", "Error rates at one threshold.");
  // The threshold is on the scorers' scale of 0 to 100 while both rates are fractions: a miss of
  // 0.25 means that one target trial in four was refused.
  point.def_readonly("threshold", &OperatingPoint::threshold, "The threshold, 0 to 100.")
      .def_readonly("miss", &OperatingPoint::miss, "Target trials refused, 0 to 1.")
      .def_readonly("false_alarm", &OperatingPoint::false_alarm, "Nontarget trials accepted, 0 to 1.");
  AddDictAndRepr<OperatingPoint, PointDict>(point, "The point's fields.");

  py::class_<ScorerRates> rates(m, "ScorerRates", "One scorer's error rates on a trial list.");
  // A caller should look at error first: when it is not empty, the rates beside it say nothing
  // about the scorer. A refusing scorer is thus reported in its own entry and does not turn the
  // evaluation into an exception.
  rates.def_property_readonly("scorer", [](const ScorerRates& s) { return ScorerName(s.scorer); }, "The scorer.")
      .def_readonly("error", &ScorerRates::error, "Why there are no rates (the scorer refused every trial); empty otherwise.")
      .def_readonly("eer", &ScorerRates::eer, "The equal error rate, 0 to 1.")
      .def_readonly("eer_threshold", &ScorerRates::eer_threshold, "The threshold at the equal error rate.")
      .def_readonly("at_threshold", &ScorerRates::at_threshold, "The rates at the default (or asked) threshold.")
      .def_readonly("curve", &ScorerRates::curve, "The DET points, by rising threshold.")
      .def_readonly("refusals", &ScorerRates::refusals, "The trials the scorer refused, counted by reason.");
  AddDictAndRepr<ScorerRates, RatesDict>(rates, "The fields `vox evaluate --json` prints for the scorer.");

  py::class_<TrialResult> trial(m, "TrialResult", "One scored trial of a labelled list.");
  // Each of the three scorers has a score and a matching _refused reason, so one scorer's refusal
  // leaves the scores of the others readable for the same trial.
  trial.def_readonly("line", &TrialResult::line, "The trial's line in the list.")
      .def_readonly("enrolment", &TrialResult::enrolment, "The enrolment recordings.")
      .def_readonly("test", &TrialResult::test, "The tested recording.")
      .def_readonly("target", &TrialResult::target, "True when the test is the enrolled speaker.")
      .def_readonly("kit", &TrialResult::kit, "The kit's score, or None when it refused.")
      .def_readonly("sphericity", &TrialResult::sphericity, "The sphericity score, or None when it refused.")
      .def_readonly("calibrated", &TrialResult::calibrated, "The calibrated score, or None when it refused.")
      .def_readonly("kit_refused", &TrialResult::kit_refused, "Why the kit's scorer refused.")
      .def_readonly("sphericity_refused", &TrialResult::sphericity_refused, "Why the sphericity scorer refused.")
      .def_readonly("calibrated_refused", &TrialResult::calibrated_refused, "Why the calibrated scorer refused.")
      .def_readonly("v", &TrialResult::variance, "V of the kit's score, or None.")
      .def_readonly("t", &TrialResult::trajectory, "T of the kit's score, or None.")
      .def_readonly("test_seconds", &TrialResult::test_seconds, "Speech in the tested recording, or None.")
      .def_readonly("normalised_divergence", &TrialResult::normalised_divergence,
                    "The calibrated scorer's normalised divergence, or None.");
  AddDictAndRepr<TrialResult, TrialDict>(trial, "The fields `vox evaluate --json` prints for the trial.");

  py::class_<EvaluationReport> report(m, "EvaluationReport", "Every scorer's rates and DET points on a trial list.");
  // Two attributes differ from their C++ fields: list is read as trial_list and calibration_file
  // as calibration. Reading trials converts the whole list again each time, so a loop over a long
  // evaluation should keep it in a variable.
  report.def_readonly("trial_list", &EvaluationReport::list, "The trial list as given.")
      .def_readonly("targets", &EvaluationReport::targets, "Target trials.")
      .def_readonly("nontargets", &EvaluationReport::nontargets, "Nontarget trials.")
      .def_readonly("enrolments", &EvaluationReport::enrolments, "Distinct enrolments, each made once.")
      .def_readonly("calibration", &EvaluationReport::calibration_file, "The calibrated scorer's calibration file.")
      .def_readonly("scorers", &EvaluationReport::scorers, "Each scorer's rates.")
      .def_readonly("trials", &EvaluationReport::trials, "Every trial's scores.");
  // This dict contains the whole report, so for long trial lists the single attributes are the
  // cheaper way to a few figures.
  AddDictAndRepr<EvaluationReport, ReportDict>(report, "The fields `vox evaluate --json` prints.");

  py::class_<ImportReport> imported(m, "ImportReport", "What an import of an XML registry did.");
  // Entries that could not be imported are listed in skipped and raise nothing, so a caller has to
  // look there to learn whether the import was complete.
  imported.def_readonly("users", &ImportReport::users, "Users imported.")
      .def_readonly("recordings", &ImportReport::recordings, "Recordings imported.")
      .def_readonly("skipped", &ImportReport::skipped, "'user: file: why' for each entry not imported.");
  AddDictAndRepr<ImportReport, ImportDict>(imported, "The import's fields.");
}

}  // namespace vp::python
