#pragma once
// Helpers shared by the tests: a private home for each test, and small file
// utilities.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vp::testing {

// A fresh temporary folder for one test. VOCAPROOF_SYSTEM_DIR, HOME, the XDG
// folders and VOCAPROOF_CLASS_REGISTRY (registry()) point into it while the
// object lives, VOCAPROOF_LOCK_PREFIX is unique to it and
// VOCAPROOF_CAPTURE_DEVICE is unset; their earlier values come back and the folder is removed when
// it goes. Nothing is created inside it until a test writes there.
class ScopedTestHome {
 public:
  ScopedTestHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vp-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    for (const char* name : kVariables) saved_.emplace_back(name, Get(name));
    Set("VOCAPROOF_SYSTEM_DIR", (root_ / "system").c_str());
    Set("HOME", (root_ / "home").c_str());
    Set("XDG_DATA_HOME", (root_ / "data").c_str());
    Set("XDG_CONFIG_HOME", (root_ / "config").c_str());
    Set("XDG_CACHE_HOME", (root_ / "cache").c_str());
    Set("XDG_STATE_HOME", (root_ / "state").c_str());
    Set("VOCAPROOF_CLASS_REGISTRY", registry().c_str());
    // Named mutexes live in one namespace for the whole machine: each test
    // gets names of its own. The capture device comes from the test's own
    // ALSA configuration unless a test names one.
    Set("VOCAPROOF_LOCK_PREFIX", (root_.filename().string() + ".").c_str());
    Set("VOCAPROOF_CAPTURE_DEVICE", nullptr);
  }
  ~ScopedTestHome() {
    for (const auto& [name, value] : saved_) Set(name, value ? value->c_str() : nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScopedTestHome(const ScopedTestHome&) = delete;
  ScopedTestHome& operator=(const ScopedTestHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
  // The class registry file the component layer uses during the test.
  std::string registry() const { return Path("registry/classes.xml"); }

  // Sets name to value, or unsets it when value is null.
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }

 private:
  static constexpr const char* kVariables[] = {"VOCAPROOF_SYSTEM_DIR", "HOME",           "XDG_DATA_HOME",
                                               "XDG_CONFIG_HOME",      "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                               "VOCAPROOF_CLASS_REGISTRY", "VOCAPROOF_LOCK_PREFIX",
                                               "VOCAPROOF_CAPTURE_DEVICE"};

  static std::optional<std::string> Get(const char* name) {
    const char* value = ::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }

  std::filesystem::path root_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every path below folder, relative and sorted, folders marked with a "/".
inline std::vector<std::string> ListTree(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    std::string name = std::filesystem::relative(item.path(), folder).string();
    if (item.is_directory()) name += "/";
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vp::testing
