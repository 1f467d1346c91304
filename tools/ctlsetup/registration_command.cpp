/*
 * Builds and launches the command that registers the engine. EngineFile derives the path to
 * register, MakeRegistrationCommand picks the program to run on it, and StartHidden spawns the
 * result detached from the caller's streams and session. The last two are linked by the slash in
 * the program name: a bare name is searched for on PATH, while a path is run as it stands.
 */
#include "registration_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "vp/platform/system_dir.h"

extern char** environ;

namespace vp::ctlsetup {
namespace {

namespace fs = std::filesystem;

// Pairs destroy with a successful init, so the early returns in StartHidden release the actions
// too. A copy would destroy the same object twice.
struct FileActions {
  posix_spawn_file_actions_t actions;
  bool ok = posix_spawn_file_actions_init(&actions) == 0;
  FileActions() = default;
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() {
    if (ok) posix_spawn_file_actions_destroy(&actions);
  }
};

struct SpawnAttributes {
  posix_spawnattr_t attributes;
  bool ok = posix_spawnattr_init(&attributes) == 0;
  SpawnAttributes() = default;
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (ok) posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

std::optional<std::string> EngineFile() {
  const std::string system_dir = NamedSystemDirectory();
  if (system_dir.empty()) return std::nullopt;
  return (fs::path(system_dir) / "Vocaproof" / "vocaproof.so").string();
}

RegistrationCommand MakeRegistrationCommand(const std::string& engine_file, const std::string& program_folder) {
  RegistrationCommand command{kRegistrationProgram, {"/s", "/c", engine_file}};
  if (!program_folder.empty()) {
    const fs::path beside = fs::path(program_folder) / kRegistrationProgram;
    // With an error_code a missing or unreadable entry counts as no file instead of throwing.
    std::error_code error;
    if (fs::is_regular_file(beside, error) && ::access(beside.c_str(), X_OK) == 0) command.program = beside.string();
  }
  return command;
}

bool StartHidden(const RegistrationCommand& command) {
  FileActions files;
  SpawnAttributes attributes;
  if (!files.ok || !attributes.ok) return false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (posix_spawn_file_actions_addopen(&files.actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                         0) != 0) {
      return false;
    }
  }
  // A session of its own: the registration goes on when the terminal that
  // started ctlsetup closes or is interrupted.
  if (posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSID) != 0) return false;

  // argv points into these strings, so text must be complete before the pointers are taken:
  // growing it later could move the strings and leave the pointers dangling.
  std::vector<std::string> text{command.program};
  text.insert(text.end(), command.arguments.begin(), command.arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const bool search_path = command.program.find('/') == std::string::npos;
  const int error = search_path ? ::posix_spawnp(&pid, argv[0], &files.actions, &attributes.attributes, argv.data(), environ)
                                : ::posix_spawn(&pid, argv[0], &files.actions, &attributes.attributes, argv.data(), environ);
  return error == 0;
}

}  // namespace vp::ctlsetup
