#pragma once
// The command line ctlsetup starts: regsvr /s /c <system directory>/Vocaproof/vocaproof.so.

#include <optional>
#include <string>
#include <vector>

namespace vp::ctlsetup {

inline constexpr const char* kRegistrationProgram = "regsvr";

struct RegistrationCommand {
  // The program: an absolute path when regsvr lies beside ctlsetup, else the
  // bare name "regsvr", to be searched for on PATH.
  std::string program;
  // argv[1..]: "/s", "/c" and the engine file, each one argument, so a path
  // with spaces needs no quoting.
  std::vector<std::string> arguments;
};

// The engine file ctlsetup registers: <system directory>/Vocaproof/vocaproof.so,
// or nullopt when the environment names no system directory (none of
// VOCAPROOF_SYSTEM_DIR, XDG_DATA_HOME, HOME is set).
std::optional<std::string> EngineFile();

// The command for engine_file; regsvr is taken from program_folder when an
// executable file of that name lies there.
RegistrationCommand MakeRegistrationCommand(const std::string& engine_file, const std::string& program_folder);

// Starts command with standard input, output and error on /dev/null, in a
// session of its own, and returns without waiting. false when it could not
// be started.
bool StartHidden(const RegistrationCommand& command);

}  // namespace vp::ctlsetup
