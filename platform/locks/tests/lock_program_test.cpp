// The lock program end to end: it creates the three mutexes, keeps them until
// a stop signal, removes them, refuses to run twice, never hangs on what was
// planted under a name, and a restart keeps a mutex a process holds.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "vp/locks/named_mutex.h"
#include "vp/platform/file_io.h"
#include "vp/testing/scoped_test_home.h"

extern char** environ;

namespace vp::locks {
namespace {

using std::chrono::milliseconds;
using testing::ChildProcess;

constexpr std::string_view kNames[] = {kRecordMutex, kTrainingMutex, kVoiceMutex};

std::filesystem::path ObjectPath(std::string_view name) { return SharedMemoryPath(name); }

// A running lock program (--verbose, its output on a pipe), killed and
// reaped by the destructor if the test has not stopped it.
class LockProgram {
 public:
  LockProgram() {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    output_ = UniqueFd(out[0]);
    const UniqueFd write_end(out[1]);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(VP_LOCK_PROGRAM), const_cast<char*>("--verbose"), nullptr};
    if (::posix_spawn(&pid_, VP_LOCK_PROGRAM, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
  }
  LockProgram(const LockProgram&) = delete;
  LockProgram& operator=(const LockProgram&) = delete;
  ~LockProgram() {
    if (pid_ > 0) Stop(SIGKILL);
  }

  // Waits until the program says it holds the mutexes; false if it ends
  // first (or after a minute, which only a hang takes).
  bool WaitUntilReady() {
    std::string said;
    pollfd ready{output_.get(), POLLIN, 0};
    char buffer[256];
    while (said.find("holding") == std::string::npos) {
      if (::poll(&ready, 1, 60'000) != 1) return false;
      const ssize_t got = ::read(output_.get(), buffer, sizeof buffer);
      if (got <= 0) return false;
      said.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  // Sends signal and waits for the end; the wait status.
  int Stop(int signal) {
    ::kill(pid_, signal);
    return Reap();
  }

  int Reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  // The wait status once the program has ended by itself; empty when it is
  // still running after a minute, which only a hang takes (the destructor
  // then kills it).
  std::optional<int> ReapUnlessHung() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return status;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  UniqueFd output_;
};

class LockProgramTest : public ::testing::TestWithParam<int> {
 protected:
  vp::testing::ScopedTestHome home_;
};

TEST_P(LockProgramTest, KeepsTheThreeMutexesUntilAStopSignalThenRemovesThem) {
  LockProgram program;
  ASSERT_TRUE(program.WaitUntilReady());
  for (std::string_view name : kNames) EXPECT_TRUE(std::filesystem::exists(ObjectPath(name))) << name;

  const int status = program.Stop(GetParam());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (std::string_view name : kNames) EXPECT_FALSE(std::filesystem::exists(ObjectPath(name))) << name;
}

INSTANTIATE_TEST_SUITE_P(StopSignals, LockProgramTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Int"; });

TEST(LockProgramInstancesTest, ASecondInstanceExitsWithOneAndLeavesTheFirstOnesMutexes) {
  vp::testing::ScopedTestHome home;
  LockProgram first;
  ASSERT_TRUE(first.WaitUntilReady());

  LockProgram second;
  const int status = second.Reap();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  for (std::string_view name : kNames) EXPECT_TRUE(NamedMutexHandle::Open(name)) << name;

  EXPECT_EQ(first.Stop(SIGTERM), 0);
}

TEST(LockProgramInstancesTest, ANewInstanceTakesOverTheMutexesOfAKilledOne) {
  vp::testing::ScopedTestHome home;
  LockProgram killed;
  ASSERT_TRUE(killed.WaitUntilReady());
  killed.Stop(SIGKILL);
  for (std::string_view name : kNames) EXPECT_TRUE(std::filesystem::exists(ObjectPath(name))) << name;

  LockProgram restarted;
  ASSERT_TRUE(restarted.WaitUntilReady());
  EXPECT_EQ(restarted.Stop(SIGTERM), 0);
  for (std::string_view name : kNames) EXPECT_FALSE(std::filesystem::exists(ObjectPath(name))) << name;
}

// A named pipe planted under a name (anyone may create one in /dev/shm) once
// made the program block in open for ever, deaf to stop signals. It now says
// why and ends, removing what it had created.
TEST(LockProgramInstancesTest, ANamedPipeUnderANameEndsItAtOnce) {
  vp::testing::ScopedTestHome home;
  ASSERT_EQ(::mkfifo(ObjectPath(kTrainingMutex).c_str(), 0600), 0);
  LockProgram program;
  const std::optional<int> status = program.ReapUnlessHung();
  ASSERT_TRUE(status) << "the lock program hangs";
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_FALSE(std::filesystem::exists(ObjectPath(kRecordMutex)));
  std::filesystem::remove(ObjectPath(kTrainingMutex));
}

// Process A holds the recording mutex while the lock program is stopped (as
// systemctl restart does) or killed (Restart=on-failure) and started again:
// the new instance keeps A's mutex, so B still has to wait for A.
class LockProgramRestartTest : public LockProgramTest {};

TEST_P(LockProgramRestartTest, ARestartKeepsTheMutexAProcessHolds) {
  LockProgram first;
  ASSERT_TRUE(first.WaitUntilReady());
  const NamedMutexHandle handle = NamedMutexHandle::Open(kRecordMutex);
  ASSERT_TRUE(handle);
  ChildProcess holder([&](const ChildProcess::Channel& parent) {
    parent.Send(handle.Wait(milliseconds(0)) == kWaitObject0 ? 'L' : 'F');
    parent.Receive();
    parent.Send(handle.Release() ? 'R' : 'F');
    parent.Receive();
  });
  ASSERT_EQ(holder.Receive(), 'L');

  first.Stop(GetParam());
  LockProgram restarted;
  ASSERT_TRUE(restarted.WaitUntilReady());
  const NamedMutexHandle after_restart = NamedMutexHandle::Open(kRecordMutex);
  ASSERT_TRUE(after_restart);
  EXPECT_EQ(after_restart.Wait(milliseconds(0)), kWaitTimeout) << "another process got the held mutex";

  holder.Send('r');
  ASSERT_EQ(holder.Receive(), 'R');
  EXPECT_EQ(after_restart.Wait(milliseconds(0)), kWaitObject0);
  EXPECT_TRUE(after_restart.Release());
  holder.Send('e');
  holder.Reap();

  // Nobody holds them now: a stop removes them.
  EXPECT_EQ(restarted.Stop(SIGTERM), 0);
  for (std::string_view name : kNames) EXPECT_FALSE(std::filesystem::exists(ObjectPath(name))) << name;
}

INSTANTIATE_TEST_SUITE_P(StopAndKill, LockProgramRestartTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Kill"; });

}  // namespace
}  // namespace vp::locks
