/*
 * SetUp builds the home and caches its root, which Path and Write resolve names against, while
 * Read and Exists take full paths such as the one Write returns.
 */
#pragma once
// Test fixture: a fresh private home per test (see ScopedTestHome) and small
// file utilities.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "vp/testing/scoped_test_home.h"

namespace vp::testing {

class TestFolder : public ::testing::Test {
 protected:
  // A derived fixture that overrides SetUp must call this one first, because Path and Write depend
  // on root_.
  void SetUp() override {
    home_ = std::make_unique<ScopedTestHome>();
    root_ = home_->root();
  }
  void TearDown() override { home_.reset(); }

  std::string Path(const std::string& name) const { return (root_ / name).string(); }

  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = Path(name);
    WriteText(path, content);
    return path;
  }

  static std::string Read(const std::string& path) { return ReadText(path); }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  std::unique_ptr<ScopedTestHome> home_;
  std::filesystem::path root_;
};

}  // namespace vp::testing
