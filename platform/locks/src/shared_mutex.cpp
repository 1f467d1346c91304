/*
 * Turns a descriptor of a shared-memory object into a mutex that stays mapped for the rest of the
 * process. An object from OpenObject that passes IsTrustworthy goes to MapExistingObject; a new,
 * empty one goes to InitialiseNewObject. Both hold the object in a self-unmapping Mapping while
 * they can still fail, then hand it to the one MappingTable, whose Adopt makes it permanent.
 */
#include "shared_mutex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

namespace vp::locks {
namespace {

struct Unmapper {
  void operator()(MutexObject* object) const { ::munmap(object, sizeof(MutexObject)); }
};
using Mapping = std::unique_ptr<MutexObject, Unmapper>;

Mapping MapObject(int fd) {
  void* address = ::mmap(nullptr, sizeof(MutexObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return Mapping(address == MAP_FAILED ? nullptr : static_cast<MutexObject*>(address));
}

// The mappings of this process by (device, inode). Function-local so that it
// exists before the first use; the mappings themselves are never unmapped.
class MappingTable {
 public:
  static MappingTable& Get() {
    static MappingTable table;
    return table;
  }

  // Find and Adopt do not lock. MapExistingObject holds this across both, so two threads opening
  // one object cannot each map it.
  std::mutex& lock() { return lock_; }

  std::shared_ptr<SharedMutex> Find(const struct stat& st) const {
    const auto found = mapped_.find(Key(st));
    return found == mapped_.end() ? nullptr : found->second;
  }

  // Takes the mapping over for the rest of the process.
  std::shared_ptr<SharedMutex> Adopt(const struct stat& st, Mapping mapping) {
    auto mutex = std::make_shared<SharedMutex>(mapping.release());
    // A live mapping keeps the inode in use even after its name is unlinked, so a key here cannot
    // come to mean another object.
    mapped_[Key(st)] = mutex;
    return mutex;
  }

 private:
  using ObjectKey = std::pair<dev_t, ino_t>;
  static ObjectKey Key(const struct stat& st) { return {st.st_dev, st.st_ino}; }

  std::mutex lock_;
  std::map<ObjectKey, std::shared_ptr<SharedMutex>> mapped_;
};

}  // namespace

UniqueFd OpenObject(const std::string& shm_name, int flags, mode_t mode) {
  return UniqueFd(::shm_open(shm_name.c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, mode));
}

bool IsTrustworthy(const struct stat& st) {
  // Touching a mapped page beyond the end of the object raises SIGBUS, hence the size condition.
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
         st.st_size >= static_cast<off_t>(sizeof(MutexObject));
}

std::shared_ptr<SharedMutex> MapExistingObject(int fd, const struct stat& st) {
  MappingTable& table = MappingTable::Get();
  std::lock_guard guard(table.lock());
  if (auto mapped = table.Find(st)) return mapped;

  Mapping mapping = MapObject(fd);
  if (!mapping) return nullptr;
  const std::uint32_t ready = std::atomic_ref(mapping->ready).load(std::memory_order_acquire);
  // Until the creator's last store, ready is still zero and the object is refused; returning here
  // unmaps it again.
  if (ready != kReadyWord || mapping->object_bytes != sizeof(MutexObject)) return nullptr;
  return table.Adopt(st, std::move(mapping));
}

std::shared_ptr<SharedMutex> InitialiseNewObject(int fd) {
  // Growing the object fills it with zeros, so ready reads 0 during the set-up below.
  if (::ftruncate(fd, sizeof(MutexObject)) != 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return nullptr;
  Mapping mapping = MapObject(fd);
  if (!mapping) return nullptr;

  pthread_mutexattr_t attributes;
  ::pthread_mutexattr_init(&attributes);
  ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  const int error = ::pthread_mutex_init(&mapping->mutex, &attributes);
  ::pthread_mutexattr_destroy(&attributes);
  // pthread functions return their error instead of setting errno, which the caller reads.
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  mapping->object_bytes = sizeof(MutexObject);
  mapping->creator_pid = ::getpid();
  std::atomic_ref(mapping->ready).store(kReadyWord, std::memory_order_release);

  MappingTable& table = MappingTable::Get();
  std::lock_guard guard(table.lock());
  return table.Adopt(st, std::move(mapping));
}

}  // namespace vp::locks
