// Faults in the middle of an enrolment or a save: a disk that fills at every
// step, and a process killed at several points. Afterwards every file under a
// final name is whole (the version before the call or the one a successful
// call writes) or absent, the shared files are whole, the next engine call
// removes the temporaries a killed process left, and the same recording
// enrols.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "vp/control/VocaproofCtrl.h"
#include "vp/pipelines/pipelines.h"
#include "vp/platform/file_io.h"
#include "vp/testing/dead_pid.h"
#include "vp/testing/file_size_limit.h"
#include "vp/testing/scoped_test_home.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using vp::testing::ReadText;

// Every regular file under folder with its contents.
Files Contents(const fs::path& folder) {
  Files files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.is_regular_file()) files[fs::relative(item.path(), folder).string()] = ReadText(item.path().string());
  }
  return files;
}

// The engine's temporaries: hidden names holding ".tmp<pid>.".
bool IsTemporary(const std::string& relative_name) {
  const std::string name = fs::path(relative_name).filename().string();
  return !name.empty() && name.front() == '.' && name.find(".tmp") != std::string::npos;
}

// Runs body in a child process and returns its exit code (-signal when a
// signal ended it). kill_after, when set, kills the child after that long.
int InChild(const std::function<int()>& body, std::optional<std::chrono::microseconds> kill_after = {}) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  if (kill_after) {
    std::this_thread::sleep_for(*kill_after);
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Exit codes of a child's enrolment.
int ExitCodeOf(long result) { return result == 1 ? 1 : result == 0 ? 2 : 3; }

class EngineFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work_ / "train");
    fs::create_directories(home_.root() / "in");
    fs::copy_file(VP_DEFAULT_MODEL_LIST, work_ / "ml1.text");
    for (const char* name : {"alice1.wav", "alice2.wav"}) {
      fs::copy_file(fs::path(VP_TEST_DATA_DIR) / "speech" / name, home_.root() / "in" / name);
    }
    ASSERT_EQ(Enrol(users_, {}), 1);  // alice1: the state every fault starts from
    before_ = Contents(work_);
    fs::copy(work_, pristine_, fs::copy_options::recursive);

    vp::UserRegistry users = users_;
    ASSERT_EQ(vp::Enrol(working(), users, "alice", In("alice2.wav"), [](long) {}), 1);
    after_ = Contents(work_);  // what a successful enrolment of alice2 leaves
    Restore();
  }

  std::string working() const { return work_.string() + "/"; }
  std::string In(const std::string& name) const { return home_.Path("in/" + name); }

  long Enrol(vp::UserRegistry& users, const vp::Progress& progress) {
    return vp::Enrol(working(), users, "alice", In(users.empty() ? "alice1.wav" : "alice2.wav"),
                     progress ? progress : [](long) {});
  }

  void Restore() {
    fs::remove_all(work_);
    fs::copy(pristine_, work_, fs::copy_options::recursive);
  }

  // Every file under a final name is whole: as before the call or as a
  // successful call leaves it; files the call does not write are untouched.
  void ExpectWholeOrAbsent(bool temporaries_allowed) {
    const Files now = Contents(work_);
    for (const auto& [name, text] : now) {
      SCOPED_TRACE(name);
      if (IsTemporary(name)) {
        EXPECT_TRUE(temporaries_allowed) << "a temporary stayed behind";
        continue;
      }
      const auto old_version = before_.find(name);
      const auto new_version = after_.find(name);
      // The training copy is whole as well before the front-end has rewritten
      // it at the working rate: a copy of the caller's file.
      const bool whole = (old_version != before_.end() && old_version->second == text) ||
                         (new_version != after_.end() && new_version->second == text) ||
                         (name == "train/alice2.wav" && text == ReadText(In("alice2.wav")));
      EXPECT_TRUE(whole) << "half-written or foreign";
    }
    for (const auto& [name, text] : before_) {
      if (after_.count(name) == 0 || name.rfind("train/alice1", 0) == 0) {
        EXPECT_TRUE(now.count(name)) << name << " was lost";
      }
    }
  }

  // The next call cleans up after a killed one and enrols the recording.
  void ExpectTheNextEnrolmentSucceeds() {
    vp::UserRegistry users = users_;
    EXPECT_EQ(Enrol(users, {}), 1);
    EXPECT_EQ(Contents(work_), after_);
  }

  vp::testing::ScopedTestHome home_;
  fs::path work_ = home_.root() / "work";
  fs::path pristine_ = home_.root() / "pristine";
  vp::UserRegistry users_;
  Files before_;
  Files after_;
};

TEST_F(EngineFaultTest, ADiskThatFillsAtAnyStepOfAnEnrolmentChangesNothing) {
  // The copy is about 64 kB, the feature file about 150 kB, the model file
  // about 2 kB, the floor and transition files below 1 kB: each limit stops
  // a different write.
  for (const rlim_t limit : {0, 100, 700, 1500, 3000, 20000, 60000, 70000, 120000, 200000, 400000, 1000000}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    const int code = InChild([&] {
      const vp::testing::ScopedFileSizeLimit small(limit);
      vp::UserRegistry users = users_;
      return ExitCodeOf(Enrol(users, {}));
    });
    ASSERT_TRUE(code == 1 || code == 2) << "exit " << code;
    EXPECT_EQ(Contents(work_), code == 1 ? after_ : before_);
    ExpectTheNextEnrolmentSucceeds();
    Restore();
  }
}

TEST_F(EngineFaultTest, AProcessKilledDuringAnEnrolmentLeavesWholeFiles) {
  for (const long at : {0L, 30L, 70L, 100L}) {
    SCOPED_TRACE("killed at progress " + std::to_string(at));
    const int code = InChild([&] {
      vp::UserRegistry users = users_;
      return ExitCodeOf(Enrol(users, [at](long value) {
        if (value == at) ::raise(SIGKILL);
      }));
    });
    EXPECT_EQ(code, -SIGKILL);
    ExpectWholeOrAbsent(/*temporaries_allowed=*/false);
    ExpectTheNextEnrolmentSucceeds();
    Restore();
  }
  // At arbitrary moments, in the middle of writes too.
  for (const int micros : {500, 2000, 5000, 10000, 20000, 40000, 80000, 160000}) {
    SCOPED_TRACE("killed after " + std::to_string(micros) + " us");
    InChild(
        [&] {
          vp::UserRegistry users = users_;
          return ExitCodeOf(Enrol(users, {}));
        },
        std::chrono::microseconds(micros));
    ExpectWholeOrAbsent(/*temporaries_allowed=*/true);
    ExpectTheNextEnrolmentSucceeds();
    Restore();
  }
}

TEST_F(EngineFaultTest, ADiskThatFillsDuringASaveKeepsTheOldConfiguration) {
  CVocaproofCtrl ctrl;
  ctrl.SetPath(working());
  ASSERT_EQ(ctrl.AddTrain("alice", In("alice1.wav")), 1);
  ASSERT_EQ(ctrl.AddTrain("bob", In("alice2.wav")), 1);
  const std::string path = home_.Path("users.xml");
  const std::string newer = home_.Path("newer.xml");
  ASSERT_EQ(ctrl.SaveConfig(newer), 1);
  vp::testing::WriteText(path, "<SAS/>\n");
  for (const rlim_t limit : {0, 10, 60, 120, 200, 300}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    const int code = InChild([&] {
      const vp::testing::ScopedFileSizeLimit small(limit);
      return static_cast<int>(ctrl.SaveConfig(path));
    });
    ASSERT_TRUE(code == 0 || code == 1) << "exit " << code;
    EXPECT_EQ(ReadText(path), code == 1 ? ReadText(newer) : "<SAS/>\n");
    EXPECT_EQ(Contents(home_.root()).count("users.xml"), 1u);
    for (const auto& item : fs::directory_iterator(home_.root())) {
      EXPECT_FALSE(IsTemporary(item.path().filename().string())) << item.path();
    }
  }
}

TEST_F(EngineFaultTest, TheNextCallRemovesTemporariesOfProcessesThatAreGone) {
  const std::string mark = ".tmp" + std::to_string(vp::testing::DeadPid()) + ".AbC123";
  const std::vector<std::string> stale = {working() + ".vfloor.text" + mark, working() + "train/.alice2.mfc" + mark,
                                          working() + "train/.doeval" + mark + ".wav",
                                          home_.Path(".users.xml" + mark)};
  for (const std::string& path : stale) vp::testing::WriteText(path, "left by a killed call");
  const std::string alive = working() + "train/.alice2.text.tmp" + std::to_string(::getpid()) + ".AbC123";
  vp::testing::WriteText(alive, "still being written");

  vp::UserRegistry users = users_;
  EXPECT_EQ(Enrol(users, {}), 1);
  CVocaproofCtrl ctrl;
  EXPECT_EQ(ctrl.SaveConfig(home_.Path("users.xml")), 1);
  for (const std::string& path : stale) EXPECT_FALSE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(alive)) << "the temporary of a running process stays";
}

}  // namespace
