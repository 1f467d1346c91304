#pragma once
// The lock every vox process holds while it reads or changes the user
// registry: a flock on <working folder>/users.xml.lock. Not on users.xml
// itself, which the engine replaces by a rename (a lock on the old file would
// not exclude a process that opened the new one).
//
// Commands that change users take it exclusively, commands that only read
// take it shared: enrolments never interleave and no enrolment is lost.

#include <optional>
#include <string>

#include "vp/platform/file_io.h"

namespace vox {

class RegistryLock {
 public:
  enum class Kind { kShared, kExclusive };

  // Blocks until the lock is held. Empty (why says what failed) when the lock
  // file cannot be opened or created.
  static std::optional<RegistryLock> Acquire(const std::string& lock_file, Kind kind, std::string* why);

  RegistryLock(RegistryLock&&) noexcept = default;
  RegistryLock& operator=(RegistryLock&&) noexcept = default;
  ~RegistryLock() = default;  // closing the descriptor releases the lock

 private:
  explicit RegistryLock(vp::UniqueFd fd) : fd_(std::move(fd)) {}
  vp::UniqueFd fd_;
};

}  // namespace vox
