// Opening and waiting on an existing named mutex.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "shared_mutex.h"
#include "vp/locks/named_mutex.h"
#include "vp/locks/unique_fd.h"

namespace vp::locks {
namespace {

// CLOCK_MONOTONIC now + timeout (timeout > 0).
struct timespec MonotonicDeadline(std::chrono::milliseconds timeout) {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout - seconds);
  struct timespec deadline {};
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(seconds.count());
  deadline.tv_nsec = now.tv_nsec + static_cast<long>(rest.count());
  if (deadline.tv_nsec >= 1'000'000'000L) {
    deadline.tv_nsec -= 1'000'000'000L;
    ++deadline.tv_sec;
  }
  return deadline;
}

}  // namespace

std::string SharedMemoryName(std::string_view name) {
  const char* prefix = std::getenv("VOCAPROOF_LOCK_PREFIX");
  std::string result = "/";
  if (prefix != nullptr) result += prefix;
  result += name;
  return result;
}

NamedMutexHandle NamedMutexHandle::Open(std::string_view name) {
  NamedMutexHandle handle;
  // Without O_CREAT: a missing object stays missing.
  const UniqueFd fd(::shm_open(SharedMemoryName(name).c_str(), O_RDWR, 0));
  if (!fd) return handle;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !IsTrustworthy(st)) return handle;
  handle.mutex_ = MapExistingObject(fd.get(), st);
  return handle;
}

std::uint32_t NamedMutexHandle::Wait(std::chrono::milliseconds timeout) const {
  if (!mutex_) return kWaitFailed;
  pthread_mutex_t* mutex = mutex_->native();
  int error = 0;
  if (timeout <= std::chrono::milliseconds::zero()) {
    error = ::pthread_mutex_trylock(mutex);
  } else {
    // Sleeps in the kernel (futex) until the owner unlocks or dies.
    const struct timespec deadline = MonotonicDeadline(timeout);
    error = ::pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
  }
  switch (error) {
    case 0:
      return kWaitObject0;
    case EOWNERDEAD:
      // Owned now; marking it consistent keeps it usable after this owner's release.
      ::pthread_mutex_consistent(mutex);
      return kWaitAbandoned;
    case EBUSY:
    case ETIMEDOUT:
      return kWaitTimeout;
    default:
      return kWaitFailed;
  }
}

bool NamedMutexHandle::Release() const {
  return mutex_ != nullptr && ::pthread_mutex_unlock(mutex_->native()) == 0;
}

}  // namespace vp::locks
