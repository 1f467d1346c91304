#pragma once
// Named mutexes shared between processes of one user: robust, recursive,
// process-shared pthread mutexes, one per POSIX shared-memory object named
// after the mutex ("srecordmutex" lives in "/srecordmutex").
//
// Clients only open them (NamedMutexHandle::Open never creates): they take
// effect while the kit's lock program (NamedMutexOwner) keeps them in
// existence. Waits answer with the codes callers of a named mutex know:
//
//   vp::locks::NamedMutexHandle lock = vp::locks::NamedMutexHandle::Open("cTrainingMutex");
//   std::uint32_t r = lock.Wait(std::chrono::milliseconds(10));
//   // kWaitObject0: owned; kWaitAbandoned: owned, the previous owner died holding it;
//   // kWaitTimeout: someone else holds it; kWaitFailed: null handle or a failed wait.
//   ...
//   lock.Release();
//
// Ownership belongs to the calling thread and is recursive: a thread that
// holds the mutex acquires it again at once and releases it once per
// acquisition, through any handle of the same mutex.
//
// Shared-memory names are machine-wide, so every name carries a prefix:
// $VOCAPROOF_LOCK_PREFIX when set and not empty, otherwise one derived from
// the effective user id ("vocaproof-<uid>."). Each user thus has mutexes of
// their own by default, and tests or separate installations can keep theirs
// apart with a prefix of their own.
//
// Every shared object is opened without blocking and without following links,
// and is used only when it is a regular file of this user: a FIFO, a device, a
// link or another user's object planted under a name never hangs or fools a
// client or the lock program.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vp/platform/file_io.h"
#include "vp/platform/file_lock.h"

namespace vp::locks {

inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kWaitAbandoned = 128;
inline constexpr std::uint32_t kWaitTimeout = 258;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;

// The three mutexes of the kit: recording, enrolment, verification.
inline constexpr std::string_view kRecordMutex = "srecordmutex";
inline constexpr std::string_view kTrainingMutex = "cTrainingMutex";
inline constexpr std::string_view kVoiceMutex = "cVoiceMutex";

// The prefix in front of every name: $VOCAPROOF_LOCK_PREFIX when set and not
// empty, else DefaultLockPrefix().
std::string LockPrefix();

// "vocaproof-<effective uid>.": the names of each user's own mutexes.
std::string DefaultLockPrefix();

// True when $VOCAPROOF_LOCK_PREFIX chooses the prefix.
bool LockPrefixFromEnvironment();

// The shared-memory object name of a mutex: "/" + LockPrefix() + name.
std::string SharedMemoryName(std::string_view name);

// Where that object appears in the file system: "/dev/shm" + SharedMemoryName(name).
std::string SharedMemoryPath(std::string_view name);

// What stands at a mutex's name, looked at without opening it, so that a
// message can name the cause and a fix.
struct ObjectReport {
  enum class State {
    kUsable,            // NamedMutexHandle::Open succeeds
    kMissing,           // nothing: no lock program runs under this prefix
    kOtherUsers,        // the object belongs to another user (it cannot be removed by us)
    kBroken,            // ours, but not a usable mutex (not a regular file, writable by
                        // others, too small, never initialised): remove it
  };
  State state = State::kMissing;
  std::string detail;  // what was found, naming the object's path
};
ObjectReport InspectNamedMutex(std::string_view name);

class SharedMutex;  // the mapped shared-memory object (private to the implementation)

// A handle to an existing named mutex, or a null handle. Copies, and every
// handle this process opens on the same shared-memory object, refer to one
// mapping, which stays mapped for the rest of the process (a mutex a thread
// holds must never be unmapped under it).
class NamedMutexHandle {
 public:
  NamedMutexHandle() = default;

  // Opens the named mutex if it exists and is trusted (owned by this user,
  // not writable by others, fully initialised); a null handle otherwise.
  static NamedMutexHandle Open(std::string_view name);

  explicit operator bool() const { return mutex_ != nullptr; }

  // Waits at most timeout for ownership by the calling thread:
  // kWaitObject0, kWaitAbandoned, kWaitTimeout or kWaitFailed.
  std::uint32_t Wait(std::chrono::milliseconds timeout) const;

  // Gives up one acquisition by the calling thread. False on a null handle
  // or when the calling thread does not own the mutex.
  bool Release() const;

 private:
  std::shared_ptr<SharedMutex> mutex_;
};

// The lock program's side: creates one named mutex (owner-only, mode 0600),
// or takes over the sound one an earlier owner left, and keeps it while it
// lives. While it lives it holds an exclusive flock on the object: that is how
// a later Create tells a running owner from the leftover of one that ended.
//
// A mutex that a live process may hold is never replaced: processes that hold
// or wait on the old object would no longer exclude those that open the new
// one. So an owner removes its name when destroyed only while nobody holds the
// mutex (and the name still refers to its object), and a new owner reuses a
// leftover that is this user's and sound; only a leftover that is not a usable
// mutex (never initialised, truncated), which nobody can hold, is replaced.
class NamedMutexOwner {
 public:
  // Creates the named mutex, or takes over a sound leftover of an owner that
  // no longer runs. Empty, with why saying so, when a running owner keeps it
  // (naming the owner's process), when the name is taken by something that
  // is not this user's regular file (a FIFO, a link, another user's object),
  // and on a system error.
  static std::optional<NamedMutexOwner> Create(std::string_view name, std::string* why = nullptr);

  NamedMutexOwner(NamedMutexOwner&&) noexcept;
  NamedMutexOwner& operator=(NamedMutexOwner&&) noexcept;
  ~NamedMutexOwner();

  const std::string& name() const { return shm_name_; }
  // True when Create took over an existing object instead of making one.
  bool reused() const { return reused_; }

 private:
  NamedMutexOwner() = default;
  void Remove();

  std::string shm_name_;
  std::shared_ptr<SharedMutex> mutex_;
  FileLock lock_;  // the object, open and locked
  bool reused_ = false;
};

}  // namespace vp::locks
