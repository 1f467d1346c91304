// Creating, taking over and removing a named mutex (the lock program's side).
//
// The owner keeps an exclusive flock on its object for as long as it lives.
// The kernel drops that lock when the owner's process ends in any way, so an
// object nobody holds a flock on is the leftover of an owner that ended,
// however its process number has been reused since.
//
// Clients map an object once and keep waiting on it. Replacing an object
// under them would give later clients a second mutex of the same name, so a
// sound leftover is taken over as it is, and an owner unlinks its name only
// while nobody holds the mutex.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "shared_mutex.h"
#include "vp/locks/named_mutex.h"
#include "vp/platform/file_io.h"
#include "vp/platform/file_lock.h"

namespace vp::locks {
namespace {

// True when shm_name currently names the object open as fd.
bool NameRefersTo(const std::string& shm_name, int fd) {
  const UniqueFd named = OpenObject(shm_name, O_RDONLY);
  struct stat named_st {};
  struct stat fd_st {};
  return named.valid() && ::fstat(named.get(), &named_st) == 0 && ::fstat(fd, &fd_st) == 0 &&
         named_st.st_dev == fd_st.st_dev && named_st.st_ino == fd_st.st_ino;
}

// The owner's process number as written in the object, read with pread so
// that a short object cannot fault.
std::string CreatorOf(int fd) {
  std::int64_t pid = 0;
  const ssize_t got = ::pread(fd, &pid, sizeof pid, offsetof(MutexObject, creator_pid));
  return got == static_cast<ssize_t>(sizeof pid) && pid > 0 ? "process " + std::to_string(pid)
                                                            : "another process";
}

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Attempts before giving up on a name that keeps appearing and disappearing.
constexpr int kCreateAttempts = 5;

}  // namespace

std::optional<NamedMutexOwner> NamedMutexOwner::Create(std::string_view name, std::string* why) {
  std::string ignored;
  std::string& reason = why != nullptr ? *why : ignored;
  const std::string shm_name = SharedMemoryName(name);

  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    UniqueFd fd = OpenObject(shm_name, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd.valid()) {
      // A rival that found the object empty may be judging it a leftover: it
      // holds the flock while it does, and unlinks it.
      std::optional<FileLock> lock = FileLock::TryTake(std::move(fd), FileLock::Kind::kExclusive);
      if (!lock) continue;
      // Owner-only whatever the umask took away.
      if (::fchmod(lock->fd(), S_IRUSR | S_IWUSR) != 0) {
        reason = SystemError("fchmod");
        ::shm_unlink(shm_name.c_str());
        return std::nullopt;
      }
      std::shared_ptr<SharedMutex> mutex = InitialiseNewObject(lock->fd());
      if (!mutex) {
        reason = SystemError("initialising the mutex");
        ::shm_unlink(shm_name.c_str());
        return std::nullopt;
      }
      if (!NameRefersTo(shm_name, lock->fd())) {
        reason = "another process replaced it while it was being created";
        return std::nullopt;
      }
      NamedMutexOwner owner;
      owner.shm_name_ = shm_name;
      owner.mutex_ = std::move(mutex);
      owner.lock_ = std::move(*lock);
      return owner;
    }
    if (errno != EEXIST) {
      reason = SystemError("shm_open");
      return std::nullopt;
    }

    // The name exists: what is it, and is its owner still running?
    UniqueFd existing = OpenObject(shm_name, O_RDWR);
    if (!existing.valid()) {
      if (errno == ENOENT) continue;  // removed meanwhile
      reason = errno == ELOOP ? std::string("it is a symbolic link; remove it")
                              : SystemError("it exists and cannot be opened");
      return std::nullopt;
    }
    struct stat st {};
    if (::fstat(existing.get(), &st) != 0) {
      reason = SystemError("fstat");
      return std::nullopt;
    }
    if (st.st_uid != ::geteuid()) {
      reason = "it belongs to another user (uid " + std::to_string(st.st_uid) +
               "); set VOCAPROOF_LOCK_PREFIX to a prefix of your own for the lock program and its clients";
      return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
      reason = "it is not a shared-memory object of the lock program (not a regular file); remove it";
      return std::nullopt;
    }
    std::optional<FileLock> lock = FileLock::TryTake(std::move(existing), FileLock::Kind::kExclusive);
    if (!lock) {
      reason = errno == EWOULDBLOCK ? "it is kept by running " + CreatorOf(existing.get())
                                    : SystemError("flock");
      return std::nullopt;
    }
    // A leftover of an owner that ended. Sound and ours: clients may hold or
    // wait on it, so it is taken over as it is.
    if (IsTrustworthy(st)) {
      if (std::shared_ptr<SharedMutex> mutex = MapExistingObject(lock->fd(), st);
          mutex && NameRefersTo(shm_name, lock->fd())) {
        // Messages about a running owner name this process from now on.
        const std::int64_t pid = ::getpid();
        (void)!::pwrite(lock->fd(), &pid, sizeof pid, offsetof(MutexObject, creator_pid));
        NamedMutexOwner owner;
        owner.shm_name_ = shm_name;
        owner.mutex_ = std::move(mutex);
        owner.lock_ = std::move(*lock);
        owner.reused_ = true;
        return owner;
      }
    }
    // Not a usable mutex, so nobody can hold it: replace it, unless the name
    // moved on to another object meanwhile.
    if (NameRefersTo(shm_name, lock->fd()) && ::shm_unlink(shm_name.c_str()) != 0 && errno != ENOENT) {
      reason = SystemError("removing the leftover");
      return std::nullopt;
    }
  }
  reason = "the name kept changing while it was being created";
  return std::nullopt;
}

NamedMutexOwner::NamedMutexOwner(NamedMutexOwner&&) noexcept = default;
NamedMutexOwner& NamedMutexOwner::operator=(NamedMutexOwner&& other) noexcept {
  if (this != &other) {
    Remove();
    shm_name_ = std::move(other.shm_name_);
    mutex_ = std::move(other.mutex_);
    lock_ = std::move(other.lock_);
    reused_ = other.reused_;
  }
  return *this;
}

NamedMutexOwner::~NamedMutexOwner() { Remove(); }

void NamedMutexOwner::Remove() {
  if (!lock_.held()) return;
  // The flock is released only after the unlink, so no rival takes the
  // object for a leftover meanwhile. A name that now refers to another
  // object belongs to someone else and stays. A mutex some process holds
  // stays too, for the next owner to take over; holding it meanwhile keeps
  // everyone else out while the name goes.
  if (NameRefersTo(shm_name_, lock_.fd())) {
    pthread_mutex_t* mutex = mutex_->native();
    int locked = ::pthread_mutex_trylock(mutex);
    if (locked == EOWNERDEAD) {
      ::pthread_mutex_consistent(mutex);
      locked = 0;
    }
    if (locked == 0) {
      ::shm_unlink(shm_name_.c_str());
      ::pthread_mutex_unlock(mutex);
    }
  }
  lock_.Release();
}

}  // namespace vp::locks
