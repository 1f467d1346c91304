/*
 * Provides owned descriptors, recursive folder creation, whole-file reads and replacement of a
 * file by rename. ReplaceFile ties the pieces together: UniqueFd owns the temporary's descriptor
 * and TempFile its name, while the content goes through write, fsync, close and rename in that
 * order. Failures leave their reason in errno, and where a why pointer is given, also as text made
 * from it.
 */
#include "file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vp::file_util {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() { Close(); }

bool UniqueFd::Close() {
  if (fd_ < 0) return true;
  // release clears fd_ first, so the destructor does not close the number again after a failed
  // close.
  const int result = ::close(release());
  return result == 0;
}

std::string ErrnoMessage(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MakeFolders(const std::string& folder, std::string* why) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    if (why != nullptr) *why = ErrnoMessage(folder);
    return false;
  }
  // Climbs until a folder exists; "/" and "." are their own parents and end the recursion.
  if (const auto parent = ParentFolder(folder); parent != folder && !MakeFolders(parent, why)) return false;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why != nullptr) *why = ErrnoMessage("cannot create folder " + folder);
    return false;
  }
  return true;
}

namespace {

// Removes the temporary file unless the rename happened.
class TempFile {
 public:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!committed_) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void Commit() { committed_ = true; }

 private:
  std::string path_;
  bool committed_ = false;
};

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool ReplaceFile(const std::string& path, std::string_view content, std::string* why) {
  const std::string folder = ParentFolder(path);
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = folder + "/." + name + ".XXXXXX";
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.valid()) {
    if (why != nullptr) *why = ErrnoMessage("cannot create a temporary file in " + folder);
    return false;
  }
  // Created only once mkostemp has succeeded and filled in the name, so the destructor removes
  // nothing but this call's own file.
  TempFile temp(pattern);
  // Without the fsync, a crash after the rename could leave path naming an incomplete file.
  if (!WriteAll(fd.get(), content) || ::fsync(fd.get()) != 0) {
    // The message is built before the destructors run, since their unlink and close may change
    // errno.
    if (why != nullptr) *why = ErrnoMessage("cannot write " + temp.path());
    return false;
  }
  // Some file systems report a failed write only at close, so its result decides whether the
  // rename happens.
  if (!fd.Close()) {
    if (why != nullptr) *why = ErrnoMessage("cannot write " + temp.path());
    return false;
  }
  if (::rename(temp.path().c_str(), path.c_str()) != 0) {
    if (why != nullptr) *why = ErrnoMessage("cannot replace " + path);
    return false;
  }
  temp.Commit();
  // Make the rename itself durable; a failure here loses nothing already visible.
  if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.valid()) ::fsync(dir.get());
  return true;
}

bool ReadFile(const std::string& path, std::string& content) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return false;
  // open accepts a folder for reading, so it is turned away here.
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return false;
  }
  std::string data;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  // content changes only after the whole file has been read.
  content = std::move(data);
  return true;
}

}  // namespace vp::file_util
