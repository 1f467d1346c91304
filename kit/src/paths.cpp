#include "vp/kit/paths.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "vp/platform/system_dir.h"

namespace vp::kit {
namespace {

namespace fs = std::filesystem;

// The folder of the kit library this code was loaded from, when it runs from
// libvocaproof-kit.so; empty when the kit is linked into a program or module.
std::optional<fs::path> SharedLibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&SharedLibraryFolder), &info) == 0 || info.dli_fname == nullptr) {
    return std::nullopt;
  }
  const fs::path file(info.dli_fname);
  if (!file.filename().string().starts_with(VP_KIT_SHARED_LIBRARY_NAME) || !file.is_absolute()) return std::nullopt;
  return file.parent_path();
}

// `relative` from the shared kit library's folder when it runs from one and
// that exists there; else `installed`, the path the kit was built for.
std::string BesideSharedLibrary(std::string_view relative, const char* installed) {
  if (const std::optional<fs::path> folder = SharedLibraryFolder()) {
    const fs::path candidate = (*folder / relative).lexically_normal();
    std::error_code ignored;
    if (fs::exists(candidate, ignored)) return candidate.string();
  }
  return installed;
}

}  // namespace

Result<std::string> DefaultWorkingFolder() {
  const std::string system_dir = SystemDirectory();
  // Without an absolute system directory the folder would be relative to the
  // current directory, or in the root of the file system for root.
  if (system_dir.empty()) return Error{Error::Kind::kInvalidArgument, NoBaseFolderMessage()};
  return (fs::path(system_dir) / kWorkingFolderName).string();
}

std::string DefaultModuleFolder() {
  if (const char* dir = std::getenv("VOCAPROOF_MODULE_DIR"); dir != nullptr && *dir != '\0') return dir;
  return BesideSharedLibrary(VP_KIT_LIBRARY_TO_MODULES, VP_KIT_MODULE_FOLDER);
}

std::string DefaultModelList() { return BesideSharedLibrary(VP_KIT_LIBRARY_TO_MODEL_LIST, VP_KIT_MODEL_LIST); }

}  // namespace vp::kit
