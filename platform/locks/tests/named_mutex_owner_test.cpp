// Creating and removing named mutexes: one running owner per name, leftovers
// of killed owners replaced, only one's own object removed.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "vp/locks/named_mutex.h"
#include "vp/platform/file_io.h"
#include "vp/testing/scoped_test_home.h"

namespace vp::locks {
namespace {

using std::chrono::milliseconds;
using testing::ChildProcess;

class NamedMutexOwnerTest : public ::testing::Test {
 protected:
  vp::testing::ScopedTestHome home_;
};

TEST_F(NamedMutexOwnerTest, RefusesWhileTheOwnerRunsAndTakesOverTheLeftoverOfAKilledOne) {
  // The owner lives in a child so that it can be killed: SIGKILL runs no destructor, and the name
  // is not removed.
  ChildProcess first_owner([](const ChildProcess::Channel& parent) {
    std::optional<NamedMutexOwner> owner = NamedMutexOwner::Create(kTrainingMutex);
    parent.Send(owner ? 'C' : 'F');
    ::pause();
  });
  ASSERT_EQ(first_owner.Receive(), 'C');

  std::string why;
  EXPECT_FALSE(NamedMutexOwner::Create(kTrainingMutex, &why));
  EXPECT_NE(why.find(std::to_string(first_owner.pid())), std::string::npos) << why;
  // The refused Create must leave the running owner's object in place.
  EXPECT_TRUE(NamedMutexHandle::Open(kTrainingMutex));

  first_owner.Kill();  // its object stays behind
  EXPECT_TRUE(NamedMutexHandle::Open(kTrainingMutex));
  const std::optional<NamedMutexOwner> second_owner = NamedMutexOwner::Create(kTrainingMutex, &why);
  ASSERT_TRUE(second_owner) << why;
  EXPECT_TRUE(second_owner->reused());
  // A third owner is told about the running second one.
  EXPECT_FALSE(NamedMutexOwner::Create(kTrainingMutex, &why));
  // The takeover has to record the new owner, so the message now carries the pid of this process
  // and not that of the killed child.
  EXPECT_NE(why.find(std::to_string(::getpid())), std::string::npos) << why;
  const NamedMutexHandle handle = NamedMutexHandle::Open(kTrainingMutex);
  ASSERT_TRUE(handle);
  // The killed owner had created the mutex but never locked it, so the wait returns kWaitObject0
  // and not kWaitAbandoned.
  EXPECT_EQ(handle.Wait(milliseconds(0)), kWaitObject0);
  EXPECT_TRUE(handle.Release());
}

TEST_F(NamedMutexOwnerTest, ASecondOwnerInTheSameProcessIsRefused) {
  const std::optional<NamedMutexOwner> owner = NamedMutexOwner::Create(kVoiceMutex);
  ASSERT_TRUE(owner);
  std::string why;
  // The refusal also has to hold where the owner's pid and the caller's are the same.
  EXPECT_FALSE(NamedMutexOwner::Create(kVoiceMutex, &why));
  EXPECT_NE(why.find(std::to_string(::getpid())), std::string::npos) << why;
}

TEST_F(NamedMutexOwnerTest, CreatesOwnerOnlyObjectsWhateverTheUmask) {
  // This umask would turn a creation mode of 0600 into 0400 (0600 & ~0277). It is restored before
  // the first assertion, since a failing ASSERT returns from the test and would leave it set for
  // later ones.
  const mode_t saved = ::umask(0277);
  const std::optional<NamedMutexOwner> owner = NamedMutexOwner::Create(kRecordMutex);
  ::umask(saved);
  ASSERT_TRUE(owner);
  struct stat st {};
  const UniqueFd fd(::shm_open(owner->name().c_str(), O_RDONLY, 0));
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  // The mask 07777 drops the file type bits and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(NamedMutexOwnerTest, RemovesItsNameOnlyWhileTheNameIsStillItsOwn) {
  std::optional<NamedMutexOwner> owner = NamedMutexOwner::Create(kRecordMutex);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->name(), SharedMemoryName(kRecordMutex));
  // Destroying the owner removes the name, so the next Open finds nothing.
  owner.reset();
  EXPECT_FALSE(NamedMutexHandle::Open(kRecordMutex));

  // Someone removed the name and another owner took it over.
  owner = NamedMutexOwner::Create(kRecordMutex);
  ASSERT_TRUE(owner);
  // The first owner still exists, but its object has lost its name. The next Create therefore
  // makes a new object instead of being refused.
  ASSERT_EQ(::shm_unlink(owner->name().c_str()), 0);
  const std::optional<NamedMutexOwner> successor = NamedMutexOwner::Create(kRecordMutex);
  ASSERT_TRUE(successor);
  // The name now leads to the successor's object, so the first owner's destructor must leave it
  // alone.
  owner.reset();
  EXPECT_TRUE(NamedMutexHandle::Open(kRecordMutex));
}

// Something other than a mutex of this user planted under the name: the
// owner refuses at once (a child process does the Create, so that a blocking
// open shows as a child that never answers), and clients see no mutex.
TEST_F(NamedMutexOwnerTest, RefusesWithoutBlockingANameTakenByWhatIsNotAMutexOfItsOwn) {
  struct Case {
    const char* label;
    std::function<int(const std::string& path)> plant;  // 0 on success
  };
  const Case cases[] = {
      {"named pipe", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600); }},
      {"folder", [](const std::string& path) { return ::mkdir(path.c_str(), 0700); }},
      {"link to a sound mutex",
       [](const std::string& path) { return ::symlink(SharedMemoryPath(kVoiceMutex).c_str(), path.c_str()); }},
  };
  // The link case needs a working target: the refusal must come from the link itself, not from a
  // dangling name.
  const std::optional<NamedMutexOwner> linked = NamedMutexOwner::Create(kVoiceMutex);
  ASSERT_TRUE(linked);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = SharedMemoryPath(kRecordMutex);
    ASSERT_EQ(c.plant(path), 0) << path;
    ChildProcess creator([](const ChildProcess::Channel& parent) {
      std::string why;
      const bool created = NamedMutexOwner::Create(kRecordMutex, &why).has_value();
      // R is a refusal with a reason, ? one without, and C a mutex created where none should be. A
      // Create that blocks sends nothing, and Receive comes back empty after its minute.
      parent.Send(created ? 'C' : why.empty() ? '?' : 'R');
    });
    EXPECT_EQ(creator.Receive(), 'R');
    EXPECT_FALSE(NamedMutexHandle::Open(kRecordMutex));
    // Something does exist under the name, so the report must be kBroken and not kMissing.
    EXPECT_EQ(InspectNamedMutex(kRecordMutex).state, ObjectReport::State::kBroken)
        << InspectNamedMutex(kRecordMutex).detail;
    std::error_code ignored;
    // The next case can plant its object only if the name is free. Removing a symbolic link
    // deletes the link and not its target, so the linked mutex survives.
    std::filesystem::remove(path, ignored);
  }
}

TEST_F(NamedMutexOwnerTest, InspectionTellsAMissingMutexFromAUsableOne) {
  EXPECT_EQ(InspectNamedMutex(kVoiceMutex).state, ObjectReport::State::kMissing);
  // The detail must tell the user which path was looked for.
  EXPECT_NE(InspectNamedMutex(kVoiceMutex).detail.find(SharedMemoryPath(kVoiceMutex)), std::string::npos);
  const std::optional<NamedMutexOwner> owner = NamedMutexOwner::Create(kVoiceMutex);
  ASSERT_TRUE(owner);
  EXPECT_EQ(InspectNamedMutex(kVoiceMutex).state, ObjectReport::State::kUsable);
}

}  // namespace
}  // namespace vp::locks
