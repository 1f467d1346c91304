// ctlsetup started as a user starts it: it hands regsvr the engine file of the
// user's working folder, hidden, and ends before regsvr does.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "registration_command.h"
#include "vp/testing/scoped_test_home.h"
#include "vp/testing/test_folder.h"

extern char** environ;

namespace vp::ctlsetup {
namespace {

namespace fs = std::filesystem;
using vp::testing::ReadText;
using vp::testing::ScopedTestHome;
using vp::testing::WriteText;

// A stand-in for regsvr that records, into `record`, where its standard
// streams lead ("streams") and its arguments one per line ("args"), each file
// appearing whole, then takes two seconds more before it writes "finished".
// It also writes to its standard output and error, which must lead nowhere
// the caller sees.
void WriteStandIn(const fs::path& path, const fs::path& record) {
  // Single quotes keep spaces in the path literal for the shell, so record itself must not contain
  // a single quote.
  const std::string dir = "'" + record.string() + "'";
  // Results go to a .tmp name and are then renamed, so whoever sees the file can read it whole. $$
  // remains the script's own pid inside $( ), so readlink reports the script's streams and not the
  // pipe of the substitution.
  WriteText(path.string(),
            "#!/bin/sh\n"
            "echo 'stand-in output'\n"
            "echo 'stand-in error' >&2\n"
            "streams=$(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done)\n"
            "echo \"$streams\" > " + dir + "/streams.tmp\n"
            "mv " + dir + "/streams.tmp " + dir + "/streams\n"
            "printf '%s\\n' \"$@\" > " + dir + "/args.tmp\n"
            "mv " + dir + "/args.tmp " + dir + "/args\n"
            "sleep 2\n"
            ": > " + dir + "/finished\n");
  // The execute bit is needed in both places: for the check beside ctlsetup and for the search on
  // PATH.
  fs::permissions(path, fs::perms::owner_all);
}

struct ProgramRun {
  // Stays -1 when the program could not be started or was ended by a signal, so it differs from
  // any real exit status (0 to 255).
  int status = -1;
  std::string out;
  std::string err;
};

// Runs program with args and the current environment; waits for it alone.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& logs) {
  std::vector<std::string> text{program};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string out = (logs / "ctlsetup.out").string();
  const std::string err = (logs / "ctlsetup.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files, not pipes: reading a pipe to its end would block while a process left
  // running still held it open, and ctlsetup would seem to wait.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  // The child gets the environment as it is now, so the variables it depends on must be set before
  // RunProgram is called.
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ProgramRun run;
  if (error != 0) return run;
  int status = 0;
  // A signal may interrupt the wait, which is then repeated; any other error ends the loop.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadText(out);
  run.err = ReadText(err);
  return run;
}

// Waits for a file the stand-in writes; the limit only guards against a hang.
bool AppearsWithinAMinute(const fs::path& path) {
  // The steady clock keeps the limit right even if the system time is changed meanwhile.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct StartCase {
  const char* name;
  std::vector<std::string> args;
  bool regsvr_beside;  // else found on PATH
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name in a failure
// instead of its bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class CtlsetupStartTest : public ::testing::TestWithParam<StartCase> {
 protected:
  ScopedTestHome home_;
};

TEST_P(CtlsetupStartTest, StartsRegsvrHiddenOnTheEngineFileAndReturnsFirst) {
  const StartCase& c = GetParam();
  // The space in the folder name shows that the path to regsvr gets through without quoting.
  const fs::path bin = home_.root() / "kit bin";
  const fs::path tools = home_.root() / "other tools";
  const fs::path record = home_.root() / "record";
  const fs::path logs = home_.root() / "logs";
  for (const fs::path& dir : {bin, tools, record, logs}) fs::create_directories(dir);
  const fs::path ctlsetup = bin / "ctlsetup";
  // ctlsetup looks for regsvr beside the file that /proc/self/exe leads to, so bin needs a real
  // copy; a symbolic link would resolve to the folder of the original.
  fs::copy_file(CTLSETUP_PROGRAM, ctlsetup);
  WriteStandIn((c.regsvr_beside ? bin : tools) / "regsvr", record);
  // The double space would shrink to one if the path were split into words and joined again, and
  // the comparison of args would show it.
  const std::string system_dir = home_.Path("system dir/with  spaces");
  ScopedTestHome::Set("VOCAPROOF_SYSTEM_DIR", system_dir.c_str());
  // Copied into a string because changing the environment may invalidate the pointer getenv
  // returned.
  const std::optional<std::string> saved_path =
      ::getenv("PATH") ? std::optional<std::string>(::getenv("PATH")) : std::nullopt;
  ScopedTestHome::Set("PATH", (tools.string() + ":/usr/bin:/bin").c_str());
  const ProgramRun run = RunProgram(ctlsetup.string(), c.args, logs);
  const bool finished_before_return = fs::exists(record / "finished");
  // Restored ahead of the first ASSERT, which on failure leaves the test and would skip this.
  ScopedTestHome::Set("PATH", saved_path ? saved_path->c_str() : nullptr);

  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(finished_before_return) << "ctlsetup waited for regsvr";
  ASSERT_TRUE(AppearsWithinAMinute(record / "args")) << "regsvr was not started";
  EXPECT_EQ(ReadText((record / "args").string()), "/s\n/c\n" + system_dir + "/Vocaproof/vocaproof.so\n");
  EXPECT_EQ(ReadText((record / "streams").string()), "/dev/null\n/dev/null\n/dev/null\n");
  ASSERT_TRUE(AppearsWithinAMinute(record / "finished"));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// Crosses the two places of regsvr with and without arguments; the expectations are the same
// because ctlsetup ignores its arguments. The names become part of the test names, so they may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ArgumentsAndRegsvrPlaces, CtlsetupStartTest,
    ::testing::Values(StartCase{"NoArgumentsRegsvrBeside", {}, true},
                      StartCase{"ArgumentsRegsvrBeside", {"/u", "--help", "other file.so"}, true},
                      StartCase{"NoArgumentsRegsvrOnPath", {}, false},
                      StartCase{"ArgumentsRegsvrOnPath", {"-x", ""}, false}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(CtlsetupEngineFileTest, FollowsTheSystemDirectoryAndIsAbsentWithoutOne) {
  struct Case {
    const char* system_dir;
    const char* data_home;
    const char* home;
    std::optional<std::string> expected;
  };
  // Precedence runs from VOCAPROOF_SYSTEM_DIR over XDG_DATA_HOME to HOME with .local/share added.
  // An empty value counts as unset, and a relative HOME gives no directory at all.
  const Case cases[] = {
      {"/srv/sys dir/", "/data", "/home/u", "/srv/sys dir/Vocaproof/vocaproof.so"},
      {nullptr, "/data", "/home/u", "/data/Vocaproof/vocaproof.so"},
      {"", "", "/home/u", "/home/u/.local/share/Vocaproof/vocaproof.so"},
      {nullptr, nullptr, nullptr, std::nullopt},
      {"", "", "", std::nullopt},
      {nullptr, "data", "/home/u", "/home/u/.local/share/Vocaproof/vocaproof.so"},  // relative XDG is ignored
      {nullptr, nullptr, "home/u", std::nullopt},
      {nullptr, "data", "home/u", std::nullopt},
  };
  ScopedTestHome home;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.value_or("(none)"));
    // Each row sets or clears all three variables, so nothing carries over from the row before.
    ScopedTestHome::Set("VOCAPROOF_SYSTEM_DIR", c.system_dir);
    ScopedTestHome::Set("XDG_DATA_HOME", c.data_home);
    ScopedTestHome::Set("HOME", c.home);
    EXPECT_EQ(EngineFile(), c.expected);
  }
}

TEST(CtlsetupCommandTest, TakesRegsvrBesideOnlyWhenItIsAnExecutableFile) {
  ScopedTestHome home;
  const fs::path folder = home.root() / "bin";
  fs::create_directories(folder);
  const std::vector<std::string> arguments{"/s", "/c", "/x y/Vocaproof/vocaproof.so"};

  // No such file yet, so the bare name is kept for the search on PATH.
  EXPECT_EQ(MakeRegistrationCommand(arguments[2], folder.string()).program, "regsvr");
  WriteText((folder / "regsvr").string(), "#!/bin/sh\n");
  // A regular file with no execute bit passes the first check and fails only at access, even when
  // the tests run as root.
  fs::permissions(folder / "regsvr", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(MakeRegistrationCommand(arguments[2], folder.string()).program, "regsvr") << "not executable";
  fs::permissions(folder / "regsvr", fs::perms::owner_all);
  const RegistrationCommand command = MakeRegistrationCommand(arguments[2], folder.string());
  EXPECT_EQ(command.program, (folder / "regsvr").string());
  EXPECT_EQ(command.arguments, arguments);
  // main passes an empty folder when it cannot read its own path; the executable regsvr made above
  // must then be left alone.
  EXPECT_EQ(MakeRegistrationCommand(arguments[2], "").program, "regsvr");
}

}  // namespace
}  // namespace vp::ctlsetup
