#pragma once
// The kit's owners of open files: UniqueFd for a file descriptor, FilePtr for
// a C stdio stream. Nothing else closes a descriptor or a stream it owns.

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace vp {

// A file descriptor closed on destruction (errno is kept across that close).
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

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Closed on destruction; errors of that close are ignored, so a stream that
// was written must be finished with CloseFile.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// fopen; an empty pointer when the file cannot be opened. Mode as for fopen;
// text files are opened in binary mode so that "\n" is written as is.
FilePtr OpenFile(const std::string& path, const char* mode);

// Writes all of text. False on a write error.
bool WriteText(std::FILE* file, std::string_view text);

// Closes the stream and reports whether everything written reached the file.
// The pointer is empty afterwards. An empty pointer gives true.
bool CloseFile(FilePtr& file);

}  // namespace vp
