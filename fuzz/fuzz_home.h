#pragma once
// A private folder for one fuzzing process, and a scratch folder per input.
//
// The first call of FuzzHome() creates a unique folder under the temporary
// directory ($TMPDIR, else /tmp) and points VOCAPROOF_SYSTEM_DIR, HOME, the XDG
// folders and VOCAPROOF_CLASS_REGISTRY into it, so that nothing the code under
// test derives from the environment lands in a real user's files. The folder
// is removed when the process ends normally; a crashing run leaves it behind
// for inspection.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

namespace vp::fuzz {

class FuzzHome {
 public:
  FuzzHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vp-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    root_ = pattern;
    Set("VOCAPROOF_SYSTEM_DIR", root_ / "system");
    Set("HOME", root_ / "home");
    Set("XDG_DATA_HOME", root_ / "data");
    Set("XDG_CONFIG_HOME", root_ / "config");
    Set("XDG_CACHE_HOME", root_ / "cache");
    Set("XDG_STATE_HOME", root_ / "state");
    Set("VOCAPROOF_CLASS_REGISTRY", root_ / "config" / "vocaproof" / "classes.xml");
  }
  ~FuzzHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FuzzHome(const FuzzHome&) = delete;
  FuzzHome& operator=(const FuzzHome&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  static void Set(const char* name, const std::filesystem::path& value) { ::setenv(name, value.c_str(), 1); }

  std::filesystem::path root_;
};

// The process's folder, made on first use. libFuzzer calls the target from one
// thread, and the folder must outlive every run, hence the function-local
// static.
inline const std::filesystem::path& Home() {
  static const FuzzHome home;
  return home.root();
}

// An empty folder for one input, removed with everything in it when the run
// ends, so that no run sees what an earlier one left.
class ScratchFolder {
 public:
  ScratchFolder() : path_(Home() / "run") {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes bytes to path as they are; aborts when that fails (the run would
// test nothing).
inline void WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::perror(path.c_str());
    std::abort();
  }
}

// The whole file, or an empty string when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reports a broken invariant and aborts, so that libFuzzer saves the input.
[[noreturn]] inline void Finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

}  // namespace vp::fuzz
