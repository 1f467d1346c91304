/*
 * Gives a test a private root folder that SetUp creates and TearDown deletes with its content. A
 * derived fixture that overrides SetUp must call this one before it uses Path or Write, since
 * root_ is empty until then.
 */
#pragma once
// Test helper: a fresh temporary folder per test, with VOCAPROOF_SYSTEM_DIR,
// HOME and the XDG folders pointed into it, and small file utilities.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vp::testing {

class TestFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vp_model_XXXXXX").string();
    // mkdtemp puts the real name into pattern in place, so root_ is set only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("VOCAPROOF_SYSTEM_DIR", root_.c_str(), 1);
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    // With an error code, a failed removal does not throw out of TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }

  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
  }

  // A missing file reads as an empty string; Exists tells the two apart.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  std::filesystem::path root_;
};

}  // namespace vp::testing
