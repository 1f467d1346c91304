#include "vp/platform/system_dir.h"

#include <cstdlib>

namespace vp {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string HomeSubfolder(const char* sub) { return WithoutTrailingSlash(Env("HOME")) + sub; }

}  // namespace

std::string SystemDirectory() {
  if (auto dir = Env("VOCAPROOF_SYSTEM_DIR"); !dir.empty()) return WithoutTrailingSlash(dir);
  if (auto dir = Env("XDG_DATA_HOME"); !dir.empty()) return WithoutTrailingSlash(dir);
  return HomeSubfolder("/.local/share");
}

std::string NamedSystemDirectory() {
  if (Env("VOCAPROOF_SYSTEM_DIR").empty() && Env("XDG_DATA_HOME").empty() && Env("HOME").empty()) return {};
  return SystemDirectory();
}

std::string ConfigHome() {
  if (auto dir = Env("XDG_CONFIG_HOME"); !dir.empty()) return WithoutTrailingSlash(dir);
  return HomeSubfolder("/.config");
}

}  // namespace vp
