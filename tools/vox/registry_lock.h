#pragma once
// The lock vox holds on a lock file beside what it guards (a flock on
// "<file>.lock", not on the file itself, which is replaced by a rename: a lock
// on the old file would not exclude a process that opened the new one).
//
// Writers take it exclusively, readers shared. The lock itself is the
// platform's FileLock; this names it for vox's commands.

#include <optional>
#include <string>

#include "vp/platform/file_lock.h"

namespace vox {

class RegistryLock {
 public:
  using Kind = vp::FileLock::Kind;

  // Blocks until the lock is held. Empty (why says what failed) when the lock
  // file cannot be opened or created, or cannot be locked.
  static std::optional<RegistryLock> Acquire(const std::string& lock_file, Kind kind, std::string* why);

 private:
  explicit RegistryLock(vp::FileLock lock) : lock_(std::move(lock)) {}
  vp::FileLock lock_;  // released when this object goes
};

}  // namespace vox
