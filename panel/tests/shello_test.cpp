// ShellWait: starts a program without a shell and returns once it has ended,
// pumping meanwhile; a program that cannot start returns at once.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "shello.h"
#include "vp/testing/scoped_test_home.h"

namespace {

using vp::panel::ShellWait;
using vp::testing::ReadText;
using vp::testing::ScopedTestHome;
using vp::testing::WriteText;

class ShellWaitTest : public ::testing::Test {
 protected:
  std::string Program(const std::string& name, const std::string& body) {
    const std::string path = home_.Path(name);
    WriteText(path, "#!/bin/sh\n" + body);
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
  }

  ScopedTestHome home_;
  int pump_steps_ = 0;
};

TEST_F(ShellWaitTest, ReturnsOnlyAfterTheProgramHasEnded) {
  const std::string done = home_.Path("done");
  const std::string program = Program("slow", "sleep 0.3\necho finished > '" + done + "'\n");
  EXPECT_EQ(ShellWait(program, [&] { ++pump_steps_; }), 0);
  EXPECT_EQ(ReadText(done), "finished\n");
  EXPECT_GE(pump_steps_, 1);
}

TEST_F(ShellWaitTest, PumpsWhileTheProgramRuns) {
  // The program ends only once a pump step has created "go"; it gives up
  // after about ten seconds so that a fault cannot hang the test.
  const std::string go = home_.Path("go");
  const std::string outcome = home_.Path("outcome");
  const std::string program = Program("waiter",
                                      "i=0\n"
                                      "while [ ! -e '" + go + "' ]; do\n"
                                      "  i=$((i+1)); [ $i -gt 1000 ] && { echo gave-up > '" + outcome + "'; exit 1; }\n"
                                      "  sleep 0.01\n"
                                      "done\n"
                                      "echo saw-go > '" + outcome + "'\n");
  ShellWait(program, [&] {
    ++pump_steps_;
    WriteText(go, "");
  });
  EXPECT_EQ(ReadText(outcome), "saw-go\n");
}

TEST_F(ShellWaitTest, ArgumentsAreNotSplitByAShell) {
  // A path with a space and shell characters is one program name.
  std::filesystem::create_directories(home_.Path("a b;c"));
  const std::string ran = home_.Path("ran");
  const std::string program = Program("a b;c/setup $x", "echo ran > '" + ran + "'\n");
  ShellWait(program, [&] { ++pump_steps_; });
  EXPECT_EQ(ReadText(ran), "ran\n");
}

TEST_F(ShellWaitTest, ProgramThatCannotStartReturnsAtOnce) {
  WriteText(home_.Path("not-executable"), "#!/bin/sh\nexit 0\n");
  std::filesystem::create_directories(home_.Path("folder"));
  for (const std::string name : {"missing", "not-executable", "folder", ""}) {
    SCOPED_TRACE(name);
    pump_steps_ = 0;
    EXPECT_EQ(ShellWait(name.empty() ? "" : home_.Path(name), [&] { ++pump_steps_; }), 0);
    EXPECT_EQ(pump_steps_, 0);
  }
}

}  // namespace
