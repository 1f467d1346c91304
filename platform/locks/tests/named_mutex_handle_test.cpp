// Opening, waiting on and releasing named mutexes, within one process and
// across processes.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "vp/locks/named_mutex.h"
#include "vp/platform/file_io.h"
#include "vp/testing/scoped_test_home.h"

namespace vp::locks {
namespace {

using std::chrono::milliseconds;
using testing::ChildProcess;

// Long enough never to expire in a passing test; it only bounds a hang.
constexpr milliseconds kNoHang{60'000};

class NamedMutexHandleTest : public ::testing::Test {
 protected:
  // The result of one Wait(0) on another thread, released again if it owned the mutex.
  static std::uint32_t WaitOnOtherThread(const NamedMutexHandle& handle) {
    std::uint32_t result = 0;
    // The mutex is recursive, so a wait on a thread that already holds it would succeed; another
    // thread is needed to see whether it is taken. The join comes before result is read.
    std::thread([&] {
      result = handle.Wait(milliseconds(0));
      // A thread that ended while owning the robust mutex would leave it abandoned and change what
      // the next wait returns.
      if (result == kWaitObject0 || result == kWaitAbandoned) handle.Release();
    }).join();
    return result;
  }

  vp::testing::ScopedTestHome home_;
};

TEST_F(NamedMutexHandleTest, MissingNameGivesANullHandleThatFailsEveryCall) {
  // One null handle comes from a name nobody created, the other from the default constructor.
  // Their waits must report failure, not a timeout.
  const NamedMutexHandle handles[] = {NamedMutexHandle::Open(kVoiceMutex), NamedMutexHandle()};
  for (const NamedMutexHandle& handle : handles) {
    EXPECT_FALSE(handle);
    EXPECT_EQ(handle.Wait(milliseconds(0)), kWaitFailed);
    EXPECT_EQ(handle.Wait(milliseconds(10)), kWaitFailed);
    EXPECT_FALSE(handle.Release());
  }
}

TEST_F(NamedMutexHandleTest, OpensOnlyObjectsItCanTrust) {
  // Each case leaves the object named kTrainingMutex in some state.
  struct Case {
    const char* label;
    std::function<void(int fd)> spoil;  // on an object made by NamedMutexOwner; null: a raw object
    off_t raw_bytes;                    // size of the raw object
    bool trusted;
  };
  // Modes 0620 and 0602 each add one write bit that IsTrustworthy rejects. Cutting the object to 8
  // bytes keeps ready and object_bytes intact, so the size gives it away. The raw object of 4096
  // bytes is large enough, but its ready word is still zero.
  const Case cases[] = {
      {"as created", [](int) {}, 0, true},
      {"group-writable", [](int fd) { ::fchmod(fd, 0620); }, 0, false},
      {"writable by others", [](int fd) { ::fchmod(fd, 0602); }, 0, false},
      {"truncated", [](int fd) { (void)!::ftruncate(fd, 8); }, 0, false},
      {"empty, never initialised", nullptr, 0, false},
      {"full size, never initialised", nullptr, 4096, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    vp::testing::ScopedTestHome home;  // a fresh name for each case
    const std::string shm_name = SharedMemoryName(kTrainingMutex);
    std::optional<NamedMutexOwner> owner;
    if (c.spoil) {
      owner = NamedMutexOwner::Create(kTrainingMutex);
      ASSERT_TRUE(owner);
      // The object is spoiled through a second descriptor after Create has succeeded, while its
      // owner is still alive.
      const UniqueFd fd(::shm_open(shm_name.c_str(), O_RDWR, 0));
      c.spoil(fd.get());
    } else {
      const UniqueFd fd(::shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
      ASSERT_TRUE(fd.valid());
      ASSERT_EQ(::ftruncate(fd.get(), c.raw_bytes), 0);
    }

    const NamedMutexHandle handle = NamedMutexHandle::Open(kTrainingMutex);
    EXPECT_EQ(static_cast<bool>(handle), c.trusted);
    // A refused object must behave like a null handle: the wait fails at once.
    EXPECT_EQ(handle.Wait(milliseconds(0)), c.trusted ? kWaitObject0 : kWaitFailed);
    if (c.trusted) {
      EXPECT_TRUE(handle.Release());
    }
    // A raw object has no NamedMutexOwner to remove it, so the test unlinks the name itself.
    if (!owner) ::shm_unlink(shm_name.c_str());
  }
}

TEST_F(NamedMutexHandleTest, EachAcquisitionByAThreadNeedsItsOwnRelease) {
  const std::optional<NamedMutexOwner> owner = NamedMutexOwner::Create(kTrainingMutex);
  ASSERT_TRUE(owner);
  const NamedMutexHandle first = NamedMutexHandle::Open(kTrainingMutex);
  const NamedMutexHandle second = NamedMutexHandle::Open(kTrainingMutex);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);

  // Two waits through two handles bring the lock depth of this thread to 2. The release by another
  // thread must fail and leave that depth alone.
  ASSERT_EQ(first.Wait(milliseconds(0)), kWaitObject0);
  ASSERT_EQ(second.Wait(milliseconds(10)), kWaitObject0);  // the same mutex, through another handle
  EXPECT_EQ(WaitOnOtherThread(first), kWaitTimeout);
  // Starts as the wrong answer, so that the check passes only if Release really returned false.
  bool released_by_other_thread = true;
  std::thread([&] { released_by_other_thread = first.Release(); }).join();
  EXPECT_FALSE(released_by_other_thread);

  // The depth goes from 2 to 1 here, and the other thread still times out. The next release brings
  // it to 0 and the other thread gets the mutex; one more release fails, because this thread no
  // longer owns it.
  EXPECT_TRUE(second.Release());
  EXPECT_EQ(WaitOnOtherThread(first), kWaitTimeout);
  EXPECT_TRUE(first.Release());
  EXPECT_EQ(WaitOnOtherThread(first), kWaitObject0);
  EXPECT_FALSE(first.Release());
}

TEST_F(NamedMutexHandleTest, AnotherProcessHoldingItMakesWaitsTimeOutUntilItReleases) {
  const std::optional<NamedMutexOwner> owner = NamedMutexOwner::Create(kVoiceMutex);
  ASSERT_TRUE(owner);
  const NamedMutexHandle handle = NamedMutexHandle::Open(kVoiceMutex);
  ASSERT_TRUE(handle);
  // The child inherits the mapping made before the fork, so both processes lock the same memory.
  // It sends L once it holds the mutex, waits for a byte, releases and sends R. The last Receive
  // keeps it alive until its destructor kills it, by which time it holds nothing.
  ChildProcess holder([&](const ChildProcess::Channel& parent) {
    parent.Send(handle.Wait(milliseconds(0)) == kWaitObject0 ? 'L' : 'F');
    parent.Receive();
    parent.Send(handle.Release() ? 'R' : 'F');
    parent.Receive();
  });
  ASSERT_EQ(holder.Receive(), 'L');

  EXPECT_EQ(handle.Wait(milliseconds(0)), kWaitTimeout);
  EXPECT_EQ(handle.Wait(milliseconds(20)), kWaitTimeout);

  holder.Send('r');
  // The child may not have released yet when this wait starts, so a zero-time wait could time out.
  // The R is read afterwards because the child sends it after Release has returned.
  EXPECT_EQ(handle.Wait(kNoHang), kWaitObject0);
  EXPECT_EQ(holder.Receive(), 'R');
  EXPECT_TRUE(handle.Release());
}

// The owner is killed holding the mutex; a zero-time and a blocking wait both
// get it, marked abandoned, and it then works as before.
class AbandonedMutexTest : public NamedMutexHandleTest, public ::testing::WithParamInterface<milliseconds> {};

TEST_P(AbandonedMutexTest, OwnerKilledWhileHoldingLeavesItAbandonedOnce) {
  const std::optional<NamedMutexOwner> owner = NamedMutexOwner::Create(kRecordMutex);
  ASSERT_TRUE(owner);
  const NamedMutexHandle handle = NamedMutexHandle::Open(kRecordMutex);
  ASSERT_TRUE(handle);
  // The child never releases: it sleeps in pause until SIGKILL ends it, which is what leaves the
  // mutex without a living owner.
  ChildProcess holder([&](const ChildProcess::Channel& parent) {
    parent.Send(handle.Wait(milliseconds(0)) == kWaitObject0 ? 'L' : 'F');
    ::pause();
  });
  ASSERT_EQ(holder.Receive(), 'L');
  ASSERT_EQ(handle.Wait(milliseconds(0)), kWaitTimeout);

  std::uint32_t result = kWaitFailed;
  // The zero-time wait has to follow Kill, which returns after the child is reaped; any earlier it
  // would time out. The blocking wait may begin before or after the kill, and must report the
  // abandonment in both orders.
  if (GetParam() == milliseconds(0)) {
    holder.Kill();
    result = handle.Wait(GetParam());
    EXPECT_EQ(result, kWaitAbandoned);
    EXPECT_TRUE(handle.Release());
  } else {
    // Ownership belongs to the thread that waited, so the waiter itself must release; the main
    // thread could not do it.
    std::thread waiter([&] {
      result = handle.Wait(GetParam());
      handle.Release();
    });
    holder.Kill();
    waiter.join();
    EXPECT_EQ(result, kWaitAbandoned);
  }

  // The abandonment was reported to the first taker, so this wait returns the plain kWaitObject0
  // again.
  EXPECT_EQ(handle.Wait(milliseconds(0)), kWaitObject0);
  EXPECT_EQ(WaitOnOtherThread(handle), kWaitTimeout);
  EXPECT_TRUE(handle.Release());
  EXPECT_EQ(WaitOnOtherThread(handle), kWaitObject0);
}

INSTANTIATE_TEST_SUITE_P(ZeroAndBlockingWaits, AbandonedMutexTest, ::testing::Values(milliseconds(0), kNoHang),
                         [](const auto& info) { return info.param.count() == 0 ? "ZeroTime" : "Blocking"; });

// Shared-memory names are machine-wide: without a prefix of its own choosing,
// each user gets names carrying the user id.
TEST(SharedMemoryNameTest, EveryUserHasNamesOfTheirOwnUnlessAPrefixIsChosen) {
  vp::testing::ScopedTestHome home;
  const std::string uid = std::to_string(::geteuid());
  struct Case {
    const char* prefix;  // null: unset
    std::string name;
  };
  // An empty prefix counts as unset. A chosen prefix replaces the whole default one, user id
  // included, and brings its own trailing dot.
  const Case cases[] = {
      {nullptr, "/vocaproof-" + uid + ".srecordmutex"},
      {"", "/vocaproof-" + uid + ".srecordmutex"},
      {"alice.", "/alice.srecordmutex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix ? c.prefix : "(unset)");
    vp::testing::ScopedTestHome::Set("VOCAPROOF_LOCK_PREFIX", c.prefix);
    EXPECT_EQ(SharedMemoryName(kRecordMutex), c.name);
    EXPECT_EQ(SharedMemoryPath(kRecordMutex), "/dev/shm" + c.name);
    // True for the last case alone: a null or empty value is no chosen prefix.
    EXPECT_EQ(LockPrefixFromEnvironment(), c.prefix != nullptr && *c.prefix != '\0');
  }
}

}  // namespace
}  // namespace vp::locks
