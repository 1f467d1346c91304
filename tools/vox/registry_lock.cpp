/*
 * Takes the platform's file lock and wraps it, handing its failure text on through why.
 */
#include "registry_lock.h"

namespace vox {

std::optional<RegistryLock> RegistryLock::Acquire(const std::string& lock_file, Kind kind, std::string* why) {
  std::optional<vp::FileLock> lock = vp::FileLock::OpenAndTake(lock_file, kind, why);
  if (!lock) return std::nullopt;
  return RegistryLock(std::move(*lock));
}

}  // namespace vox
