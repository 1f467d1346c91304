/*
 * Turns one long mutex wait into repeated bounded ones, where only a time-out loops and a failed
 * wait returns at once.
 */
#include "named_lock.h"

#include "vp/platform/message_pump.h"

namespace vp::voxbridge {

std::uint32_t AcquireNamedLock(std::string_view name, locks::NamedMutexHandle& member) {
  member = locks::NamedMutexHandle::Open(name);
  for (;;) {
    PumpMessages();
    const std::uint32_t outcome = member.Wait(kLockPassWait);
    if (outcome != locks::kWaitTimeout) return outcome;
    PumpMessages();
  }
}

}  // namespace vp::voxbridge
