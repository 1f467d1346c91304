#pragma once
// The subcommands of vox. Each Add*Command adds its subcommand to the
// program's parser and returns what runs it once the command line has been
// parsed (the global options are known only then).

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "output.h"

namespace vox {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;       // done: enrolled, accepted, removed, all ok
inline constexpr int kExitRefused = 1;  // a decision about a voice, a user unknown, an item missing
inline constexpr int kExitError = 2;    // bad arguments, no setup, a file that cannot be read or written

struct Command {
  CLI::App* app = nullptr;
  std::function<int(Output&)> run;
};

Command AddSetupCommand(CLI::App& parent);
Command AddEnrolCommand(CLI::App& parent);
Command AddVerifyCommand(CLI::App& parent);
Command AddEvaluateCommand(CLI::App& parent);
Command AddCalibrateCommand(CLI::App& parent);
Command AddRemoveCommand(CLI::App& parent);
Command AddUsersCommand(CLI::App& parent);
Command AddStoreCommand(CLI::App& parent);
Command AddImportCommand(CLI::App& parent);
Command AddExportCommand(CLI::App& parent);
Command AddRecordCommand(CLI::App& parent);
Command AddPasswordCommand(CLI::App& parent);

// The working folder is ready for the engine (train/ and the model list);
// otherwise *why says what is missing and that `vox setup` prepares it.
bool WorkingFolderReady(std::string* why);

}  // namespace vox
