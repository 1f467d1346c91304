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
// $VOCAPROOF_LOCK_PREFIX, when set and not empty, is put in front of every
// name ("/" + prefix + name), so that tests, or separate installations, keep
// their mutexes apart.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vp/locks/unique_fd.h"

namespace vp::locks {

inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kWaitAbandoned = 128;
inline constexpr std::uint32_t kWaitTimeout = 258;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;

// The three mutexes of the kit: recording, enrolment, verification.
inline constexpr std::string_view kRecordMutex = "srecordmutex";
inline constexpr std::string_view kTrainingMutex = "cTrainingMutex";
inline constexpr std::string_view kVoiceMutex = "cVoiceMutex";

// The shared-memory object name of a mutex: "/" + $VOCAPROOF_LOCK_PREFIX + name.
std::string SharedMemoryName(std::string_view name);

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

// The lock program's side: creates one named mutex (owner-only, mode 0600)
// and removes its name again when destroyed, unless the name has come to
// refer to another object meanwhile. While it lives it holds an exclusive
// flock on the object: that is how a later Create tells a running owner from
// the leftover of one that was killed.
class NamedMutexOwner {
 public:
  // Creates the named mutex. A leftover of an owner that no longer runs is
  // replaced; a mutex kept by a running owner is not (empty result, why says
  // so and names the owner's process). Also empty on a system error, why
  // naming it.
  static std::optional<NamedMutexOwner> Create(std::string_view name, std::string* why = nullptr);

  NamedMutexOwner(NamedMutexOwner&&) noexcept;
  NamedMutexOwner& operator=(NamedMutexOwner&&) noexcept;
  ~NamedMutexOwner();

  const std::string& name() const { return shm_name_; }

 private:
  NamedMutexOwner() = default;
  void Remove();

  std::string shm_name_;
  std::shared_ptr<SharedMutex> mutex_;
  UniqueFd fd_;  // open on the object, holding the flock
};

}  // namespace vp::locks
