// vox remove USER [MODEL]: removes a user, or one of the user's recordings.

#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "engine_session.h"
#include "kit_paths.h"
#include "registry_lock.h"
#include "user_name.h"
#include "users_file.h"
#include "vp/platform/automation_error.h"

namespace vox {
namespace {

struct RemoveOptions {
  std::string user;
  std::string model;  // empty: the whole user
};

int Fail(Output& out, const std::string& message) {
  out.Error("remove", message);
  return kExitError;
}

int NotFound(Output& out, const std::string& user, const std::string& reason) {
  out.Result({{"command", "remove"}, {"user", user}, {"removed", false}, {"reason", reason}},
             user + ": not removed: " + reason);
  return kExitRefused;
}

int RunRemove(Output& out, const std::string& user, const std::string& model) {
  std::string why;
  const std::optional<RegistryLock> lock = RegistryLock::Acquire(UsersLockFile(), RegistryLock::Kind::kExclusive, &why);
  if (!lock) return Fail(out, why);
  const std::optional<std::vector<EnrolledUser>> users = ReadUsersFile(UsersFile(), &why);
  if (!users) return Fail(out, why);
  const EnrolledUser* entry = FindUser(*users, user);
  if (entry == nullptr) return NotFound(out, user, "unknown user");
  std::optional<std::string> listed;
  if (!model.empty()) {
    listed = FindModelFile(*entry, model);
    if (!listed) return NotFound(out, user, "no recording with the model file " + model);
  }
  std::optional<EngineSession> session = EngineSession::Open(out, &why);
  if (!session) return Fail(out, CannotCreateEngine(why));
  IVoxEngineDual& engine = session->engine();
  if (!engine.LoadSettings(UsersFile())) return Fail(out, "the engine cannot read the user registry " + UsersFile());
  bool removed = false;
  try {
    removed = listed ? engine.RemoveTraining(user, *listed) : engine.RemoveUser(user);
  } catch (const vp::AutomationError& e) {
    return Fail(out, std::string("the engine failed: ") + e.what());
  }
  if (!removed) return NotFound(out, user, "the engine did not remove it");
  if (!engine.SaveSettings(UsersFile())) return Fail(out, "cannot save the user registry " + UsersFile());
  nlohmann::json object{{"command", "remove"}, {"user", user}, {"removed", true}};
  if (listed) object["model"] = *listed;
  out.Result(object, listed ? user + ": removed the recording " + *listed : user + ": removed");
  return kExitOk;
}

}  // namespace

Command AddRemoveCommand(CLI::App& parent) {
  auto options = std::make_shared<RemoveOptions>();
  CLI::App* app = parent.add_subcommand(
      "remove", "Remove a user with all recordings, or one recording given by its model file (see vox users).");
  app->add_option("USER", options->user, "The user")->required();
  app->add_option("MODEL", options->model,
                  "A model file of the user as vox users lists it, or its file name; without it the whole user goes");
  return {app, [options](Output& out) {
            std::string why;
            const std::optional<std::string> user = CheckUserName(options->user, &why);
            if (!user) return Fail(out, why);
            if (!WorkingFolderReady(&why)) return Fail(out, why);
            return RunRemove(out, *user, options->model);
          }};
}

}  // namespace vox
