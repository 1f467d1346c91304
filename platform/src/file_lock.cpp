/*
 * Wraps flock around an owned descriptor: Take waits, TryTake gives up at once, and OpenAndTake
 * opens or creates the path before waiting.
 */
#include "vp/platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "vp/platform/file_io.h"

namespace vp {
namespace {

int Operation(FileLock::Kind kind) { return kind == FileLock::Kind::kExclusive ? LOCK_EX : LOCK_SH; }

}  // namespace

std::optional<FileLock> FileLock::Take(UniqueFd&& fd, Kind kind) {
  while (::flock(fd.get(), Operation(kind)) != 0) {
    // A signal can interrupt the wait without settling it, so only other errors end the loop.
    if (errno != EINTR) return std::nullopt;
  }
  return FileLock(std::move(fd));
}

std::optional<FileLock> FileLock::TryTake(UniqueFd&& fd, Kind kind) {
  while (::flock(fd.get(), Operation(kind) | LOCK_NB) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return FileLock(std::move(fd));
}

std::optional<FileLock> FileLock::OpenAndTake(const std::string& path, Kind kind, std::string* why) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kOwnerOnlyFileMode));
  // A shared lock needs no write access, so a file open only to readers still works.
  if (!fd.valid() && kind == Kind::kShared) fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) {
    if (why != nullptr) *why = ErrnoMessage("cannot open " + path);
    return std::nullopt;
  }
  std::optional<FileLock> lock = Take(std::move(fd), kind);
  // Take moves fd only on success, so errno is still the one flock set.
  if (!lock && why != nullptr) *why = ErrnoMessage("cannot lock " + path);
  return lock;
}

}  // namespace vp
