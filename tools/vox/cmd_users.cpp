// vox users: lists the users and their recordings' model files.

#include <optional>
#include <string>

#include "commands.h"
#include "kit_paths.h"
#include "registry_lock.h"
#include "users_file.h"

namespace vox {
namespace {

int RunUsers(Output& out) {
  std::string why;
  if (!WorkingFolderReady(&why)) {
    out.Error("users", why);
    return kExitError;
  }
  const std::optional<RegistryLock> lock = RegistryLock::Acquire(UsersLockFile(), RegistryLock::Kind::kShared, &why);
  if (!lock) {
    out.Error("users", why);
    return kExitError;
  }
  const std::optional<std::vector<EnrolledUser>> users = ReadUsersFile(UsersFile(), &why);
  if (!users) {
    out.Error("users", why);
    return kExitError;
  }
  if (users->empty()) out.Note("no users");
  for (const EnrolledUser& user : *users) {
    std::string text = user.id + " (" + std::to_string(user.model_files.size()) +
                       (user.model_files.size() == 1 ? " recording)" : " recordings)");
    for (const std::string& model : user.model_files) text += "\n  " + model;
    out.Result({{"command", "users"}, {"user", user.id}, {"models", user.model_files}}, text);
  }
  return kExitOk;
}

}  // namespace

Command AddUsersCommand(CLI::App& parent) {
  CLI::App* app = parent.add_subcommand("users", "List the users and the model files of their recordings.");
  return {app, RunUsers};
}

}  // namespace vox
