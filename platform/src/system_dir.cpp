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

// The variable's value when it is an absolute path. A relative value would
// name folders below whatever the current directory happens to be, so it
// counts as unset, as the XDG base directory rules ask.
std::string AbsoluteEnv(const char* name) {
  std::string value = Env(name);
  return value.starts_with('/') ? WithoutTrailingSlash(std::move(value)) : std::string();
}

// $HOME/sub when HOME is an absolute path; empty otherwise (unset, empty or
// relative: there is no folder to put the user's files in, and "/sub" would
// be a system folder).
std::string HomeSubfolder(const char* sub) {
  const std::string home = AbsoluteEnv("HOME");
  if (home.empty()) return {};
  return (home == "/" ? std::string() : home) + sub;
}

}  // namespace

std::string SystemDirectory() {
  if (auto dir = Env("VOCAPROOF_SYSTEM_DIR"); !dir.empty()) return WithoutTrailingSlash(dir);
  if (auto dir = AbsoluteEnv("XDG_DATA_HOME"); !dir.empty()) return dir;
  return HomeSubfolder("/.local/share");
}

std::string NamedSystemDirectory() { return SystemDirectory(); }

std::string ConfigHome() {
  if (auto dir = AbsoluteEnv("XDG_CONFIG_HOME"); !dir.empty()) return dir;
  return HomeSubfolder("/.config");
}

std::string NoBaseFolderMessage() {
  return "no folder for the user's files: HOME is not set to an absolute path (set HOME, or XDG_DATA_HOME and "
         "XDG_CONFIG_HOME, to absolute paths; relative ones are ignored)";
}

}  // namespace vp
