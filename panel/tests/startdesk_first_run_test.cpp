// The first start finishes the installation (common setup program, client
// library registration, marker "OK"), later starts do nothing more, and
// Uninstall undoes the registration and the marker. A temporary program
// folder holds a stand-in setup program and a stand-in client library, which
// both log their calls to one file.

#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Form1.h"
#include "panel_fixture.h"
#include "vp/settings/settings_store.h"
#include "vp/testing/scoped_test_home.h"

namespace {

using vp::panel::testing::Button;
using vp::panel::testing::DesktopRecord;
using vp::panel::testing::FakeServices;
using vp::panel::testing::Message;
using vp::testing::ReadText;
using vp::testing::ScopedTestHome;
using vp::testing::WriteText;

// Title and text are compared together and exactly, so a changed letter in either fails the tests.
const Message kUnableToLoad{"Startdesk", "Unable to Load DLL. Kindly re-install this package"};
const Message kSure{"Startdesk", "Sure?"};

// Each test gets a new home, kit folder and log. home_ is declared first because kit_ and log_
// take their paths from it, and store_ is built while the temporary home is in place.
class StartdeskFirstRunTest : public ::testing::Test {
 protected:
  StartdeskFirstRunTest() {
    // Only the folders are made here; a test that installs no program or library gets the
    // "missing" case.
    std::filesystem::create_directories(kit_ + "/Commontoall");
    std::filesystem::create_directories(kit_ + "/MaskedDemoDLL1");
    ::setenv("VP_STAND_IN_MODULE_LOG", log_.c_str(), 1);
  }
  ~StartdeskFirstRunTest() override { ::unsetenv("VP_STAND_IN_MODULE_LOG"); }

  // A setup program that logs "setup".
  void InstallSetupProgram() {
    const std::string path = kit_ + "/Commontoall/setupcommon";
    WriteText(path, "#!/bin/sh\necho setup >> '" + log_ + "'\n");
    // Without the execute bit the program could not be started.
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  }
  // The client library: a link to library.
  void InstallLibrary(const std::string& library) {
    // create_symlink accepts a target that does not exist, which the dangling case needs, but
    // throws if the link's name is already taken.
    std::filesystem::create_symlink(library, kit_ + "/MaskedDemoDLL1/Voxbridge.so");
  }
  void InstallKit() {
    InstallSetupProgram();
    InstallLibrary(VP_STAND_IN_MODULE);
  }

  // One start of the panel: a new form, loaded.
  DesktopRecord Start() {
    // Declared before form, because the fake services keep a reference to it: the form is
    // destroyed first.
    DesktopRecord desktop;
    Form1 form(FakeServices(kit_, desktop));
    form.Form_Load();
    return desktop;
  }

  // Clicks Uninstall, answering Yes or No.
  DesktopRecord Uninstall(bool yes) {
    DesktopRecord desktop;
    desktop.answer_yes = yes;
    Form1 form(FakeServices(kit_, desktop));
    // click() runs the connected handler before it returns, so the record is complete. Form_Load
    // is not called, so the log gains only what the click causes.
    Button(form, "Command86")->click();
    return desktop;
  }

  // One entry for each logged line; empty while nothing has been logged.
  std::vector<std::string> Calls() const {
    std::istringstream lines(ReadText(log_));
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    return calls;
  }

  // nullopt means that no value is stored, as after an uninstall; an empty stored string is a
  // different answer.
  std::optional<std::string> Marker() const { return store_.Read("DLLSetups", "Value"); }

  ScopedTestHome home_;
  const std::string kit_ = home_.Path("kit");
  const std::string log_ = home_.Path("calls.log");
  vp::settings::SettingsStore store_{"SonacheckSDKInstall"};
};

TEST_F(StartdeskFirstRunTest, FirstStartRunsSetupThenRegistersThenStoresTheMarker) {
  InstallKit();
  // What each pump step finds done so far.
  enum Stage { kNothing, kSetupRan, kRegistered, kMarked };
  std::vector<Stage> stages;
  DesktopRecord desktop;
  desktop.on_pump_step = [&] {
    const std::vector<std::string> calls = Calls();
    Stage stage = kNothing;
    // The latest stage is tested first, because the conditions for the earlier ones still hold
    // then: once the marker is stored, the log also has its two lines.
    if (Marker() == "OK") {
      stage = kMarked;
    } else if (calls.size() >= 2 && calls[1] == "register") {
      stage = kRegistered;
    } else if (!calls.empty()) {
      stage = kSetupRan;
    }
    stages.push_back(stage);
  };
  {
    Form1 form(FakeServices(kit_, desktop));
    form.Form_Load();
  }
  EXPECT_EQ(Calls(), (std::vector<std::string>{"setup", "register"}));
  EXPECT_EQ(Marker(), "OK");
  EXPECT_TRUE(desktop.notices.empty());

  // Three steps before the setup program, at least one while waiting for it,
  // three after it, one after the registration, none after the marker.
  const auto count = [&](Stage s) { return std::count(stages.begin(), stages.end(), s); };
  // An assertion that stops the test, since the next line reads up to begin() + 3.
  ASSERT_GE(stages.size(), 3u);
  EXPECT_EQ(std::vector<Stage>(stages.begin(), stages.begin() + 3), std::vector<Stage>(3, kNothing));
  // Steps during the wait vary with the setup program's run time and can fall before or after its
  // log line, so only a lower bound is checked.
  EXPECT_GE(count(kSetupRan), 3);
  EXPECT_EQ(count(kRegistered), 1);
  EXPECT_EQ(count(kMarked), 0);
  // The enumerators rise in the order of the work, so a sorted list means that no step saw an
  // earlier stage after a later one.
  EXPECT_TRUE(std::is_sorted(stages.begin(), stages.end()));
}

TEST_F(StartdeskFirstRunTest, SecondStartRunsNothing) {
  InstallKit();
  Start();
  const DesktopRecord second = Start();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"setup", "register"}));
  // Not even one pump step: the marker is looked at before the first of them.
  EXPECT_EQ(second.pump_steps, 0);
  EXPECT_EQ(Marker(), "OK");
}

TEST_F(StartdeskFirstRunTest, OnlyAnExactOKCountsAsDone) {
  InstallKit();
  // Case and blanks count, and an empty value is not "OK" either. Each of these leads to a full
  // run that overwrites the marker.
  for (const char* marker : {"ok", "Ok", "OK ", " OK", "", "done"}) {
    SCOPED_TRACE(std::string("marker \"") + marker + "\"");
    // Lets each round expect the same two lines; remove accepts a file that is not there, as in
    // the first round.
    std::filesystem::remove(log_);
    ASSERT_TRUE(store_.Write("DLLSetups", "Value", marker));
    Start();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"setup", "register"}));
    EXPECT_EQ(Marker(), "OK");
  }
}

TEST_F(StartdeskFirstRunTest, LibraryThatCannotBeLoadedIsReportedAndNotRetried) {
  InstallSetupProgram();
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"missing", [] {}},
      {"not a library", [&] { WriteText(kit_ + "/MaskedDemoDLL1/Voxbridge.so", "not a library\n"); }},
      {"dangling link", [&] { InstallLibrary(home_.Path("nowhere/Voxbridge.so")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous round's file or link. Without this the dangling round would fail in
    // create_symlink, as the text file of the round before would hold the name.
    std::filesystem::remove(kit_ + "/MaskedDemoDLL1/Voxbridge.so");
    std::filesystem::remove(log_);
    ASSERT_TRUE(store_.Remove("DLLSetups", "Value"));
    c.make();
    const DesktopRecord first = Start();
    EXPECT_EQ(first.notices, std::vector<Message>{kUnableToLoad});
    EXPECT_EQ(Calls(), std::vector<std::string>{"setup"});
    // The marker is stored although the registration failed, which is why the second start stays
    // silent.
    EXPECT_EQ(Marker(), "OK");
    const DesktopRecord second = Start();
    EXPECT_TRUE(second.notices.empty());
  }
}

TEST_F(StartdeskFirstRunTest, MissingEntryPointIsSkippedSilently) {
  InstallSetupProgram();
  InstallLibrary(VP_MODULE_WITHOUT_ENTRY_POINTS);
  const DesktopRecord first = Start();
  // Unlike a library that cannot be loaded, one without the entry point brings no notice, and the
  // marker is stored all the same.
  EXPECT_TRUE(first.notices.empty());
  EXPECT_EQ(Calls(), std::vector<std::string>{"setup"});
  EXPECT_EQ(Marker(), "OK");
}

TEST_F(StartdeskFirstRunTest, SetupProgramThatCannotStartLetsLoadGoOn) {
  InstallLibrary(VP_STAND_IN_MODULE);
  // The missing case comes first, since the file written in the second round stays. That file gets
  // no chmod, so it cannot be started.
  for (bool present : {false, true}) {
    SCOPED_TRACE(present ? "not executable" : "missing");
    std::filesystem::remove(log_);
    ASSERT_TRUE(store_.Remove("DLLSetups", "Value"));
    if (present) WriteText(kit_ + "/Commontoall/setupcommon", "#!/bin/sh\necho setup >> '" + log_ + "'\n");
    const DesktopRecord first = Start();
    EXPECT_EQ(Calls(), std::vector<std::string>{"register"});
    // Three steps before the setup program, three after it and one after the registration make 7;
    // ShellWait adds none for a program that cannot start.
    EXPECT_EQ(first.pump_steps, 7);
    EXPECT_EQ(Marker(), "OK");
  }
}

TEST_F(StartdeskFirstRunTest, UninstallAnsweredNoChangesNothing) {
  InstallKit();
  Start();
  const DesktopRecord desktop = Uninstall(false);
  EXPECT_EQ(desktop.questions, std::vector<Message>{kSure});
  EXPECT_EQ(Calls(), (std::vector<std::string>{"setup", "register"}));
  EXPECT_EQ(Marker(), "OK");
  EXPECT_TRUE(desktop.opened.empty());
}

TEST_F(StartdeskFirstRunTest, UninstallUnregistersForgetsTheMarkerAndCanBeRepeated) {
  InstallKit();
  Start();
  // A second value in the same store, to show that Uninstall removes the marker and leaves its
  // neighbours.
  ASSERT_TRUE(store_.Write("Support", "Address", "help@example.org"));

  const DesktopRecord first = Uninstall(true);
  EXPECT_EQ(first.questions, std::vector<Message>{kSure});
  EXPECT_TRUE(first.notices.empty());
  EXPECT_EQ(Calls(), (std::vector<std::string>{"setup", "register", "unregister"}));
  EXPECT_EQ(Marker(), std::nullopt);

  // The marker is already gone: nothing more is deleted and nothing fails.
  const DesktopRecord second = Uninstall(true);
  EXPECT_TRUE(second.notices.empty());
  // The library is called again although the marker is gone: unregistering does not depend on it.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"setup", "register", "unregister", "unregister"}));
  EXPECT_EQ(Marker(), std::nullopt);
  EXPECT_EQ(store_.Read("Support", "Address"), "help@example.org");

  // The next start finishes the installation again.
  std::filesystem::remove(log_);
  Start();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"setup", "register"}));
  EXPECT_EQ(Marker(), "OK");
}

TEST_F(StartdeskFirstRunTest, UninstallReportsALibraryThatCannotBeLoadedAndStillForgets) {
  // The marker is written directly and no library is installed, so the load fails while there is
  // still a marker to forget.
  ASSERT_TRUE(store_.Write("DLLSetups", "Value", "OK"));
  const DesktopRecord desktop = Uninstall(true);
  EXPECT_EQ(desktop.notices, std::vector<Message>{kUnableToLoad});
  EXPECT_EQ(Marker(), std::nullopt);
}

}  // namespace
