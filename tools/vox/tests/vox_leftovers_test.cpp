// What a killed vox leaves (the copies of an enrolment in incoming/, the
// private folders of verify and evaluate in $TMPDIR) is removed by the next
// run; what belongs to a running process is kept.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vox_fixture.h"
#include "vp/testing/dead_pid.h"

namespace vox::testing {
namespace {

namespace fs = std::filesystem;

// TMPDIR names a folder of the test's own while the object lives.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    fs::create_directories(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (saved_) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> saved_;
};

// A folder as a vox process numbered pid leaves it, with a voice inside.
std::string Leftover(const std::string& parent, const std::string& stem, pid_t pid) {
  const std::string folder = parent + "/." + stem + ".tmp" + std::to_string(pid) + ".Ab12Cd";
  fs::create_directories(folder);
  fs::copy_file(Speech("vm-options"), folder + "/616c696365-0123456789abcdef.wav");
  return folder;
}

TEST_F(VoxTest, RunsRemoveWhatKilledRunsLeft) {
  const ScopedTmpdir tmpdir(home_.Path("tmp"));
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  const pid_t dead = vp::testing::DeadPid();
  const pid_t alive = ::getpid();
  fs::create_directories(Work("incoming"));
  const std::string enrol_dead = Leftover(Work("incoming"), "enrol", dead);
  const std::string enrol_alive = Leftover(Work("incoming"), "enrol", alive);
  const std::string verify_dead = Leftover(home_.Path("tmp"), "vox-verify", dead);
  const std::string evaluate_dead = Leftover(home_.Path("tmp"), "vox-evaluate", dead);
  const std::string verify_alive = Leftover(home_.Path("tmp"), "vox-verify", alive);

  ASSERT_EQ(Vox({"enrol", "alice", Speech("demo-abouttotry")}).status, 0);
  EXPECT_FALSE(fs::exists(enrol_dead));
  EXPECT_TRUE(fs::exists(enrol_alive));
  EXPECT_EQ(vp::testing::ListTree(Work("incoming")).size(), 2u) << "only the living process's folder";

  const VoxResult verified = Vox({"verify", "alice", Speech("vm-options")});
  EXPECT_LE(verified.status, 1) << verified.err;
  EXPECT_FALSE(fs::exists(verify_dead));
  EXPECT_FALSE(fs::exists(evaluate_dead));
  EXPECT_TRUE(fs::exists(verify_alive));
}

TEST_F(VoxTest, AKilledEnrolmentsCopiesGoWithTheNextEnrolment) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  std::vector<std::string> args{"enrol", "alice"};
  for (const std::string& prompt : LongPrompts()) args.push_back(Speech(prompt));
  auto running = Start(args);
  // Killed as soon as its folder of copies exists (it lives until all eight recordings are enrolled).
  std::optional<fs::path> folder;
  while (!folder) {
    if (fs::exists(Work("incoming"))) {
      for (const auto& entry : fs::directory_iterator(Work("incoming"))) folder = entry.path();
    }
    if (!folder) {
      int status = 0;
      ASSERT_EQ(::waitpid(running->pid(), &status, WNOHANG), 0) << "vox enrol ended before it was killed";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_EQ(::kill(running->pid(), SIGKILL), 0);
  const pid_t pid = running->pid();
  EXPECT_EQ(running->Wait().status, -1);
  EXPECT_THAT(folder->filename().string(), ::testing::StartsWith(".enrol.tmp" + std::to_string(pid) + "."));
  ASSERT_TRUE(fs::exists(*folder));

  const VoxResult next = Vox({"enrol", "bob", Speech("vm-options")});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(fs::is_empty(Work("incoming")));
}

}  // namespace
}  // namespace vox::testing
