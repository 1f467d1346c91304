// The lock program end to end: it creates the three mutexes, keeps them until
// a stop signal, removes them, and refuses to run twice.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "vp/locks/named_mutex.h"
#include "vp/locks/unique_fd.h"
#include "vp/testing/scoped_test_home.h"

extern char** environ;

namespace vp::locks {
namespace {

constexpr std::string_view kNames[] = {kRecordMutex, kTrainingMutex, kVoiceMutex};

std::filesystem::path ObjectPath(std::string_view name) { return "/dev/shm" + SharedMemoryName(name); }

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

TEST(LockProgramInstancesTest, ANewInstanceReplacesTheMutexesOfAKilledOne) {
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

}  // namespace
}  // namespace vp::locks
