// vox setup: prepares the user's kit as an installer would, or with --check
// reports what is missing without changing anything.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "kit_paths.h"
#include "vp/kit/registry_text.h"
#include "vp/locks/named_mutex.h"
#include "vp/platform/class_registry.h"
#include "vp/platform/file_io.h"
#include "vp/platform/module.h"
#include "vp/recorder/command_recorder.h"
#include "vp/voxbridge/voxbridge_ids.h"

namespace vox {
namespace {

namespace fs = std::filesystem;

// Prepares a user's working folder and module registrations, or inspects them, as the --check flag
// decides. RunSetup takes its steps in order of dependence and prints each as it ends; the first
// SetupError stops the run with status 2, and the steps already done stay, so a later run finds
// them in place. RunCheck instead collects a list of items, each with its own fix, prints them all
// and exits with 1 if one is not ok. WorkingFolderReady is the smaller test that other commands
// make before they open the kit.
constexpr const char* kFixSetup = "vox setup";
// For a path that is itself unusable: running setup again would not help until the environment
// names another folder.
constexpr const char* kFixWorkingFolder =
    "set VOCAPROOF_SYSTEM_DIR (or XDG_DATA_HOME, or HOME) to a folder whose path is UTF-8 text, then run vox setup";
constexpr const char* kFixCapture =
    "connect a microphone, or set VOCAPROOF_CAPTURE_DEVICE to an ALSA capture device (arecord -L lists them)";

// stat follows links, so a link to a folder counts as one. Whatever makes stat fail, a dangling
// link or a lack of permission included, gives false.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Follows links too: the engine link passes as long as its target is a regular file, which is how
// CheckItems notices a dangling link.
bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ---------------------------------------------------------------------------
// Setting up.

struct SetupError {
  // The full text RunSetup prints. Steps throw it rather than return a status, so one failure
  // skips all later steps.
  std::string message;
};

// One step done: what and how it ended ("created", "exists", "replaced", ...).
void Done(Output& out, const std::string& step, const std::string& result, const std::string& path) {
  out.Result({{"command", "setup"}, {"step", step}, {"result", result}, {"path", path}},
             step + ": " + result + " (" + path + ")");
}

void MakeFolder(Output& out, const std::string& step, const std::string& folder) {
  // Must be asked before MakeFolders, since afterwards the folder is there in either case.
  const bool existed = IsFolder(folder);
  std::string why;
  if (!vp::MakeFolders(folder, &why)) throw SetupError{why};
  // A folder that already existed may be read-only or belong to someone else. Testing here names
  // the folder, instead of letting a later copy or link fail in it.
  if (::access(folder.c_str(), W_OK) != 0) throw SetupError{vp::ErrnoMessage(folder + " is not writable")};
  Done(out, step, existed ? "exists" : "created", folder);
}

void InstallModelList(Output& out) {
  const std::string target = WorkingModelList();
  // A list already in place is kept whatever it contains, so running setup again does not
  // overwrite it.
  if (IsFile(target)) {
    Done(out, "model list", "exists", target);
    return;
  }
  const std::string source = InstalledModelList();
  if (!IsFile(source)) throw SetupError{"the kit's model list " + source + " is missing"};
  if (!vp::CopyFileReplacing(source, target)) throw SetupError{vp::ErrnoMessage("cannot copy " + source + " to " + target)};
  Done(out, "model list", "copied", target);
}

// <working folder>/vocaproof.so: a link to the installed engine. A link to
// anything else (an older installation) or a file is replaced in one step.
void LinkEngine(Output& out, const std::string& engine) {
  const std::string link = WorkingEngineLink();
  std::error_code error;
  // symlink_status describes the link itself. A status that followed it would make a dangling link
  // look absent and a link to a folder look like a folder.
  const fs::file_status status = fs::symlink_status(link, error);
  // Compares the link's text with the engine's full path, so a link that reaches the same file by
  // another spelling is replaced.
  if (fs::is_symlink(status) && fs::read_symlink(link, error) == engine) {
    Done(out, "engine link", "exists", link);
    return;
  }
  // rename cannot put a link in the place of a folder, so this case is left to the user.
  if (fs::is_directory(status)) throw SetupError{link + " is a folder; remove it and run vox setup again"};
  const bool existed = fs::exists(status);
  // The new link is made under a temporary name in the same folder, because rename replaces its
  // target in one step only within one file system. The process id keeps two runs apart: process
  // 812 uses .vocaproof.so.tmp812. A leftover of that name is unlinked first, as symlink fails on
  // an existing path.
  const std::string temporary =
      (fs::path(link).parent_path() / (".vocaproof.so.tmp" + std::to_string(::getpid()))).string();
  ::unlink(temporary.c_str());
  if (::symlink(engine.c_str(), temporary.c_str()) != 0) throw SetupError{vp::ErrnoMessage("cannot create " + temporary)};
  if (::rename(temporary.c_str(), link.c_str()) != 0) {
    // The message is built before the unlink, which could overwrite the errno it describes.
    const std::string message = vp::ErrnoMessage("cannot create " + link);
    ::unlink(temporary.c_str());
    throw SetupError{message};
  }
  Done(out, "engine link", existed ? "replaced" : "created", link + " -> " + engine);
}

// Loads the module into this process and has it register itself; a failure of either step ends the
// setup with a SetupError.
void Register(Output& out, const std::string& step, const std::string& module_path) {
  std::shared_ptr<vp::Module> module;
  std::string why;
  if (vp::Module::Load(module_path, module, &why) != vp::Status::kOk) {
    throw SetupError{"cannot load " + module_path + ": " + why};
  }
  if (const vp::Status status = module->RegisterServer(); status != vp::Status::kOk) {
    // The module answers with a code only; the registry it writes to is the
    // usual cause, and trying to open it for a change (that changes nothing)
    // tells what is wrong with it, path included.
    const std::string registry = vp::ClassRegistryPath();
    std::string registry_problem;
    // The callback returns false, so nothing is changed. If the registry opens, the message gives
    // just its path; if it does not, the path is put before the reason; if no path is known, the
    // reason stands alone.
    if (vp::UpdateClassRegistry([](vp::ClassRegistry&) { return false; }, &registry_problem) == vp::Status::kOk) {
      registry_problem = "class registry " + registry;
    } else if (!registry.empty()) {
      registry_problem = "class registry " + registry + ": " + registry_problem;
    }
    throw SetupError{"cannot register " + module_path + ": " + std::string(vp::StatusMessage(status)) + " (" +
                     registry_problem + ")"};
  }
  Done(out, step, "registered", module_path);
}

int RunSetup(Output& out) {
  // Made absolute because the engine's path becomes the text of a link, and a relative one would
  // be resolved from the link's folder instead of the current one.
  const std::string modules = fs::absolute(ModuleFolder()).lexically_normal().string();
  const std::string engine = (fs::path(modules) / kEngineModuleName).string();
  const std::string client = (fs::path(modules) / kClientModuleName).string();
  try {
    // Both modules are looked for before anything is changed, so a wrong module folder does not
    // leave a half-prepared setup.
    for (const std::string& module : {engine, client}) {
      if (!IsFile(module)) throw SetupError{"the kit's module " + module + " is missing (is VOCAPROOF_MODULE_DIR right?)"};
    }
    // The folders come first because the model list and the engine link are placed in the working
    // folder.
    MakeFolder(out, "working folder", WorkingFolder());
    MakeFolder(out, "training folder", TrainFolder());
    InstallModelList(out);
    LinkEngine(out, engine);
    // The engine is loaded through its link, so LinkEngine must have run. The client engine has no
    // link and is loaded from the module folder.
    Register(out, "engine", WorkingEngineLink());
    Register(out, "client engine", client);
  } catch (const SetupError& e) {
    out.Error("setup", e.message);
    return kExitError;
  }
  return kExitOk;
}

// ---------------------------------------------------------------------------
// Checking.

struct Item {
  std::string name;
  bool ok = false;
  std::string detail;  // what was found, or what is missing
  // May be filled for an item that is ok as well; RunCheck shows it only for one that is not.
  std::string fix;     // the command that fixes it
};

// Follows the chain from program id to class id to class entry to library file. A break at either
// of the first two links reads "is not registered"; an entry whose library is gone gets its own
// text, with the path.
Item CheckRegistration(const vp::ClassRegistry& registry, const std::string& name, std::string_view prog_id) {
  Item item{name, false, {}, kFixSetup};
  const std::optional<vp::Guid> clsid = registry.FindProgId(prog_id);
  const vp::ClassEntry* entry = clsid ? registry.FindClass(*clsid) : nullptr;
  if (entry == nullptr) {
    item.detail = std::string(prog_id) + " is not registered";
  } else if (!IsFile(entry->library)) {
    item.detail = std::string(prog_id) + " names " + entry->library + ", which does not exist";
  } else {
    item.ok = true;
    item.detail = std::string(prog_id) + ": " + entry->library;
  }
  return item;
}

// text as one word of a POSIX shell.
std::string ShellQuoted(const std::string& text) {
  // Inside single quotes a shell takes everything literally except the single quote, so that one
  // closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'. An
  // empty text becomes '', still one word.
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The named mutexes: each must be a usable mutex of this user under this
// user's prefix. The first one that is not says why, with the fix for that
// cause.
Item CheckLockProgram() {
  namespace locks = vp::locks;
  using State = locks::ObjectReport::State;
  const std::string prefix = locks::LockPrefix();
  // Decides both the wording and the start command. With the prefix "team." taken from the
  // environment, the command begins VOCAPROOF_LOCK_PREFIX='team.' so that it can be pasted into a
  // shell as it is.
  const bool chosen = locks::LockPrefixFromEnvironment();
  const std::string names = chosen ? "the prefix VOCAPROOF_LOCK_PREFIX=" + prefix
                                   : "this user's prefix \"" + prefix + "\"";
  // The lock program must run with the prefix the clients see; the systemd
  // unit sees none, so it serves only the default prefix.
  const std::string start = chosen ? "VOCAPROOF_LOCK_PREFIX=" + ShellQuoted(prefix) +
                                         " vocaproof-locks &   (the lock program needs the clients' prefix)"
                                   : "vocaproof-locks &   (or: systemctl --user enable --now vocaproof-locks.service)";
  for (const std::string_view name : {locks::kRecordMutex, locks::kTrainingMutex, locks::kVoiceMutex}) {
    const locks::ObjectReport report = locks::InspectNamedMutex(name);
    switch (report.state) {
      case State::kUsable:
        continue;
      case State::kMissing:
        return {"lock program", false, report.detail + ": vocaproof-locks is not running with " + names, start};
      case State::kOtherUsers:
        return {"lock program", false,
                report.detail + ", so this user's lock program cannot create it (" + names + ")",
                "choose a prefix of your own for the lock program and every client, e.g. "
                "export VOCAPROOF_LOCK_PREFIX=\"$(id -un).\"; vocaproof-locks &"};
      // The name is taken by an object that cannot be used, so the fix removes its file before
      // starting the lock program. The "--" ends the options of rm.
      case State::kBroken:
        return {"lock program", false, report.detail + " (" + names + ")",
                "rm -- " + ShellQuoted(locks::SharedMemoryPath(name)) + "; " + start};
    }
  }
  // Reached only when every mutex in the loop was usable, since each other state returns.
  return {"lock program", true, "the named mutexes exist (" + names + ")", start};
}

// Standard error goes to /dev/null while it lives: ALSA prints its own
// diagnostics of a device that cannot be opened, and the check says it better.
class QuietStandardError {
 public:
  // Works on the file descriptor, so output written by libraries is silenced too. Pending text is
  // flushed first to reach the real standard error. The descriptor of /dev/null may close at the
  // end of the constructor because dup2 has made a copy; if either descriptor is invalid, standard
  // error stays as it was.
  QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const vp::UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (saved_.valid() && null.valid()) ::dup2(null.get(), STDERR_FILENO);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;
  ~QuietStandardError() {
    // Puts the saved descriptor back; the saved copy itself is closed afterwards by its own
    // destructor.
    if (saved_.valid()) ::dup2(saved_.get(), STDERR_FILENO);
  }

 private:
  vp::UniqueFd saved_;
};

Item CheckCaptureDevice() {
  const char* named = std::getenv("VOCAPROOF_CAPTURE_DEVICE");
  // An empty variable counts as unset. The name is used for the messages; it is not part of the
  // command sent to the recorder.
  const std::string device = named != nullptr && *named != '\0' ? named : "default";
  vp::recorder::CommandRecorder& recorder = vp::recorder::ProcessRecorder();
  // Declared before the open and alive until the function returns, so it covers the close as well.
  const QuietStandardError quiet;
  // Really opens the device, the surest test that it can be used, and closes it at once so that
  // the check does not keep it. After a failed open there is nothing to close.
  const std::uint32_t code = recorder.Send("open new type waveaudio alias voxcheck");
  if (code != 0) return {"capture device", false, "ALSA " + device + ": " + vp::recorder::ErrorString(code), kFixCapture};
  recorder.Send("close voxcheck");
  return {"capture device", true, "ALSA " + device + " opens", kFixCapture};
}

Item CheckWorkingFolder() {
  // The registry names every recording's files by their full paths: under a
  // path that is not UTF-8 text it could never be saved.
  if (!vp::kit::IsRegistryText(TrainFolder())) {
    return {"working folder", false,
            WorkingFolder() + " is not UTF-8 text: the user registry could never be saved there", kFixWorkingFolder};
  }
  // One item covers both folders, and its text does not say which is absent, because the same fix
  // creates either.
  const bool folders = IsFolder(WorkingFolder()) && IsFolder(TrainFolder());
  return {"working folder", folders, WorkingFolder() + (folders ? "" : " or its train/ is missing"), kFixSetup};
}

std::vector<Item> CheckItems() {
  std::vector<Item> items;
  vp::ClassRegistry registry;
  std::string why;
  // This item appears only when reading fails. The other checks run regardless, so one fault does
  // not hide the rest and the user sees every fix in one go.
  if (vp::ReadClassRegistry(registry, &why) != vp::Status::kOk) {
    items.push_back({"class registry", false, why, "repair or remove " + vp::ClassRegistryPath()});
  }
  items.push_back(CheckRegistration(registry, "engine registered", kEngineProgId));
  items.push_back(CheckRegistration(registry, "client engine registered", vp::voxbridge::kProgIdVoxEngine));
  items.push_back(CheckWorkingFolder());
  const bool list = IsFile(WorkingModelList());
  items.push_back({"model list", list, WorkingModelList() + (list ? "" : " is missing"), kFixSetup});
  const bool engine = IsFile(WorkingEngineLink());
  items.push_back({"engine link", engine, WorkingEngineLink() + (engine ? "" : " is missing or dangling"), kFixSetup});
  items.push_back(CheckLockProgram());
  items.push_back(CheckCaptureDevice());
  return items;
}

int RunCheck(Output& out) {
  bool all_ok = true;
  for (const Item& item : CheckItems()) {
    all_ok = all_ok && item.ok;
    nlohmann::json object{{"command", "setup"}, {"item", item.name}, {"ok", item.ok}, {"detail", item.detail}};
    // Both labels are nine characters wide, so the item names line up, and the fix line is
    // indented by the same nine.
    std::string text = std::string(item.ok ? "ok       " : "missing  ") + item.name + ": " + item.detail;
    if (!item.ok) {
      object["fix"] = item.fix;
      text += "\n         fix: " + item.fix;
    }
    out.Result(object, text);
  }
  // A missing item gives 1, not 2: the check itself worked, and its answer was no.
  return all_ok ? kExitOk : kExitRefused;
}

}  // namespace

Command AddSetupCommand(CLI::App& parent) {
  // The flag is bound to this bool by reference and set during parsing, after this function has
  // returned; the shared pointer held by the callback keeps it alive until then.
  auto check = std::make_shared<bool>(false);
  CLI::App* app = parent.add_subcommand(
      "setup",
      "Prepare the kit for this user: the working folder <system directory>/Vocaproof with train/ and the "
      "model list, the engine linked into it, both modules registered. Safe to run again.");
  app->add_flag("--check", *check, "Change nothing; report each item as ok or missing, with its fix (exit 1 when any is missing)");
  return {app, [check](Output& out) { return *check ? RunCheck(out) : RunSetup(out); }};
}

// Looks at train/ and the model list only; the engine link, the registrations and the locks are
// left to setup --check. why may be null and is left untouched on success.
bool WorkingFolderReady(std::string* why) {
  if (IsFolder(TrainFolder()) && IsFile(WorkingModelList())) return true;
  if (why != nullptr) *why = "the working folder " + WorkingFolder() + " is not set up (run `vox setup`)";
  return false;
}

}  // namespace vox
