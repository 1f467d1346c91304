// vox setup prepares the kit once and again; --check reports each item.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "vox_fixture.h"
#include "vp/testing/file_capture_device.h"

namespace vox::testing {
namespace {

namespace fs = std::filesystem;

// item -> whether it is ok, from vox setup --check --json.
std::map<std::string, bool> CheckedItems(const VoxResult& result) {
  std::map<std::string, bool> items;
  // Lines are keyed by item, so a repeated item keeps only its last value. at() throws on a line
  // that lacks "item" or "ok", which fails the test instead of reading as not ok.
  for (const nlohmann::json& line : result.JsonLines()) items[line.at("item")] = line.at("ok");
  return items;
}

TEST_F(VoxTest, SetupPreparesTheKitAndRepeatsSafely) {
  const VoxResult first = Vox({"setup", "--json"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(fs::is_directory(Work("train")));
  EXPECT_EQ(vp::testing::ReadText(Work("ml1.text")), vp::testing::ReadText(VP_MODEL_LIST));
  // is_symlink looks at the link itself while equivalent follows it, so a copy of the module would
  // not pass.
  ASSERT_TRUE(fs::is_symlink(Work("vocaproof.so")));
  EXPECT_TRUE(fs::equivalent(Work("vocaproof.so"), VP_ENGINE_MODULE));
  const std::string registry = vp::testing::ReadText(home_.registry());
  EXPECT_THAT(registry, ::testing::HasSubstr("VOCAPROOF.VocaproofCtrl.1"));
  EXPECT_THAT(registry, ::testing::HasSubstr("Voxbridge.VoxEngine"));

  // A stale link from an older installation is replaced; a user's own model list is kept.
  fs::remove(Work("vocaproof.so"));
  // The remove above frees the name, because create_symlink throws when the name is taken.
  fs::create_symlink("/nonexistent/vocaproof.so", Work("vocaproof.so"));
  vp::testing::WriteText(Work("ml1.text"), "1 speaker\n");
  const VoxResult again = Vox({"setup", "--json"});
  ASSERT_EQ(again.status, 0) << again.err;
  // Comparing the whole map catches a missing or an extra step as well as a wrong result; the
  // order of the lines is not tested.
  std::map<std::string, std::string> steps;
  for (const nlohmann::json& line : again.JsonLines()) steps[line.at("step")] = line.at("result");
  EXPECT_EQ(steps, (std::map<std::string, std::string>{{"working folder", "exists"},
                                                       {"training folder", "exists"},
                                                       {"model list", "exists"},
                                                       {"engine link", "replaced"},
                                                       {"engine", "registered"},
                                                       {"client engine", "registered"}}));
  EXPECT_TRUE(fs::equivalent(Work("vocaproof.so"), VP_ENGINE_MODULE));
  EXPECT_EQ(vp::testing::ReadText(Work("ml1.text")), "1 speaker\n");
}

TEST_F(VoxTest, CheckReportsEachItemAndChangesNothing) {
  vp::testing::ScopedTestHome::Set("VOCAPROOF_CAPTURE_DEVICE", "vox_test_no_such_device");
  // This must run before SetUpKit, while the test's home is still bare, so that every item is
  // expected to be false.
  const VoxResult before = Vox({"setup", "--check", "--json"});
  EXPECT_EQ(before.status, 1);
  EXPECT_EQ(CheckedItems(before), (std::map<std::string, bool>{{"engine registered", false},
                                                               {"client engine registered", false},
                                                               {"working folder", false},
                                                               {"model list", false},
                                                               {"engine link", false},
                                                               {"lock program", false},
                                                               {"capture device", false}}));
  // Reporting the folders and the registry as missing must not have created them.
  EXPECT_FALSE(fs::exists(home_.Path("system")));
  EXPECT_FALSE(fs::exists(home_.registry()));

  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  // The listing and the registry text are taken after the setup and compared again after the next
  // check, to show that it left both as they were.
  const std::vector<std::string> tree = vp::testing::ListTree(home_.Path("system"));
  const std::string registry = vp::testing::ReadText(home_.registry());
  const VoxResult text = Vox({"setup", "--check"});
  // Still 1 although the engine is registered: the lock program and the capture device are
  // missing.
  EXPECT_EQ(text.status, 1);
  EXPECT_THAT(text.out, ::testing::HasSubstr("missing  lock program"));
  // The suggested command has to carry this test's own lock prefix, read here from the environment
  // that vox inherits.
  EXPECT_THAT(text.out, ::testing::HasSubstr(std::string("fix: VOCAPROOF_LOCK_PREFIX='") +
                                             ::getenv("VOCAPROOF_LOCK_PREFIX") + "' vocaproof-locks &"));
  EXPECT_THAT(text.out, ::testing::HasSubstr("set VOCAPROOF_CAPTURE_DEVICE"));
  EXPECT_THAT(text.out, ::testing::HasSubstr("ok       engine registered"));
  EXPECT_EQ(vp::testing::ListTree(home_.Path("system")), tree);
  EXPECT_EQ(vp::testing::ReadText(home_.registry()), registry);

  // With the lock program running and a capture device, everything is ok.
  vp::testing::ScopedTestHome::Set("VOCAPROOF_CAPTURE_DEVICE", nullptr);
  vp::testing::UseFileDevice(home_, vp::testing::LoadSpeech(22050, 1));
  const pid_t lock_program = ::fork();
  ASSERT_GE(lock_program, 0);
  // The child becomes the lock program. If execl returns, it has failed, and _exit ends the copy
  // without running the test's destructors or exit handlers.
  if (lock_program == 0) {
    ::execl(VP_LOCK_PROGRAM, VP_LOCK_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string mutex = std::string("/dev/shm/") + ::getenv("VOCAPROOF_LOCK_PREFIX") + "cVoiceMutex";
  // Waits for the mutex to appear, at most 200 x 25 ms = 5 seconds; after that the check runs
  // anyway and its expectations fail.
  for (int i = 0; i < 200 && !fs::exists(mutex); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const VoxResult after = Vox({"setup", "--check", "--json"});
  ::kill(lock_program, SIGTERM);
  ::waitpid(lock_program, nullptr, 0);
  EXPECT_EQ(after.status, 0) << after.out;
  for (const auto& [item, ok] : CheckedItems(after)) EXPECT_TRUE(ok) << item;
}

// The "lock program" item of vox setup --check --json.
nlohmann::json LockProgramItem(const VoxResult& result) {
  for (const nlohmann::json& line : result.JsonLines()) {
    if (line.at("item") == "lock program") return line;
  }
  // A JSON null. value() throws on null, so a report without this item fails the test rather than
  // yielding the caller's default.
  return {};
}

// Whatever stands under a mutex's name, the check names that cause and the
// prefix in use, and its fix, run in a shell, makes the item ok.
TEST_F(VoxTest, CheckNamesTheLockProgramsCauseAndAFixThatWorks) {
  // One thing planted under the record mutex's name, and the words the check must then use for it.
  struct Case {
    const char* label;
    std::function<int(const std::string& path)> plant;  // 0 on success; null: nothing planted
    const char* cause;
  };
  const Case cases[] = {
      {"nothing", nullptr, "vocaproof-locks is not running with the prefix VOCAPROOF_LOCK_PREFIX="},
      {"named pipe", [](const std::string& path) { return ::mkfifo(path.c_str(), 0600); }, "is a named pipe"},
      {"writable by others",
       [](const std::string& path) {
         // O_EXCL makes planting fail if the name is already taken.
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
         // The mode given to open is cut by the umask (0666 under 022 becomes 0644), so the write
         // bit for others has to be set afterwards. After a failed open this fails too, and -1 is
         // returned below.
         const int changed = ::fchmod(fd, 0666);
         ::close(fd);
         return fd < 0 ? -1 : changed;
       },
       "is writable by other users"},
  };
  // Copied before the loop, which overwrites the variable. Each case appends its own number, so a
  // base of "p." gives "p.0.", "p.1." and "p.2.", and no case meets the mutexes of another.
  const std::string base_prefix = ::getenv("VOCAPROOF_LOCK_PREFIX");
  // The fix calls the program by its bare name, so the script below puts this folder first in
  // PATH.
  const std::string lock_folder = fs::path(VP_LOCK_PROGRAM).parent_path().string();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string prefix = base_prefix + std::to_string(n++) + ".";
    vp::testing::ScopedTestHome::Set("VOCAPROOF_LOCK_PREFIX", prefix.c_str());
    const std::string record_mutex = "/dev/shm/" + prefix + "srecordmutex";
    if (c.plant) {
      ASSERT_EQ(c.plant(record_mutex), 0);
    }

    const nlohmann::json item = LockProgramItem(Vox({"setup", "--check", "--json"}));
    // The default is true so that an item without "ok" fails here.
    ASSERT_EQ(item.value("ok", true), false) << item;
    EXPECT_THAT(item.value("detail", ""), ::testing::HasSubstr(c.cause));
    EXPECT_THAT(item.value("detail", ""), ::testing::HasSubstr(prefix));
    const std::string fix = item.value("fix", "");
    // Cuts off a remark in brackets after the command: "cmd &   (note)" becomes "cmd &". Without a
    // remark find gives npos and the whole text stays.
    const std::string command = fix.substr(0, fix.find("   ("));
    // The script relies on the trailing &: it lets the shell return while the program runs on, and
    // $! then holds the program's process id.
    ASSERT_EQ(command.back(), '&') << fix;

    const std::string pid_file = home_.Path("lock-program.pid");
    const std::string script = "PATH='" + lock_folder + "':$PATH; " + command + " echo $! > '" + pid_file + "'";
    // The braces make the redirection cover the background program as well. The status is that of
    // the final echo, so 0 does not yet show that the lock program works; the loop below does.
    ASSERT_EQ(std::system(("{ " + script + "; } >/dev/null 2>&1").c_str()), 0) << script;
    bool ok = false;
    // Asks vox itself until the item is ok, pausing 25 ms before each of at most 400 tries.
    for (int i = 0; i < 400 && !ok; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      ok = LockProgramItem(Vox({"setup", "--check", "--json"})).value("ok", false);
    }
    EXPECT_TRUE(ok) << "after: " << command;
    const pid_t lock_program = std::stoi(vp::testing::ReadText(pid_file));
    ::kill(lock_program, SIGTERM);
    // The shell started the program, so it is not a child of this test and waitpid cannot wait for
    // it. The mutex's disappearance shows that it has cleaned up.
    for (int i = 0; i < 400 && fs::exists(record_mutex); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_FALSE(fs::exists(record_mutex));
    std::error_code ignored;
    fs::remove(record_mutex, ignored);  // what a failed fix left
  }
}

}  // namespace
}  // namespace vox::testing
