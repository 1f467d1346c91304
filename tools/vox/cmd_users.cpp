// vox users: lists the users and their recordings' model files.

#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "kit_session.h"

namespace vox {
namespace {

// Prints one result per user, with the model paths of that user's recordings. It needs a ready
// working folder, opens the kit, reads the names and then asks for each user in turn. An error at
// any point ends the listing with exit status 2, though users already printed stay printed.
int RunUsers(Output& out) {
  std::string why;
  if (!WorkingFolderReady(&why)) {
    out.Error("users", why);
    return kExitError;
  }
  vp::kit::Result<std::unique_ptr<vp::kit::Kit>> kit = OpenUsersKit();
  if (!kit) {
    out.Error("users", kit.error().reason);
    return kExitError;
  }
  vp::kit::Result<std::vector<std::string>> names = (*kit)->Users();
  if (!names) {
    out.Error("users", names.error().reason);
    return kExitError;
  }
  // An empty store is no error: the note is written, the loop does nothing and the exit status is
  // 0.
  if (names->empty()) out.Note("no users");
  for (const std::string& name : *names) {
    vp::kit::Result<vp::kit::UserInfo> user = (*kit)->User(name);
    if (!user) {
      out.Error("users", user.error().reason);
      return kExitError;
    }
    std::vector<std::string> models;
    for (const vp::kit::RecordingInfo& recording : user->recordings) models.push_back(recording.model_path);
    // A user anna with one recording gives "anna (1 recording)", then the path on an indented
    // line.
    std::string text =
        name + " (" + std::to_string(models.size()) + (models.size() == 1 ? " recording)" : " recordings)");
    for (const std::string& model : models) text += "\n  " + model;
    out.Result({{"command", "users"}, {"user", name}, {"models", models}}, text);
  }
  return kExitOk;
}

}  // namespace

Command AddUsersCommand(CLI::App& parent) {
  CLI::App* app = parent.add_subcommand("users", "List the users and the model files of their recordings.");
  // There are no options to keep, so the function itself is what runs.
  return {app, RunUsers};
}

}  // namespace vox
