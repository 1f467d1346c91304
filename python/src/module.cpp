// The Python module vocaproof._vocaproof, re-exported by the package
// vocaproof: the kit library's operations, its results and its errors, and
// the engine's features of a recording as a numpy array.
//
// Calls that work on recordings release the GIL while the kit works. The
// kit's progress callback takes the GIL back to check for signals (Ctrl-C)
// and to call the caller's own callback; either stops the call cleanly at the
// kit's next recording or trial.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features.h"
#include "module_paths.h"
#include "results.h"
#include "vp/kit/kit.h"

namespace py = pybind11;

namespace vp::python {
namespace {

using namespace vp::kit;
using Path = std::filesystem::path;

// A path argument (str or os.PathLike) as the kit takes it.
std::string Text(const std::optional<Path>& path) { return path ? path->string() : std::string(); }

// Without a default label, a compiler that warns about unhandled enumerators points here when a
// kind is added. A value outside the enum reaches the last return and reads as "storage".
const char* KindName(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::kInvalidArgument:
      return "invalid_argument";
    case Error::Kind::kNotFound:
      return "not_found";
    case Error::Kind::kPermissionDenied:
      return "permission_denied";
    case Error::Kind::kDamaged:
      return "damaged";
    case Error::Kind::kIncompatible:
      return "incompatible";
    case Error::Kind::kStorage:
      return "storage";
    case Error::Kind::kEngine:
      return "engine";
    case Error::Kind::kCancelled:
      return "cancelled";
  }
  return "storage";
}

// Raises the Python exception of an Error's kind, with its reason.
[[noreturn]] void Raise(const Error& error) {
  // These three kinds have a counterpart among Python's built-in exceptions, which carries only
  // the reason text. Other kinds leave the switch and become the module's own Error.
  switch (error.kind) {
    case Error::Kind::kNotFound:
      PyErr_SetString(PyExc_FileNotFoundError, error.reason.c_str());
      throw py::error_already_set();
    case Error::Kind::kPermissionDenied:
      PyErr_SetString(PyExc_PermissionError, error.reason.c_str());
      throw py::error_already_set();
    case Error::Kind::kInvalidArgument:
      PyErr_SetString(PyExc_ValueError, error.reason.c_str());
      throw py::error_already_set();
    default:
      break;
  }
  // Fetched by name at each raise, so the extension must be loaded as vocaproof._vocaproof and
  // keep its Error attribute.
  const py::object type = py::module_::import("vocaproof._vocaproof").attr("Error");
  const py::object exception = type(error.reason);
  exception.attr("kind") = KindName(error.kind);
  exception.attr("reason") = error.reason;
  // PyErr_SetObject takes references of its own, so both locals may go while the stack unwinds;
  // error_already_set then takes the exception over from Python's error indicator.
  PyErr_SetObject(type.ptr(), exception.ptr());
  throw py::error_already_set();
}

// Moves the value out of a successful result or raises its error. Raise creates Python objects, so
// the GIL must be held again when this runs.
template <class T>
T Take(Result<T>&& result) {
  if (!result) Raise(result.error());
  return std::move(result).value();
}

// The kit's progress callback for one call, running with the GIL released.
// Each report takes the GIL, checks for signals and calls the caller's
// callback. A signal's exception (KeyboardInterrupt for Ctrl-C) or the
// callback's own exception stops the call and is raised when it returns; so
// does the callback returning False.
class ProgressBridge {
 public:
  // Takes over the caller's callable, or None. The reference is dropped with the bridge, so the
  // bridge is built and destroyed while the GIL is held: the PyKit methods keep it in a local
  // outside the released section.
  explicit ProgressBridge(py::object callback) : callback_(std::move(callback)) {}

  // The returned function points at this bridge, which must therefore stay where it is and outlive
  // the kit's call.
  ProgressCallback Callback() {
    return [this](const std::string& task, int percent) { return Report(task, percent); };
  }

  // Raises what stopped the call, if anything did; else what the kit said.
  template <class T>
  T Finish(Result<T>&& result) {
    // A stored exception wins over the kit's result, even over a success, for example when the
    // callback raises on the very last report. After a plain False nothing is stored, and the
    // kit's own result decides what the caller sees.
    if (pending_) {
      py::error_already_set pending = std::move(*pending_);
      pending_.reset();
      throw pending;
    }
    return Take(std::move(result));
  }
  void Finish(Result<void>&& result) {
    if (pending_) {
      py::error_already_set pending = std::move(*pending_);
      pending_.reset();
      throw pending;
    }
    if (!result) Raise(result.error());
  }

 private:
  // Called from inside the kit while WithoutGil has the GIL released and mutex_ locked, so other
  // threads' calls on the same Kit keep waiting while the caller's callback runs.
  bool Report(const std::string& task, int percent) {
    py::gil_scoped_acquire gil;
    // After a first exception, further reports answer at once: the callback is not called again
    // and the first exception is not overwritten.
    if (pending_) return false;
    // Python runs signal handlers only on the main thread, so on other threads this check finds
    // nothing. It comes before the test for a callback, so Ctrl-C works without one too.
    if (PyErr_CheckSignals() != 0) {
      pending_.emplace();  // takes the signal handler's exception
      return false;
    }
    if (callback_.is_none()) return true;
    try {
      const py::object answer = callback_(task, percent);
      // Only the object False stops the work. A callback without a return statement gives None,
      // and 0 is not False either, so both let it go on.
      return answer.ptr() != Py_False;
    } catch (py::error_already_set& error) {
      // Kept for Finish, so that the callback's exception does not unwind through the kit's own
      // code.
      pending_.emplace(std::move(error));
      return false;
    }
  }

  py::object callback_;
  std::optional<py::error_already_set> pending_;
};

// No name gives nullopt, and the caller then leaves the option's default alone. An unknown name
// raises ValueError instead of falling back to that default.
std::optional<Scorer> ScorerArgument(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::optional<Scorer> scorer = ScorerFromName(*name);
  if (!scorer) throw py::value_error("unknown scorer '" + *name + "': calibrated, kit or sphericity");
  return scorer;
}

// A kit for Python: the library's Kit, used by one thread at a time (calls
// from several Python threads on one Kit take turns; each thread may open
// its own Kit to work in parallel).
class PyKit {
 public:
  // Opens with the GIL released but without mutex_, since no other thread can use this object
  // before its constructor is done. The result is unpacked after the lambda, when the GIL is back.
  PyKit(const std::optional<Path>& folder, const std::optional<Path>& store) {
    KitOptions options;
    options.working_folder = Text(folder);
    options.store = Text(store);
    options.module_folder = ModuleFolder();
    options.model_list = ModelList();
    Result<std::unique_ptr<Kit>> opened = [&] {
      py::gil_scoped_release release;
      return Kit::Open(options);
    }();
    kit_ = Take(std::move(opened));
  }

  // Paths become plain strings first, so the released section needs no Python object. Each result
  // is paired with the user at the end, because the dict form needs both.
  std::vector<EnrolRecord> Enrol(const std::string& user, const std::vector<Path>& paths, py::object progress) {
    std::vector<std::string> recordings;
    recordings.reserve(paths.size());
    for (const Path& path : paths) recordings.push_back(path.string());
    ProgressBridge bridge(std::move(progress));
    const ProgressCallback callback = bridge.Callback();
    std::vector<EnrolResult> results = bridge.Finish(WithoutGil([&] { return kit_->Enrol(user, recordings, callback); }));
    std::vector<EnrolRecord> records;
    records.reserve(results.size());
    for (EnrolResult& result : results) records.push_back({user, std::move(result)});
    return records;
  }

  // An unknown scorer name raises before the kit is called. The progress function travels inside
  // the options here and points at the local bridge, so the options must not be kept beyond this
  // call.
  VerifyResult Verify(const std::string& user, const Path& recording, const std::optional<std::string>& scorer,
                      std::optional<double> threshold, const std::optional<Path>& calibration,
                      py::object progress) {
    VerifyOptions options;
    if (const std::optional<Scorer> chosen = ScorerArgument(scorer)) options.scorer = *chosen;
    options.threshold = threshold;
    options.calibration_file = Text(calibration);
    ProgressBridge bridge(std::move(progress));
    options.progress = bridge.Callback();
    return bridge.Finish(WithoutGil([&] { return kit_->Verify(user, recording.string(), options); }));
  }

  void Remove(const std::string& user, const std::optional<std::string>& recording) {
    // The test is for presence, not content: None removes the whole user, while an empty string is
    // passed on as a recording. There is no progress callback, so a signal is handled only after
    // the call returns.
    Result<void> removed =
        WithoutGil([&] { return recording ? kit_->Remove(user, *recording) : kit_->Remove(user); });
    if (!removed) Raise(removed.error());
  }

  // Takes the mutex like the longer calls, so a listing waits while another thread enrols on the
  // same Kit; the GIL stays free meanwhile.
  std::vector<std::string> Users() {
    return Take(WithoutGil([&] { return kit_->Users(); }));
  }
  UserInfo User(const std::string& name) {
    return Take(WithoutGil([&] { return kit_->User(name); }));
  }

  // There is no scorer to choose, unlike in Verify. The whole evaluation is one call, so mutex_
  // stays locked until its last trial.
  EvaluationReport Evaluate(const Path& trials, std::optional<double> threshold, const std::optional<Path>& calibration,
                            py::object progress) {
    EvaluateOptions options;
    options.threshold = threshold;
    options.calibration_file = Text(calibration);
    ProgressBridge bridge(std::move(progress));
    options.progress = bridge.Callback();
    return bridge.Finish(WithoutGil([&] { return kit_->Evaluate(trials.string(), options); }));
  }

  ImportReport ImportRegistry(const Path& xml, py::object progress) {
    ProgressBridge bridge(std::move(progress));
    const ProgressCallback callback = bridge.Callback();
    return bridge.Finish(WithoutGil([&] { return kit_->ImportRegistry(xml.string(), callback); }));
  }
  void ExportRegistry(const Path& xml) {
    Result<void> exported = WithoutGil([&] { return kit_->ExportRegistry(xml.string()); });
    if (!exported) Raise(exported.error());
  }

  std::string WorkingFolder() const { return kit_->working_folder(); }

 private:
  // Runs a call of the kit with the GIL released and the kit to itself.
  template <class F>
  auto WithoutGil(F&& call) -> decltype(call()) {
    // The GIL goes first: a thread waiting for mutex_ with the GIL held would block the Report of
    // the thread that owns the mutex, and neither could go on. On return the lock, declared last,
    // is released before the GIL is retaken, so this thread does not hold the mutex while it waits
    // for the GIL.
    py::gil_scoped_release release;
    const std::lock_guard<std::mutex> lock(mutex_);
    return call();
  }

  std::unique_ptr<Kit> kit_;
  std::mutex mutex_;
};

// Needs no Kit and no mutex: each call works in a scratch folder of its own, so several threads
// can extract at once.
py::array_t<double> Features(const Path& recording) {
  Result<FeatureMatrix> extracted = [&] {
    py::gil_scoped_release release;
    return ExtractFeatures(recording.string());
  }();
  FeatureMatrix matrix = Take(std::move(extracted));
  // The array owns the extracted values: no copy.
  auto owner = std::make_unique<std::vector<double>>(std::move(matrix.values));
  // Moving the vector kept its buffer in place, and the vector now lives on the heap, so this
  // pointer stays good until the capsule's destructor deletes it.
  double* data = owner->data();
  // Until the capsule exists the unique_ptr owns the vector and frees it if creating the capsule
  // throws; the release that follows prevents a second delete.
  py::capsule keep(owner.get(), [](void* p) { delete static_cast<std::vector<double>*>(p); });
  owner.release();
  // With the capsule as base, NumPy uses the buffer as it stands and keeps it alive; without a
  // base pybind11 would copy it. Values lie row after row, as the default strides expect: with 45
  // columns, element [2, 3] is at 2 * 45 + 3 = 93.
  return py::array_t<double>({matrix.rows, matrix.columns}, data, keep);
}

}  // namespace

}  // namespace vp::python

PYBIND11_MODULE(_vocaproof, m) {
  using namespace vp::python;
  using Path = std::filesystem::path;
  namespace kit = vp::kit;
  // The docstrings carry their own signatures, in the stubs' terms.
  py::options options;
  // The setting is global while this object lives, so it covers the classes of BindResults as
  // well.
  options.disable_function_signatures();
  m.doc() = "The Vocaproof speaker-verification kit: enrol, verify, evaluate, and the engine's features.";

  // The call returns a new reference, which steal takes over without counting it again. The part
  // before the dot becomes the class's __module__, so tracebacks show the package's name, not the
  // extension's.
  const py::object error = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
      "vocaproof.Error",
      "A failure of the kit that is not a decision about a voice: the store, the engine, damaged\n"
      "data, a cancelled call. `kind` names it ('storage', 'engine', 'damaged', 'incompatible',\n"
      "'cancelled'), `reason` says what failed. Missing files raise FileNotFoundError, files that\n"
      "may not be read or written PermissionError, bad arguments ValueError.",
      PyExc_Exception, nullptr));
  if (!error) throw py::error_already_set();
  m.attr("Error") = error;

  BindResults(m);

  py::class_<PyKit>(m, "Kit",
                    "A kit: the working folder and the user store.\n\n"
                    "Kit() opens the user's own kit, as vox does; Kit(folder=...) another working\n"
                    "folder, Kit(store=...) another user store. A Kit is used by one thread at a\n"
                    "time; threads that work at once should each open their own.")
      .def(py::init<const std::optional<Path>&, const std::optional<Path>&>(), py::arg("folder") = py::none(),
           py::arg("store") = py::none(),
           "Kit(folder=None, store=None)\n\n"
           "Opens a kit: the working folder (default <system directory>/Vocaproof, as for vox;\n"
           "created owner-only when missing) and the user store (default users.db in it).")
      .def("enrol", &PyKit::Enrol, py::arg("user"), py::arg("recordings"), py::arg("progress") = py::none(),
           "enrol(user, recordings, progress=None) -> list[EnrolResult]\n\n"
           "Enrols the recordings in order, one result each. The user's first enrolled\n"
           "recording is the reference each further one must resemble. A refused recording\n"
           "is a result; an exception only when nothing could be attempted.\n"
           "progress(task, percent) is called as the kit works; returning False stops the\n"
           "call (vocaproof.Error, kind 'cancelled'); what was enrolled stays.")
      .def("verify", &PyKit::Verify, py::arg("user"), py::arg("file"), py::arg("scorer") = py::none(),
           py::arg("threshold") = py::none(), py::arg("calibration") = py::none(), py::arg("progress") = py::none(),
           "verify(user, file, scorer=None, threshold=None, calibration=None, progress=None) -> VerifyResult\n\n"
           "Scores the recording against the user's enrolment and decides.\n"
           "scorer: 'calibrated' (the default), 'kit' or 'sphericity'. threshold: the lowest\n"
           "accepted score, 0 to 100 (default: the scorer's). calibration: a calibration file\n"
           "fitted by `vox calibrate` (default: the kit's). A refusal is a result\n"
           "(accepted False); FileNotFoundError when the recording is missing.")
      .def("users", &PyKit::Users, "users() -> list[str]\n\nThe enrolled users, in byte order.")
      .def("user", &PyKit::User, py::arg("name"),
           "user(name) -> UserInfo\n\nOne user and the recordings; FileNotFoundError when unknown.")
      .def("remove", &PyKit::Remove, py::arg("user"), py::arg("recording") = py::none(),
           "remove(user, recording=None)\n\n"
           "Removes a user, or one recording of the user (by its name in the kit, its model\n"
           "file or the file it was enrolled from). FileNotFoundError when there is none such.")
      .def("evaluate", &PyKit::Evaluate, py::arg("trials"), py::arg("threshold") = py::none(),
           py::arg("calibration") = py::none(), py::arg("progress") = py::none(),
           "evaluate(trials, threshold=None, calibration=None, progress=None) -> EvaluationReport\n\n"
           "Scores a labelled trial list (the format of `vox evaluate`) with every scorer, in\n"
           "a private kit of its own: this kit's users are never read or changed. threshold:\n"
           "every scorer's threshold for the rates at it (default: each scorer's own).\n"
           "calibration: a calibration file fitted by `vox calibrate` (default: the kit's).\n"
           "progress is told each enrolment and trial; returning False stops the evaluation.")
      .def("import_registry", &PyKit::ImportRegistry, py::arg("xml"), py::arg("progress") = py::none(),
           "import_registry(xml, progress=None) -> ImportReport\n\n"
           "Moves users in from the engine's XML registry with the model and feature files it names.")
      .def("export_registry", &PyKit::ExportRegistry, py::arg("xml"),
           "export_registry(xml)\n\nWrites the kit's users as the engine's XML registry.")
      .def_property_readonly("working_folder", &PyKit::WorkingFolder, "The working folder in use.");

  m.def("features", &Features, py::arg("path"),
        "features(path) -> numpy.ndarray\n\n"
        "The engine's own features of a recording: a float64 array of frames x 45, the rows\n"
        "the engine writes to the recording's feature file (c1..c14, E, their deltas, their\n"
        "accelerations), unrounded. The recording itself is never changed.\n"
        "FileNotFoundError, PermissionError, or ValueError for a file that is no recording\n"
        "the engine can analyse.");
}
