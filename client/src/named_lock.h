#pragma once
// The named-lock procedure of the client engine: open the named mutex into
// the caller's member, then wait for it while the thread's message pump keeps
// running between passes.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "vp/locks/named_mutex.h"

namespace vp::voxbridge {

// How long one pass waits for the mutex before the pump runs again. A wait
// of zero time would keep a core busy for as long as another process holds
// the lock; this bounded wait keeps the pump responsive at a cost of nothing.
inline constexpr std::chrono::milliseconds kLockPassWait{10};

// Opens the mutex `name` into member (a null handle when none exists) and
// waits until the wait ends in anything but a time-out, running one
// message-pump step before each pass and one after each time-out. Returns
// the wait's outcome: kWaitObject0, kWaitAbandoned (the previous owner died
// holding it) or kWaitFailed (no such mutex, or a failed wait). In every case
// the guarded work may begin; it ends with member.Release(), whose failure
// callers ignore.
std::uint32_t AcquireNamedLock(std::string_view name, locks::NamedMutexHandle& member);

}  // namespace vp::voxbridge
