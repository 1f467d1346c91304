#include "module_paths.h"

#include <dlfcn.h>

#include <cstdlib>

#include "vp/platform/file_io.h"

namespace vp::python {

std::string ModuleFolder() {
  if (const char* dir = std::getenv("VOCAPROOF_MODULE_DIR"); dir != nullptr && *dir != '\0') return dir;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  return vp::ParentFolder(info.dli_fname) + "/" VP_PACKAGE_TO_MODULES;
}

}  // namespace vp::python
