// VoxEngine's named locks: enrolment and verification wait for another
// process that holds their lock, pumping messages meanwhile, and continue
// when it releases or dies; a nested enrolment from an event handler takes
// the lock again at once; an engine error gives the lock back.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "named_lock.h"
#include "voxengine_fixture.h"
#include "vp/locks/named_mutex.h"
#include "vp/platform/automation_error.h"
#include "vp/platform/message_pump.h"
#include "vp/voxbridge/voxengine_sink.h"

namespace vp::voxbridge {
namespace {

using ::testing::ElementsAre;
using testing::VoxEngineFixture;
namespace engine = vocaproof;

// The kit's three mutexes, as the lock program keeps them.
class LockProgram {
 public:
  LockProgram() {
    for (const auto name : {locks::kRecordMutex, locks::kTrainingMutex, locks::kVoiceMutex}) {
      std::string why;
      owners_.push_back(locks::NamedMutexOwner::Create(name, &why));
      if (!owners_.back()) throw std::runtime_error(why);
    }
  }

 private:
  std::vector<std::optional<locks::NamedMutexOwner>> owners_;
};

// Whether another thread could take the mutex now (and gives it back).
bool FreeForOthers(std::string_view name) {
  return std::async(std::launch::async, [name] {
           const auto handle = locks::NamedMutexHandle::Open(name);
           const std::uint32_t outcome = handle.Wait(std::chrono::milliseconds(0));
           if (outcome == locks::kWaitObject0 || outcome == locks::kWaitAbandoned) handle.Release();
           return outcome == locks::kWaitObject0;
         }).get();
}

// A child process that holds a named mutex until told to let go or killed.
class Holder {
 public:
  explicit Holder(std::string_view name) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      const auto handle = locks::NamedMutexHandle::Open(name);
      const char held = handle.Wait(std::chrono::milliseconds(5000)) == locks::kWaitObject0 ? 'h' : 'x';
      (void)!::write(from_child[1], &held, 1);
      char release = 0;
      (void)!::read(to_child[0], &release, 1);
      handle.Release();
      ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_child_ = to_child[1];
    char held = 0;
    if (::read(from_child[0], &held, 1) != 1 || held != 'h') throw std::runtime_error("the holder did not get the lock");
    ::close(from_child[0]);
  }
  ~Holder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(to_child_);
  }
  void Release() {
    const char go = 'r';
    (void)!::write(to_child_, &go, 1);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
};

class VoxEngineLocksTest : public VoxEngineFixture {};

TEST_F(VoxEngineLocksTest, WithoutTheLockProgramTheLockedWorkRunsAtOnce) {
  locks::NamedMutexHandle member;
  EXPECT_EQ(AcquireNamedLock(locks::kTrainingMutex, member), locks::kWaitFailed);
  EXPECT_FALSE(member);
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  EXPECT_TRUE(vox->Trainnow("a", "b"));
  EXPECT_EQ(vox->CheckVoice("a", "b"), 1.0);
}

// Another process holds the lock; the waiting call keeps pumping messages.
// After a few passes the pumped work lets the holder go, by release or by
// death, and the engine call follows.
TEST_F(VoxEngineLocksTest, ALockedCallWaitsForAnotherProcessPumpingAndContinuesWhenItReleasesOrDies) {
  const LockProgram lock_program;
  for (const bool dies : {false, true}) {
    for (const auto& [lock, method] : {std::pair{locks::kTrainingMutex, kDispIdTrainnow},
                                       std::pair{locks::kVoiceMutex, kDispIdCheckVoice}}) {
      SCOPED_TRACE(std::string(lock) + (dies ? ", holder dies" : ", holder releases"));
      Ref<IVoxEngineDual> vox = CreateVoxEngine();
      Holder holder(lock);
      std::vector<std::string> order;
      int passes = 0;
      std::function<void()> pass = [&] {
        if (++passes == 5) {
          order.push_back("holder gone");
          dies ? holder.Kill() : holder.Release();
        } else {
          PostWork(pass);
        }
      };
      PostWork(pass);
      const std::size_t calls_before = EngineCalls().size();
      const Variant args[] = {Variant("u"), Variant("f")};
      EXPECT_TRUE(vox->Invoke(method, args).ok());
      order.push_back(EngineCalls().size() == calls_before + 1 ? "engine called" : "engine not called");
      EXPECT_THAT(order, ElementsAre("holder gone", "engine called"));
      EXPECT_GE(passes, 5);
      EXPECT_TRUE(FreeForOthers(lock));
    }
  }
}

TEST_F(VoxEngineLocksTest, AProgressHandlerThatEnrolsAgainRunsANestedEnrolment) {
  const LockProgram lock_program;
  EngineFires(engine::kDispIdAddTrain, "0,100");
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  std::vector<std::string> seen;
  bool nested = false;
  auto sink = MakeVoxEngineSink(
      [&](std::int32_t p) {
        seen.push_back(std::to_string(p));
        if (!nested) {
          nested = true;
          seen.push_back(vox->Trainnow("nested", "n.wav") ? "nested true" : "nested false");
        }
      },
      nullptr);
  IConnectionPointContainer::Cookie cookie = 0;
  ASSERT_EQ(vox.As<IConnectionPointContainer>()->Advise(kIidVoxEngineEvents, sink, cookie), Status::kOk);
  EXPECT_TRUE(vox->Trainnow("outer", "o.wav"));
  EXPECT_THAT(seen, ElementsAre("0", "0", "100", "nested true", "100"));
  EXPECT_THAT(EngineCalls(), ElementsAre("2|outer|o.wav", "2|nested|n.wav"));
  EXPECT_TRUE(FreeForOthers(locks::kTrainingMutex)) << "each acquisition has its release";
}

TEST_F(VoxEngineLocksTest, AnEngineErrorGivesTheLockBackBeforeItReachesTheCaller) {
  const LockProgram lock_program;
  EngineAnswers(engine::kDispIdAddTrain, "e:0x80020009:failed");
  EngineAnswers(engine::kDispIdDoEval, "e:0x80020009:failed");
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  EXPECT_THROW(vox->Trainnow("a", "b"), AutomationError);
  EXPECT_THROW(vox->CheckVoice("a", "b"), AutomationError);
  EXPECT_TRUE(FreeForOthers(locks::kTrainingMutex));
  EXPECT_TRUE(FreeForOthers(locks::kVoiceMutex));
}

TEST_F(VoxEngineLocksTest, TheRecordingLockIsHeldFromStartToStop) {
  const LockProgram lock_program;
  Ref<IVoxEngineDual> vox = CreateVoxEngine();
  vox->StartRecordX();  // fails without a capture device, and still holds the lock
  EXPECT_FALSE(FreeForOthers(locks::kRecordMutex));
  vox->StopRecordX();
  EXPECT_TRUE(FreeForOthers(locks::kRecordMutex));
}

}  // namespace
}  // namespace vp::voxbridge
