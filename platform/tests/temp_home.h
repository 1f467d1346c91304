/*
 * Building the object makes a unique directory and points the process environment at paths below
 * it; destroying it deletes the whole tree. Because setenv changes the whole process, create the
 * object before the code under test looks up any of these variables.
 */
#pragma once
// A fresh temporary folder per test, with HOME, XDG_*, VOCAPROOF_SYSTEM_DIR
// and VOCAPROOF_CLASS_REGISTRY pointing into it. Removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vp::testing {

class TempHome {
 public:
  TempHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vp_test_XXXXXX";
    // mkdtemp replaces the trailing X characters in place, so pattern must be a writable string
    // and afterwards holds the real directory name. On failure root_ stays empty.
    root_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);
    ::setenv("VOCAPROOF_SYSTEM_DIR", (root_ + "/system").c_str(), 1);
    ::setenv("VOCAPROOF_CLASS_REGISTRY", registry().c_str(), 1);
  }
  // A copy would share root_, and whichever object died first would delete the directory under the
  // other.
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  const std::string& root() const { return root_; }
  std::string registry() const { return root_ + "/registry/classes.xml"; }

 private:
  std::string root_;
};

}  // namespace vp::testing
