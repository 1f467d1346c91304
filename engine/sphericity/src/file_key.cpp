/*
 * Opens regular files and derives their identity from fstat on the open descriptor, so the key
 * belongs to the file being read even if another is renamed over its path meanwhile.
 */
#include "file_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vp/platform/file_io.h"

namespace vp::sphericity {
namespace {

FileKey KeyOfStat(const struct stat& info) {
  return FileKey{static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                 static_cast<std::int64_t>(info.st_mtim.tv_nsec), static_cast<std::uint64_t>(info.st_ino),
                 static_cast<std::uint64_t>(info.st_dev)};
}

}  // namespace

std::optional<OpenedFile> OpenForReading(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::nullopt;
  if (!S_ISREG(info.st_mode)) {
    // fstat has succeeded here and set no error, so errno is filled in by hand for the caller's
    // message.
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return std::nullopt;
  }
  FilePtr file(::fdopen(fd.get(), "rb"));
  if (!file) return std::nullopt;
  // Only after fdopen succeeds: until then fd must still close the descriptor, and afterwards two
  // owners would close it twice.
  fd.release();  // the stream owns it now
  return OpenedFile{std::move(file), KeyOfStat(info)};
}

std::optional<FileKey> KeyOf(std::FILE* file) {
  struct stat info {};
  if (::fstat(::fileno(file), &info) != 0) return std::nullopt;
  return KeyOfStat(info);
}

}  // namespace vp::sphericity
