// On a terminal the progress bar draws on one line and is erased before the
// result, leaving nothing behind.

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vox_fixture.h"

namespace vox::testing {
namespace {

// Runs vox with a pseudo-terminal as its standard output; everything it
// wrote there, and its exit status.
VoxResult RunOnTerminal(const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{VOX_PROGRAM};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int master = -1;
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 24;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  VoxResult result;
  if (pid < 0) return result;
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(master, block, sizeof block);
    if (got > 0) {
      result.out.append(block, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the child has closed the terminal
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST_F(VoxTest, ProgressBarIsErasedBeforeTheResult) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  const VoxResult result = RunOnTerminal({"enrol", "alice", Speech("vm-options")});
  ASSERT_EQ(result.status, 0) << result.out;
  // The terminal turns "\n" into "\r\n".
  const std::string bar_end = "enrolling vm-options.wav [##############################] 100% training\033[K";
  const std::size_t last_bar = result.out.rfind(bar_end);
  ASSERT_NE(last_bar, std::string::npos) << result.out;
  EXPECT_NE(result.out.find("enrolling vm-options.wav [..............................]   0% training\033[K"),
            std::string::npos);
  EXPECT_EQ(result.out.substr(last_bar + bar_end.size()),
            "\r\033[K" + Speech("vm-options") + ": enrolled as alice\r\n");

  // Not on a terminal: no bar at all (bob's own recording: alice's would be refused as a replay).
  const VoxResult piped = Vox({"enrol", "bob", Speech("demo-abouttotry")});
  EXPECT_EQ(piped.out, Speech("demo-abouttotry") + ": enrolled as bob\n");
}

TEST_F(VoxTest, EvaluateDrawsItsProgressOnTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  vp::testing::WriteText(Recording("trials.tsv"), Speech("demo-abouttotry") + "\t" + Speech("vm-options") +
                                                      "\ttarget\n" + Speech("demo-abouttotry") + "\t" +
                                                      Speech("conf-usermenu") + "\tnontarget\n");
  const VoxResult result = RunOnTerminal({"evaluate", Recording("trials.tsv")});
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("evaluating trials.tsv [..............................]   0% enrolment 1/1\033[K"),
            std::string::npos)
      << result.out;
  const std::string last_bar = "% trial 2/2\033[K";
  const std::size_t at = result.out.rfind(last_bar);
  ASSERT_NE(at, std::string::npos) << result.out;
  EXPECT_TRUE(result.out.substr(at + last_bar.size()).starts_with("\r\033[Ktrials: 2 (1 target, 1 nontarget)"))
      << result.out;
}

}  // namespace
}  // namespace vox::testing
