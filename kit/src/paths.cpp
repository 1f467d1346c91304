#include "vp/kit/paths.h"

#include <cstdlib>
#include <filesystem>

#include "vp/platform/system_dir.h"

namespace vp::kit {

Result<std::string> DefaultWorkingFolder() {
  const std::string system_dir = SystemDirectory();
  // Without an absolute system directory the folder would be relative to the
  // current directory, or in the root of the file system for root.
  if (system_dir.empty()) return Error{Error::Kind::kInvalidArgument, NoBaseFolderMessage()};
  return (std::filesystem::path(system_dir) / kWorkingFolderName).string();
}

std::string DefaultModuleFolder() {
  if (const char* dir = std::getenv("VOCAPROOF_MODULE_DIR"); dir != nullptr && *dir != '\0') return dir;
  return VP_KIT_MODULE_FOLDER;
}

std::string DefaultModelList() { return VP_KIT_MODEL_LIST; }

}  // namespace vp::kit
