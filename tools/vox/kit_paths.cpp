/*
 * Builds paths from two roots: installed files from the parent of the executable's folder, the
 * user's files from the kit's working folder. The roots are worked out afresh on each call, so a
 * changed environment takes effect at once.
 */
#include "kit_paths.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vox {
namespace {

namespace fs = std::filesystem;

std::string InWorkingFolder(const char* name) { return (fs::path(WorkingFolder()) / name).string(); }

}  // namespace

std::string ExecutableFolder() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  // When the link cannot be read, "." stands in, and the paths built on it become relative to the
  // current directory.
  return error ? std::string(".") : exe.parent_path().string();
}

std::string ModuleFolder() {
  if (const char* dir = std::getenv("VOCAPROOF_MODULE_DIR"); dir != nullptr && *dir != '\0') return dir;
  return (fs::path(ExecutableFolder()).parent_path() / "lib" / "vocaproof").string();
}

std::string InstalledModelList() {
  return (fs::path(ExecutableFolder()).parent_path() / "share" / "vocaproof" / kModelListName).string();
}

std::string WorkingFolder() {
  vp::kit::Result<std::string> folder = vp::kit::DefaultWorkingFolder();
  if (!folder) throw std::runtime_error(folder.error().reason);
  return *folder;
}
std::string TrainFolder() { return InWorkingFolder(vp::kit::kTrainFolderName); }
std::string WorkingModelList() { return InWorkingFolder(kModelListName); }
std::string WorkingEngineLink() { return InWorkingFolder(kEngineModuleName); }

}  // namespace vox
