// What each button opens: the exact path below the program folder, handed to
// the desktop's "open" with the hourglass showing; language names open
// nothing; "Support / Assistance" mails the support address.

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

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
using vp::testing::ScopedTestHome;

// Nothing is opened for real, so the folder need not exist.
const std::string kProgramFolder = "/srv/startdesk kit";

// Tables pair a button's object name with the paths its click must hand over, and the fixture
// drives a real form against recording fakes. ExpectOpens walks a table, prefixes each path with
// the program folder and compares it with what Click returns. Click empties the shared record
// before pressing the button, so the record holds one click's effects until the next. The last two
// tests vary the inputs instead: the program folder's spelling and the stored support address.
struct ClickCase {
  std::string button;
  std::vector<std::string> opened;  // relative to the program folder
};

// Order within a row matters because the lists are compared as vectors: Command14 must open the
// TAPI folder first and the VoIP folder second. A trailing slash marks a folder target and is part
// of the expected string.
const std::vector<ClickCase> kDocumentCases = {
    {"Command3", {"/SDK Introduction/Index.htm"}},
    {"Command2", {"/Requirements/Requirements.txt"}},
    {"Command6", {"/MaskedDemoDLL/readme.txt"}},
    {"Command10", {"/Samples (Applications)/readme.txt"}},
    {"Command85", {"/Samples (Applications)/WebPage Embedded/"}},
    {"Command11", {"/Samples (Applications)/Desktop Voice Verification/"}},
    {"Command12", {"/Samples (Applications)/Embedded C MicroControllers/"}},
    {"Command13", {"/Samples (Applications)/Server-side ASP.Net/"}},
    {"Command14", {"/Samples (Applications)/Telephony TAPI/", "/Samples (Applications)/Telephony VoIP SIP/"}},
    {"Command15", {"/Samples (Applications)/Voice Recording Applet/"}},
    {"Command16", {"/Samples (Applications)/WinLogon Stub Voice Verification/"}},
    {"Command22", {"/World Languages Samples/readme.txt"}},
    {"Command31", {"/Help Documentation/help.htm"}},
    {"Command8", {"/Redistribution/redistribution.txt"}},
    {"Command9", {"/Programming Languages Samples/readme.txt"}},
    {"Command17", {"/Programming Languages Samples/VB/Winlogon.vbp"}},
    {"Command18", {"/Programming Languages Samples/VC++/Mirtest.exe"}},
    {"Command19", {"/Programming Languages Samples/Delphi/Readme.txt"}},
    {"Command20", {"/Programming Languages Samples/DotNet/WindowsApplication1/WindowsApplication1.sln"}},
    {"Command21", {"/Programming Languages Samples/C++/Readme.txt"}},
    {"Command84", {"/tenreasons/index.htm"}},
    {"Command1", {"/PME/Index.htm"}},
    {"Command32", {"/ROI/plometroi.pdf"}},
    {"Command81", {"/Case Studies/CaseStudy.pdf"}},
    {"Command82", {"/Promo/plometbro.pdf"}},
};

// The numbering is irregular: Command29 is the client folder and Command30 the server folder for
// Arabic, while in the later pairs the client has the even number and the server the odd one below
// it. Paths are compared character for character, so renaming a folder means changing its row here
// as well as the form.
const std::vector<ClickCase> kClientServerCases = {
    {"Command29", {"/World Languages Samples/ClientDLL/Arabic/"}},
    {"Command30", {"/World Languages Samples/ServerDLL/Arabic/"}},
    {"Command36", {"/World Languages Samples/ClientDLL/Brazil/"}},
    {"Command35", {"/World Languages Samples/ServerDLL/Brazil/"}},
    {"Command38", {"/World Languages Samples/ClientDLL/Bulgarian/"}},
    {"Command37", {"/World Languages Samples/ServerDLL/Bulgarian/"}},
    {"Command40", {"/World Languages Samples/ClientDLL/Chinese Simplified/"}},
    {"Command39", {"/World Languages Samples/ServerDLL/Chinese Simplified/"}},
    {"Command42", {"/World Languages Samples/ClientDLL/Chinese Traditional/"}},
    {"Command41", {"/World Languages Samples/ServerDLL/Chinese Traditional/"}},
    {"Command44", {"/World Languages Samples/ClientDLL/Deutsch/"}},
    {"Command43", {"/World Languages Samples/ServerDLL/Deutsch/"}},
    {"Command46", {"/World Languages Samples/ClientDLL/Espanol/"}},
    {"Command45", {"/World Languages Samples/ServerDLL/Espanol/"}},
    {"Command54", {"/World Languages Samples/ClientDLL/Francais/"}},
    {"Command53", {"/World Languages Samples/ServerDLL/Francais/"}},
    {"Command56", {"/World Languages Samples/ClientDLL/Hebrew/"}},
    {"Command55", {"/World Languages Samples/ServerDLL/Hebrew/"}},
    {"Command58", {"/World Languages Samples/ClientDLL/Italiano/"}},
    {"Command57", {"/World Languages Samples/ServerDLL/Italiano/"}},
    {"Command60", {"/World Languages Samples/ClientDLL/Japanese/"}},
    {"Command59", {"/World Languages Samples/ServerDLL/Japanese/"}},
    {"Command62", {"/World Languages Samples/ClientDLL/Korean/"}},
    {"Command61", {"/World Languages Samples/ServerDLL/Korean/"}},
    {"Command64", {"/World Languages Samples/ClientDLL/Netherlands/"}},
    {"Command63", {"/World Languages Samples/ServerDLL/Netherlands/"}},
    {"Command72", {"/World Languages Samples/ClientDLL/Norsk/"}},
    {"Command71", {"/World Languages Samples/ServerDLL/Norsk/"}},
    {"Command74", {"/World Languages Samples/ClientDLL/Polski/"}},
    {"Command73", {"/World Languages Samples/ServerDLL/Polski/"}},
    {"Command76", {"/World Languages Samples/ClientDLL/Potuguese/"}},
    {"Command75", {"/World Languages Samples/ServerDLL/Potuguese/"}},
    {"Command78", {"/World Languages Samples/ClientDLL/Romaneste/"}},
    {"Command77", {"/World Languages Samples/ServerDLL/Romaneste/"}},
    {"Command80", {"/World Languages Samples/ClientDLL/Russian/"}},
    {"Command79", {"/World Languages Samples/ServerDLL/Russian/"}},
};

const std::vector<std::string> kLanguageNames = {
    "Command23", "Command27", "Command26", "Command25", "Command24", "Command28",
    "Command52", "Command48", "Command49", "Command50", "Command51", "Command47",
    "Command70", "Command66", "Command67", "Command68", "Command69", "Command65",
};

// Each test gets a fresh fixture, so neither the form nor the record carries over from one test to
// another.
class StartdeskTargetsTest : public ::testing::Test {
 protected:
  // Clicks a button and returns what was opened.
  std::vector<std::string> Click(const std::string& name) {
    // Resets the record in place. The form's services keep writing to this same object, so it must
    // not be swapped for another one.
    desktop_ = {};
    QPushButton* button = Button(form_, name);
    // Records a failure rather than asserting, since a fatal assertion cannot be used in a
    // function that returns a value. The recorded failure matters in the tests that expect nothing
    // to open: the empty list returned here would otherwise pass for a correct result.
    if (button == nullptr) {
      ADD_FAILURE() << "no button " << name;
      return {};
    }
    button->click();
    // Qt returns null only when no override cursor is left on its stack, so an hourglass set
    // without a matching restore fails here, including after a click that opens two paths.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is restored";
    EXPECT_TRUE(desktop_.notices.empty());
    EXPECT_TRUE(desktop_.questions.empty());
    EXPECT_EQ(desktop_.pump_steps, 0);
    return desktop_.opened;
  }

  void ExpectOpens(const std::vector<ClickCase>& cases) {
    for (const ClickCase& c : cases) {
      SCOPED_TRACE(c.button);
      std::vector<std::string> expected;
      for (const std::string& relative : c.opened) expected.push_back(kProgramFolder + relative);
      EXPECT_EQ(Click(c.button), expected);
      // Reads the record left by the Click just above. There must be one flag per opened path, so
      // Command14 needs {true, true}. The parentheses matter: they build a vector of that length,
      // while braces would list the two values as elements.
      EXPECT_EQ(desktop_.hourglass_while_opening, std::vector<bool>(expected.size(), true));
    }
  }

  // Members are built in this order and destroyed in reverse, so the test home and the record
  // exist before the form is constructed and outlast it.
  ScopedTestHome home_;
  DesktopRecord desktop_;
  Form1 form_{FakeServices(kProgramFolder, desktop_)};
};

TEST_F(StartdeskTargetsTest, DocumentAndSampleButtonsOpenTheirPathBelowTheProgramFolder) {
  ExpectOpens(kDocumentCases);
}

TEST_F(StartdeskTargetsTest, ClientAndServerButtonsOpenTheLanguageFolderOnDisk) { ExpectOpens(kClientServerCases); }

// The 18 language names and 5 further buttons must exist on the form and, through Click's own
// checks, raise no notice or question either.
TEST_F(StartdeskTargetsTest, LanguageNamesAndSpareButtonsOpenNothing) {
  std::vector<std::string> names = kLanguageNames;
  names.insert(names.end(), {"Command4", "Command5", "Command7", "Command33", "Command34"});
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Click(name).empty());
  }
}

// Needs its own form and record because the fixture's form was already built with the folder
// lacking the slash. Plain concatenation would give "/srv/startdesk
// kit//Requirements/Requirements.txt", which this comparison rejects.
TEST_F(StartdeskTargetsTest, ProgramFolderWithATrailingSlashGivesTheSamePaths) {
  DesktopRecord desktop;
  Form1 form(FakeServices(kProgramFolder + "/", desktop));
  Button(form, "Command2")->click();
  EXPECT_EQ(desktop.opened, std::vector<std::string>{kProgramFolder + "/Requirements/Requirements.txt"});
}

// The fixture's form exists before any address is written, and the same form serves all three
// cases. The third case therefore passes only if the address is looked up after construction, not
// kept from then.
TEST_F(StartdeskTargetsTest, SupportMailsTheStoredAddressOrTheDefault) {
  vp::settings::SettingsStore store("SonacheckSDKInstall");
  struct Case {
    const char* stored;  // nullptr: none
    std::string mailed;
  };
  // An empty stored address must behave like a missing one: both give the default.
  const Case cases[] = {
      {nullptr, "mailto:support@vocaproof.invalid"},
      {"", "mailto:support@vocaproof.invalid"},
      {"help@example.org", "mailto:help@example.org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    if (c.stored) {
      ASSERT_TRUE(store.Write("Support", "Address", c.stored));
    } else {
      // Remove must report success even in the first case, where this test has not yet written an
      // address.
      ASSERT_TRUE(store.Remove("Support", "Address"));
    }
    EXPECT_EQ(Click("Command83"), std::vector<std::string>{c.mailed});
    EXPECT_EQ(desktop_.hourglass_while_opening, std::vector<bool>{true});
  }
}

}  // namespace
