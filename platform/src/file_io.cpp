#include "vp/platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <utility>
#include <vector>

namespace vp {
namespace {

constexpr const char* kTempSuffix = ".XXXXXX";
constexpr mode_t kPermissionBits = 07777;
constexpr std::size_t kReadChunkBytes = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// A file descriptor until it is handed over to a FILE*.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Removes the temporary file unless it has been renamed into place.
class TempFileGuard {
 public:
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    if (armed_) ::unlink(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

  const std::string& path() const { return path_; }
  void Dismiss() { armed_ = false; }

 private:
  std::string path_;
  bool armed_ = true;
};

// "<folder>.<name>.XXXXXX", or "<folder>.XXXXXX" when the name is too long to
// carry a suffix.
std::string TempTemplate(const std::string& folder, const std::string& name) {
  std::string temp_name = "." + name + kTempSuffix;
  if (temp_name.size() > NAME_MAX) temp_name = std::string(".") + kTempSuffix;
  return folder + temp_name;
}

}  // namespace

std::optional<std::string> ReadRegularFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

  std::string contents;
  std::vector<char> chunk(kReadChunkBytes);
  for (;;) {
    const ssize_t count = ::read(fd.get(), chunk.data(), chunk.size());
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    contents.append(chunk.data(), static_cast<std::size_t>(count));
  }
  return contents;
}

bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write_contents) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;

  const std::string temp_template = TempTemplate(folder, name);
  std::vector<char> temp_path(temp_template.begin(), temp_template.end());
  temp_path.push_back('\0');
  UniqueFd fd(::mkostemp(temp_path.data(), O_CLOEXEC));
  if (fd.get() < 0) return false;
  TempFileGuard guard(temp_path.data());

  struct stat old_file {};
  if (::stat(path.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode)) {
    if (::fchmod(fd.get(), old_file.st_mode & kPermissionBits) != 0) return false;
  }

  UniqueFile file(::fdopen(fd.get(), "wb"));
  if (!file) return false;
  fd.release();

  if (!write_contents(file.get())) return false;
  if (std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) return false;
  if (::fsync(::fileno(file.get())) != 0) return false;
  if (std::fclose(file.release()) != 0) return false;

  if (std::rename(guard.path().c_str(), path.c_str()) != 0) return false;
  guard.Dismiss();
  return true;
}

bool CopyFileReplacing(const std::string& from, const std::string& to) {
  UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (source.get() < 0) return false;
  struct stat source_info {};
  if (::fstat(source.get(), &source_info) != 0 || !S_ISREG(source_info.st_mode)) return false;

  struct stat target_info {};
  if (::stat(to.c_str(), &target_info) == 0 && target_info.st_dev == source_info.st_dev &&
      target_info.st_ino == source_info.st_ino) {
    return true;
  }

  return WriteFileAtomically(to, [&](std::FILE* out) {
    std::vector<char> chunk(kReadChunkBytes);
    for (;;) {
      const ssize_t count = ::read(source.get(), chunk.data(), chunk.size());
      if (count == 0) return true;
      if (count < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (std::fwrite(chunk.data(), 1, static_cast<std::size_t>(count), out) != static_cast<std::size_t>(count)) {
        return false;
      }
    }
  });
}

}  // namespace vp
