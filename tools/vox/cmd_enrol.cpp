// vox enrol USER WAV...: enrols recordings of a user through the kit, each
// under a name no other recording can have, and shows how close each further
// recording came to the user's first one.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "kit_session.h"
#include "vp/kit/json.h"
#include "vp/kit/kit.h"
#include "vp/kit/user_name.h"

namespace vox {
namespace {

// Enrols a batch of recordings and turns their outcomes into one exit status. The command's
// callback checks the user name and the working folder before RunEnrol opens the kit, so a bad
// name or a missing setup is reported first. While the kit works through the files it calls back
// with each result; Report prints it and returns the status that recording alone would deserve.
// RunEnrol folds those into two flags, where an error outranks a refusal and a refusal outranks
// success, whatever the order of the files.
std::string LimitText() {
  char text[32];
  std::snprintf(text, sizeof text, "%g", vp::kit::kEnrolmentLimitPercent);
  return text;
}

struct EnrolOptions {
  std::string user;
  std::vector<std::string> files;
};

// Prints one recording's result; the exit status it asks for.
int Report(Output& out, const std::string& user, const vp::kit::EnrolResult& result) {
  using Outcome = vp::kit::EnrolResult::Outcome;
  const std::string& file = result.file;
  nlohmann::json object = vp::kit::ToJson(user, result);
  object["command"] = "enrol";
  switch (result.outcome) {
    case Outcome::kEnrolled:
      // The variance is optional, so it is tested before it is read; a result without one prints
      // no parenthesis.
      out.Result(object, file + ": enrolled as " + user +
                             (result.variance ? " (V " + TwoDecimals(*result.variance) +
                                                    " against the first recording, limit " + LimitText() + ")"
                                              : ""));
      return kExitOk;
    case Outcome::kRefused:
      out.Result(object, file + ": refused: " + result.reason +
                             (result.variance ? " (V " + TwoDecimals(*result.variance) + ", enrolled only above " +
                                                    LimitText() + ")"
                                              : ""));
      return kExitRefused;
    // Leaves the switch for the error output below, which takes plain text: the JSON object built
    // above is not used on this path.
    case Outcome::kFailed:
      break;
  }
  // Not enrolled because of an error, not a decision.
  out.Error("enrol", file + ": not enrolled: " + result.reason);
  return kExitError;
}

int RunEnrol(Output& out, const std::string& user, const std::vector<std::string>& files) {
  vp::kit::Result<std::unique_ptr<vp::kit::Kit>> kit = OpenUsersKit();
  if (!kit) {
    out.Error("enrol", kit.error().reason);
    return kExitError;
  }
  // Filled by the callback below and read after Enrol has returned. Three files that end enrolled,
  // refused and failed set both flags, and the command exits with 2.
  bool failed = false;
  bool refused = false;
  // Each result is printed as soon as the kit knows it.
  const vp::kit::Result<std::vector<vp::kit::EnrolResult>> results =
      (*kit)->Enrol(user, files, ProgressTo(out), [&](const vp::kit::EnrolResult& result) {
        const int status = Report(out, user, result);
        failed = failed || status == kExitError;
        refused = refused || status == kExitRefused;
      });
  // A failure of the whole call wins over the flags. Results printed before it stay printed.
  if (!results) {
    out.Error("enrol", results.error().reason);
    return kExitError;
  }
  if (failed) return kExitError;
  return refused ? kExitRefused : kExitOk;
}

}  // namespace

Command AddEnrolCommand(CLI::App& parent) {
  // The parser writes the options after this function has returned and the callback reads them
  // later still, so the callback's copy of the pointer must keep them alive.
  auto options = std::make_shared<EnrolOptions>();
  CLI::App* app = parent.add_subcommand(
      "enrol",
      "Enrol recordings of a user. The first accepted recording becomes the user's reference; each further one "
      "must resemble it. Prints one result line per recording.");
  app->add_option("USER", options->user, "The user's name")->required();
  app->add_option("WAV", options->files, "Recordings of the user's voice (WAV or any format libsndfile reads)")
      ->required();
  return {app, [options](Output& out) {
            const vp::kit::Result<std::string> user = vp::kit::CheckUserName(options->user);
            if (!user) {
              out.Error("enrol", user.error().reason);
              return kExitError;
            }
            std::string why;
            if (!WorkingFolderReady(&why)) {
              out.Error("enrol", why);
              return kExitError;
            }
            // Passes on the name that CheckUserName returned, not the raw argument.
            return RunEnrol(out, *user, options->files);
          }};
}

}  // namespace vox
