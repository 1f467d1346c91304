/*
 * Asks the dynamic linker which file this code was loaded from and joins relative paths fixed at
 * build time to that file's folder.
 */
#include "module_paths.h"

#include <dlfcn.h>

#include <cstdlib>

#include "vp/kit/paths.h"
#include "vp/platform/file_io.h"

namespace vp::python {

namespace {

// The folder of this extension's file; empty when it cannot be told.
std::string PackageFolder() {
  Dl_info info{};
  // Zero is dladdr's failure value; this function's own address serves as one that lies in the
  // extension.
  if (dladdr(reinterpret_cast<void*>(&PackageFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  return vp::ParentFolder(info.dli_fname);
}

}  // namespace

std::string ModuleFolder() {
  if (const char* dir = std::getenv("VOCAPROOF_MODULE_DIR"); dir != nullptr && *dir != '\0') return dir;
  const std::string package = PackageFolder();
  return package.empty() ? package : package + "/" VP_PACKAGE_TO_MODULES;
}

std::string ModelList() {
  const std::string package = PackageFolder();
  return package.empty() ? package : package + "/" VP_PACKAGE_TO_DATA "/" + vp::kit::kModelListName;
}

}  // namespace vp::python
