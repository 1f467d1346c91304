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

// Where the kit's code was loaded from: the kit library libvocaproof-kit.so
// (in <prefix>/lib), the client engine module (in <prefix>/lib/vocaproof), or
// neither (a program or another module that links the kit).
enum class Holder { kKitLibrary, kClientModule };
struct LoadedFrom {
  Holder holder;
  fs::path folder;
};

std::optional<LoadedFrom> KitLoadedFrom() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&KitLoadedFrom), &info) == 0 || info.dli_fname == nullptr) {
    return std::nullopt;
  }
  const fs::path file(info.dli_fname);
  if (!file.is_absolute()) return std::nullopt;
  const std::string name = file.filename().string();
  if (name.starts_with(VP_KIT_SHARED_LIBRARY_NAME)) return LoadedFrom{Holder::kKitLibrary, file.parent_path()};
  if (name == kClientModuleName) return LoadedFrom{Holder::kClientModule, file.parent_path()};
  return std::nullopt;
}

// The path relative to the folder of the file the kit was loaded from (the
// kit library's or the client module's) when that exists; else `installed`,
// the path the kit was built for.
std::string BesideLoadedKit(std::string_view from_library, std::string_view from_module, const char* installed) {
  if (const std::optional<LoadedFrom> loaded = KitLoadedFrom()) {
    const std::string_view relative = loaded->holder == Holder::kKitLibrary ? from_library : from_module;
    const fs::path candidate = (loaded->folder / relative).lexically_normal();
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
  return BesideLoadedKit(VP_KIT_LIBRARY_TO_MODULES, ".", VP_KIT_MODULE_FOLDER);
}

std::string DefaultModelList() {
  return BesideLoadedKit(VP_KIT_LIBRARY_TO_MODEL_LIST, VP_KIT_MODULES_TO_MODEL_LIST, VP_KIT_MODEL_LIST);
}

}  // namespace vp::kit
