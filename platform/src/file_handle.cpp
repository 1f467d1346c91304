/*
 * Closes owned file descriptors and stdio streams exactly once, and lets callers learn whether
 * writing and closing worked.
 */
#include "vp/platform/file_handle.h"

#include <unistd.h>

#include <cerrno>

namespace vp {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  const int saved = errno;  // a failure being reported keeps its reason
  Close();
  errno = saved;
}

bool UniqueFd::Close() {
  if (fd_ < 0) return true;
  // release() empties fd_ first, so a failed close is not repeated on a number that may by then
  // belong to another file.
  return ::close(release()) == 0;
}

FilePtr OpenFile(const std::string& path, const char* mode) { return FilePtr(std::fopen(path.c_str(), mode)); }

bool WriteText(std::FILE* file, std::string_view text) {
  if (text.empty()) return true;
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

bool CloseFile(FilePtr& file) {
  if (!file) return true;
  std::FILE* raw = file.release();
  // Has to be asked before fclose, which frees the stream.
  const bool had_error = std::ferror(raw) != 0;
  return std::fclose(raw) == 0 && !had_error;
}

}  // namespace vp
