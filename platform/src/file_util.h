#pragma once
// File helpers of the platform layer: owned descriptors, folder creation and
// atomic replacement of a file.

#include <string>
#include <string_view>

namespace vp::file_util {

// A file descriptor closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now; false when close reports an error (a lost write).
  bool Close();

 private:
  int fd_ = -1;
};

// The folder part of path ("." when it has none).
std::string ParentFolder(const std::string& path);

// Creates folder and missing parents with mode 0700. True when it exists as a folder afterwards.
bool MakeFolders(const std::string& folder, std::string* why);

// Replaces the file at path with content: a unique temporary file in the same
// folder (mode 0600) is written, flushed and renamed over path. On failure the
// file at path is unchanged and the temporary file is removed.
bool ReplaceFile(const std::string& path, std::string_view content, std::string* why);

// The whole file; false (errno kept) when it cannot be read.
bool ReadFile(const std::string& path, std::string& content);

// "what: <strerror of errno>".
std::string ErrnoMessage(std::string_view what);

}  // namespace vp::file_util
