#pragma once
// The shared-memory object behind a named mutex, and the process-wide table
// of its mappings.
//
// Object layout (sizeof(MutexObject) bytes, created owner-only):
//
//   ready         uint32   kReadyWord once the mutex is initialised; stored
//                          last, with release ordering, read with acquire
//   object_bytes  uint32   sizeof(MutexObject) of the creator
//   creator_pid   int64    process of the owner that created or took over the
//                          object (for messages only)
//   mutex         pthread_mutex_t, process-shared, robust, recursive

#include <pthread.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "vp/platform/file_io.h"

namespace vp::locks {

struct MutexObject {
  std::uint32_t ready;
  std::uint32_t object_bytes;
  std::int64_t creator_pid;
  pthread_mutex_t mutex;
};

// "VPL1": layout version 1, fully initialised.
inline constexpr std::uint32_t kReadyWord = 0x56504C31;

// One mapped mutex object. It does not unmap on destruction: see
// MapExistingObject.
class SharedMutex {
 public:
  explicit SharedMutex(MutexObject* object) : object_(object) {}
  pthread_mutex_t* native() const { return &object_->mutex; }

 private:
  MutexObject* object_;
};

// shm_open(shm_name, flags) that never blocks (a FIFO planted under the name
// would block an open for reading until a writer comes) and never follows a
// symbolic link. Callers then check what they opened (IsTrustworthy).
UniqueFd OpenObject(const std::string& shm_name, int flags, mode_t mode = 0);

// True when an object with these attributes may be mapped: a regular object
// of this user, writable by nobody else, large enough for a MutexObject.
bool IsTrustworthy(const struct stat& st);

// The process's one mapping of the object behind fd (st is its fstat), made
// on first use; empty when the object is not fully initialised. The caller
// has checked IsTrustworthy(st).
//
// Mappings stay for the rest of the process. glibc links every robust mutex a
// thread holds into that thread's robust list, by address, and later lock and
// unlock calls write through those links: unmapping a held mutex would leave
// a dangling link. Keeping one mapping per object (keyed by device and inode)
// also makes a second handle of the same mutex reach the same address. The
// cost is one page per distinct object the process ever opens.
std::shared_ptr<SharedMutex> MapExistingObject(int fd, const struct stat& st);

// Sizes the new, empty object behind fd, initialises its mutex, marks it
// ready and maps it for the rest of the process (as above). Empty on a
// system error (errno tells).
std::shared_ptr<SharedMutex> InitialiseNewObject(int fd);

}  // namespace vp::locks
