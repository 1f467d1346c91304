// Opening and waiting on an existing named mutex.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shared_mutex.h"
#include "vp/locks/named_mutex.h"
#include "vp/platform/file_io.h"

namespace vp::locks {
namespace {

// CLOCK_MONOTONIC now + timeout (timeout > 0).
struct timespec MonotonicDeadline(std::chrono::milliseconds timeout) {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  // What whole seconds leave over is under 1,000 ms, so as nanoseconds it stays below one billion.
  const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout - seconds);
  struct timespec deadline {};
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(seconds.count());
  deadline.tv_nsec = now.tv_nsec + static_cast<long>(rest.count());
  // Both addends are below one billion, so one carry is enough. From 5 s 800,000,000 ns with a
  // timeout of 1300 ms, the sum is 6 s 1,100,000,000 ns, which becomes 7 s 100,000,000 ns. Without
  // the carry, the timed lock would reject the deadline as invalid.
  if (deadline.tv_nsec >= 1'000'000'000L) {
    deadline.tv_nsec -= 1'000'000'000L;
    ++deadline.tv_sec;
  }
  return deadline;
}

// What kind of file st describes, for messages about an object that is not
// a regular file.
const char* KindOfFile(const struct stat& st) {
  if (S_ISFIFO(st.st_mode)) return "a named pipe";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  return "not a regular file";
}

const char* EnvironmentPrefix() {
  const char* prefix = std::getenv("VOCAPROOF_LOCK_PREFIX");
  // An empty value counts as unset. The pointer belongs to the environment, so LockPrefix copies
  // the text at once.
  return prefix != nullptr && *prefix != '\0' ? prefix : nullptr;
}

}  // namespace

std::string DefaultLockPrefix() { return "vocaproof-" + std::to_string(::geteuid()) + "."; }

bool LockPrefixFromEnvironment() { return EnvironmentPrefix() != nullptr; }

std::string LockPrefix() {
  const char* prefix = EnvironmentPrefix();
  return prefix != nullptr ? std::string(prefix) : DefaultLockPrefix();
}

// The environment is read again on each call, so changing the prefix while the process runs makes
// later calls name a different object.
std::string SharedMemoryName(std::string_view name) { return "/" + LockPrefix() + std::string(name); }

std::string SharedMemoryPath(std::string_view name) { return "/dev/shm" + SharedMemoryName(name); }

ObjectReport InspectNamedMutex(std::string_view name) {
  using State = ObjectReport::State;
  const std::string path = SharedMemoryPath(name);
  // lstat: looking at the object must not open a planted FIFO or follow a link.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {State::kMissing, "no mutex " + path};
    return {State::kBroken, path + ": " + std::strerror(errno)};
  }
  // Ownership is tested before kind and permissions, so another user's named pipe is reported as
  // kOtherUsers, not as something this user could remove.
  if (st.st_uid != ::geteuid()) {
    return {State::kOtherUsers, path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")"};
  }
  if (!S_ISREG(st.st_mode)) return {State::kBroken, path + " is " + KindOfFile(st) + ", not a mutex"};
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return {State::kBroken, path + " is writable by other users"};
  // Opening comes last, once the name is known to have held a regular file of this user.
  if (!NamedMutexHandle::Open(name)) return {State::kBroken, path + " is not an initialised mutex"};
  return {State::kUsable, path};
}

NamedMutexHandle NamedMutexHandle::Open(std::string_view name) {
  NamedMutexHandle handle;
  // Without O_CREAT: a missing object stays missing.
  const UniqueFd fd = OpenObject(SharedMemoryName(name), O_RDWR);
  if (!fd.valid()) return handle;
  struct stat st {};
  // Each failure gives the same null handle; InspectNamedMutex is what tells the causes apart.
  if (::fstat(fd.get(), &st) != 0 || !IsTrustworthy(st)) return handle;
  // A mapping does not depend on its descriptor, so fd can go at the end of this function.
  handle.mutex_ = MapExistingObject(fd.get(), st);
  return handle;
}

std::uint32_t NamedMutexHandle::Wait(std::chrono::milliseconds timeout) const {
  if (!mutex_) return kWaitFailed;
  pthread_mutex_t* mutex = mutex_->native();
  int error = 0;
  // A zero or negative timeout makes one attempt without sleeping; a busy mutex then shows as
  // EBUSY instead of ETIMEDOUT.
  if (timeout <= std::chrono::milliseconds::zero()) {
    error = ::pthread_mutex_trylock(mutex);
  } else {
    // Sleeps in the kernel (futex) until the owner unlocks or dies.
    const struct timespec deadline = MonotonicDeadline(timeout);
    // The clock must be the one MonotonicDeadline read. Being monotonic, it keeps changes to the
    // system time from stretching or cutting the wait.
    error = ::pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
  }
  switch (error) {
    case 0:
      return kWaitObject0;
    // The lock was acquired, so the caller must still call Release. Unlocking without the
    // consistent mark would make the mutex unrecoverable, and later waits would end in
    // kWaitFailed.
    case EOWNERDEAD:
      // Owned now; marking it consistent keeps it usable after this owner's release.
      ::pthread_mutex_consistent(mutex);
      return kWaitAbandoned;
    case EBUSY:
    case ETIMEDOUT:
      return kWaitTimeout;
    // Covers, for example, a mutex that is no longer recoverable or a recursion count at its
    // limit; the caller owns no new acquisition.
    default:
      return kWaitFailed;
  }
}

bool NamedMutexHandle::Release() const {
  // pthread_mutex_unlock itself checks the owner for a robust or recursive mutex and returns EPERM
  // to other threads, which becomes false here.
  return mutex_ != nullptr && ::pthread_mutex_unlock(mutex_->native()) == 0;
}

}  // namespace vp::locks
