// vox: enrol, verify and manage the speakers of the Vocaproof kit from the
// command line, through the client engine VoxEngine.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "output.h"
#include "store_option.h"
#include "vp/kit/paths.h"

namespace {

// The global option that takes a value.
constexpr const char* kStoreOption = "--store";

// The first argument that is not an option: the command's name (the value of
// --store, given apart, is not).
std::string CommandName(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], kStoreOption) == 0) {
      ++i;
      continue;
    }
    if (argv[i][0] != '-') return argv[i];
  }
  return {};
}

bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--json") == 0) return true;
  }
  return false;
}

// The program; main turns an exception that escapes it into a message and
// exit 2.
int RunVox(int argc, char** argv) {
  CLI::App app{"Enrol and verify speakers with the Vocaproof kit.", "vox"};
  app.set_version_flag("--version", VOX_VERSION);
  app.require_subcommand(1, 1);
  // Global options may come before or after the subcommand.
  app.fallthrough();
  bool json = false;
  bool quiet = false;
  CLI::Option* json_flag =
      app.add_flag("--json", json, "Print one JSON object per line for every event and result");
  app.add_flag("-q,--quiet", quiet, "Print only errors")->excludes(json_flag);
  std::string store;
  app.add_option(kStoreOption, store,
                 "The user store: a postgresql:// URL (its password in PGPASSFILE or PGPASSWORD, never here) or "
                 "a SQLite file; default $VOCAPROOF_STORE, else the working folder's users.db");
  app.footer(
      "Exit status: 0 done (enrolled, accepted, all items ok), 1 refused (a recording, a user, an item "
      "missing), 2 error (bad arguments, no setup, a file that cannot be read or written).\n"
      "Run `vox COMMAND --help` for the options of a command.");

  std::vector<vox::Command> commands;
  commands.push_back(vox::AddSetupCommand(app));
  commands.push_back(vox::AddEnrolCommand(app));
  commands.push_back(vox::AddVerifyCommand(app));
  commands.push_back(vox::AddEvaluateCommand(app));
  commands.push_back(vox::AddCalibrateCommand(app));
  commands.push_back(vox::AddRemoveCommand(app));
  commands.push_back(vox::AddUsersCommand(app));
  commands.push_back(vox::AddStoreCommand(app));
  commands.push_back(vox::AddImportCommand(app));
  commands.push_back(vox::AddExportCommand(app));
  commands.push_back(vox::AddRecordCommand(app));
#ifdef VOX_WITH_PASSWORD_TABLE
  commands.push_back(vox::AddPasswordCommand(app));
#endif

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForVersion& e) {
    if (!AsksForJson(argc, argv)) return app.exit(e);
    vox::Output out(vox::OutputMode::kJson, false);
    out.Result({{"program", "vox"}, {"version", VOX_VERSION}}, "");
    return vox::kExitOk;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    vox::Output out(AsksForJson(argc, argv) ? vox::OutputMode::kJson : vox::OutputMode::kText, false);
    const std::string name = CommandName(argc, argv);
    const bool known = name.empty() || std::any_of(commands.begin(), commands.end(), [&](const vox::Command& c) {
                         return c.app->get_name() == name;
                       });
    out.Error(known ? name : "", (known ? std::string(e.what()) : "unknown command '" + name + "'") + " (see vox --help)");
    return vox::kExitError;
  }

  const vox::OutputMode mode = json ? vox::OutputMode::kJson : quiet ? vox::OutputMode::kQuiet : vox::OutputMode::kText;
  vox::Output out(mode, ::isatty(STDOUT_FILENO) == 1);
  if (!store.empty()) {
    if (std::optional<std::string> problem = vox::StoreOnCommandLineProblem(store)) {
      out.Error(CommandName(argc, argv), *problem);
      return vox::kExitError;
    }
    // The kit takes the store from the environment when its options name none.
    if (::setenv(vp::kit::kStoreVariable, vox::StoreLocation(store).c_str(), 1) != 0) {
      out.Error(CommandName(argc, argv), "cannot set " + std::string(vp::kit::kStoreVariable));
      return vox::kExitError;
    }
  }
  for (const vox::Command& command : commands) {
    if (!command.app->parsed()) continue;
    // A failure no command foresaw (a file system error, memory) still ends
    // the command with its error status and a message, never an abort.
    try {
      return command.run(out);
    } catch (const std::exception& e) {
      out.Error(command.app->get_name(), e.what());
    } catch (...) {
      out.Error(command.app->get_name(), "unexpected error");
    }
    return vox::kExitError;
  }
  out.Error("", "no command given (see vox --help)");
  return vox::kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return RunVox(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vox: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vox: unexpected error\n");
  }
  return vox::kExitError;
}
