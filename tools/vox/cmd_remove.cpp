// vox remove USER [MODEL]: removes a user, or one of the user's recordings,
// through the kit.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "kit_session.h"
#include "vp/kit/user_name.h"

namespace vox {
namespace {

// Removes a user or one recording, and keeps "there was nothing to remove" (status 1, printed as a
// result) apart from real errors (status 2). The command's callback checks the name and the
// working folder, then RunRemove looks the user up, removes, and reports. An empty model text
// selects the whole user throughout.
struct RemoveOptions {
  std::string user;
  std::string model;  // empty: the whole user
};

int Fail(Output& out, const std::string& message) {
  out.Error("remove", message);
  return kExitError;
}

// Goes out through Result, not Error, so that a reader of the JSON gets an object with "removed"
// false and the reason.
int NotFound(Output& out, const std::string& user, const std::string& reason) {
  out.Result({{"command", "remove"}, {"user", user}, {"removed", false}, {"reason", reason}},
             user + ": not removed: " + reason);
  return kExitRefused;
}

int RunRemove(Output& out, const std::string& user, const std::string& model) {
  vp::kit::Result<std::unique_ptr<vp::kit::Kit>> kit = OpenUsersKit();
  if (!kit) return Fail(out, kit.error().reason);
  // The lookup comes before the removal because it supplies the recordings' paths for the report
  // and settles early whether the user exists.
  vp::kit::Result<vp::kit::UserInfo> info = (*kit)->User(user);
  if (!info) {
    if (info.error().kind == vp::kit::Error::Kind::kNotFound) return NotFound(out, user, "unknown user");
    return Fail(out, info.error().reason);
  }
  // The model file as vox users lists it, for the report.
  std::string listed = model;
  for (const vp::kit::RecordingInfo& recording : info->recordings) {
    // Either spelling matches: for a recording listed as /w/train/a, both "/w/train/a" and "a"
    // report /w/train/a. This affects the report alone; Remove gets the text as it was typed.
    if (model == recording.model_path || model == std::filesystem::path(recording.model_path).filename().string()) {
      listed = recording.model_path;
    }
  }
  const vp::kit::Result<void> removed = model.empty() ? (*kit)->Remove(user) : (*kit)->Remove(user, model);
  if (!removed) {
    // The user was found above, so with a model given this is put down to the model. Without one,
    // the user can only have gone since the lookup.
    if (removed.error().kind == vp::kit::Error::Kind::kNotFound) {
      return NotFound(out, user, model.empty() ? "unknown user" : "no recording with the model file " + model);
    }
    return Fail(out, removed.error().reason);
  }
  nlohmann::json object{{"command", "remove"}, {"user", user}, {"removed", true}};
  if (!model.empty()) object["model"] = listed;
  out.Result(object, model.empty() ? user + ": removed" : user + ": removed the recording " + listed);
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
            const vp::kit::Result<std::string> user = vp::kit::CheckUserName(options->user);
            if (!user) return Fail(out, user.error().reason);
            std::string why;
            if (!WorkingFolderReady(&why)) return Fail(out, why);
            return RunRemove(out, *user, options->model);
          }};
}

}  // namespace vox
