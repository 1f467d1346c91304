#include "kit_paths.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "vp/calibration/calibrated_score.h"
#include "vp/platform/system_dir.h"

namespace vox {
namespace {

namespace fs = std::filesystem;

std::string InWorkingFolder(const char* name) { return (fs::path(WorkingFolder()) / name).string(); }

}  // namespace

std::string ExecutableFolder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : exe.parent_path().string();
}

std::string ModuleFolder() {
  if (const char* dir = std::getenv("VOCAPROOF_MODULE_DIR"); dir != nullptr && *dir != '\0') return dir;
  return (fs::path(ExecutableFolder()).parent_path() / "lib" / "vocaproof").string();
}

std::string InstalledModelList() {
  return (fs::path(ExecutableFolder()).parent_path() / "share" / "vocaproof" / kModelListName).string();
}

std::string InstalledCalibration() {
  return (fs::path(InstalledModelList()).parent_path() / vp::calibration::kCalibrationFileName).string();
}

std::string WorkingFolder() {
  const std::string system_dir = vp::SystemDirectory();
  // Without an absolute system directory the folder would be relative to the
  // current directory, or in the root of the file system for root.
  if (system_dir.empty()) throw std::runtime_error(vp::NoBaseFolderMessage());
  return (fs::path(system_dir) / "Vocaproof").string();
}
std::string UsersFile() { return InWorkingFolder("users.xml"); }
std::string UsersLockFile() { return InWorkingFolder("users.xml.lock"); }
std::string TrainFolder() { return InWorkingFolder("train"); }
std::string IncomingFolder() { return InWorkingFolder("incoming"); }
std::string WorkingModelList() { return InWorkingFolder(kModelListName); }
std::string WorkingEngineLink() { return InWorkingFolder(kEngineModuleName); }

}  // namespace vox
