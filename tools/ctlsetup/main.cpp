// ctlsetup: registers the kit's engine for the current user.
//
// Starts "regsvr /s /c <system directory>/Vocaproof/vocaproof.so" hidden
// (standard streams on /dev/null) and ends at once with status 0, without
// waiting for the registration and without printing anything. Arguments are
// ignored. When the environment names no system directory, nothing is started.
// The started program is not waited for: ctlsetup ends right away and the
// registration program is adopted by the system, so no zombie stays behind.

#include <exception>
#include <filesystem>

#include "registration_command.h"

int main() {
  try {
    const auto engine_file = vp::ctlsetup::EngineFile();
    if (!engine_file) return 0;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string folder = error ? std::string() : self.parent_path().string();
    vp::ctlsetup::StartHidden(vp::ctlsetup::MakeRegistrationCommand(*engine_file, folder));
  } catch (const std::exception&) {
    // Nothing is reported: the outcome shows only in the class registry.
  }
  return 0;
}
