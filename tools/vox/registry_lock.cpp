#include "registry_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace vox {

std::optional<RegistryLock> RegistryLock::Acquire(const std::string& lock_file, Kind kind, std::string* why) {
  vp::UniqueFd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, vp::kOwnerOnlyFileMode));
  // A reader may lock a folder it cannot write, once a writer made the file.
  if (!fd.valid() && kind == Kind::kShared) fd = vp::UniqueFd(::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) {
    if (why != nullptr) *why = vp::ErrnoMessage("cannot open " + lock_file);
    return std::nullopt;
  }
  const int operation = kind == Kind::kExclusive ? LOCK_EX : LOCK_SH;
  while (::flock(fd.get(), operation) != 0) {
    if (errno == EINTR) continue;
    if (why != nullptr) *why = vp::ErrnoMessage("cannot lock " + lock_file);
    return std::nullopt;
  }
  return RegistryLock(std::move(fd));
}

}  // namespace vox
