/*
 * Checks changes to the password table from two sides: the text of the file on disk and the answer
 * of LookUpPassword, which reads the same store. Most tests write a table by hand with WriteTable,
 * make a change and compare the whole file, so a side effect on a comment, a blank line or an
 * unrelated entry shows up as well. Where several changes start from one table, the file is
 * written anew before each, because a change leaves its result behind.
 */
#include "password_table.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "vp/password/password_lookup.h"
#include "vp/settings/settings_store.h"
#include "vp/testing/scoped_test_home.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using vp::testing::ReadText;
using vp::testing::ScopedTestHome;
using vp::voxbridge::GetPassword;
using vp::voxbridge::PasswordRemoval;
using vp::voxbridge::RemovePassword;
using vp::voxbridge::SetPassword;

// The password table of the current test home.
class PasswordTableTest : public ::testing::Test {
 protected:
  std::string path() const { return store_.path(); }

  // A table written by hand, as other programs write it. The tests that
  // compare whole files write them as GLib does: a blank line before each
  // section but the first.
  void WriteTable(const std::string& text) const {
    // A fresh home has no such folder yet. A folder that already exists is no error, so a test may
    // call WriteTable repeatedly.
    std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
    vp::testing::WriteText(path(), text);
    // Sets the mode explicitly so that it does not depend on the umask. A failed ASSERT here
    // leaves only WriteTable, not the test that called it.
    ASSERT_EQ(::chmod(path().c_str(), 0600), 0);
  }

  // What the client engine's lookup answers.
  std::string LookUp(const std::string& user) const {
    // The lookup hands N back through this argument. It is dropped here, because a name that is
    // not found already shows N in the answer, as in NULL5.
    std::int32_t total = 0;
    return vp::voxbridge::LookUpPassword(store_, user, total);
  }

  // The mask drops the file type but keeps the set-id and sticky bits, so a comparison with 0600
  // is exact.
  mode_t Mode() const {
    struct stat info {};
    EXPECT_EQ(::stat(path().c_str(), &info), 0);
    return info.st_mode & 07777;
  }

  // Declared before store_, so it is built first and destroyed last: the store object exists only
  // while the test home does.
  ScopedTestHome home_;
  vp::settings::SettingsStore store_{std::string(vp::voxbridge::kPasswordApplication)};
};

// The store starts empty, so each of the five users is added as a new entry: alice becomes 1, Zoë
// Ünal 2, and "Total" ends at 5. An unknown user therefore gets NULL5.
TEST_F(PasswordTableTest, ASetPasswordIsWhatTheLookupReturns) {
  // The values probe the edges of what can be stored: text beyond ASCII, characters with a meaning
  // in key files, a tab at the end (only spaces are trimmed), an empty password, and NULL without
  // a number, which is not the not-found answer.
  const std::pair<std::string, std::string> entries[] = {
      {"alice", "s3cret"}, {"Zoë Ünal", "ü 密码"}, {"bob", "in ner;#=\\ \ttab\t"}, {"carol", ""}, {"dave", "NULL"}};
  for (const auto& [user, password] : entries) {
    SCOPED_TRACE(user);
    std::string why;
    ASSERT_TRUE(SetPassword(user, password, &why)) << why;
  }
  // Reads back only after all five are stored, so an addition that damaged an earlier entry would
  // be noticed.
  for (const auto& [user, password] : entries) {
    SCOPED_TRACE(user);
    EXPECT_EQ(LookUp(user), password);
    EXPECT_EQ(GetPassword(user), password);
  }
  EXPECT_EQ(LookUp("erin"), "NULL5");
  EXPECT_EQ(GetPassword("erin"), std::nullopt);
  EXPECT_EQ(store_.Read("Passwords", "Total"), "5");
  EXPECT_EQ(store_.Read("ActualPasswords", "2"), "Zoë Ünal");
  EXPECT_EQ(Mode(), 0600u);
}

TEST_F(PasswordTableTest, SettingAgainReplacesTheFirstMatchingEntryAndKeepsTheRest) {
  // Entries 1 and 3 both match alice, yet only 1 may change. The escaped space before Alice makes
  // a leading space part of the stored name, and the key 01 must not be taken for entry 1.
  const std::string table =
      "# kept by hand\n"
      "\n"
      "[Passwords]\n"
      "Total=3\n"
      "1=one\n"
      "# second\n"
      "2=two\n"
      "3=three\n"
      "01=not an entry\n"
      "\n"
      "[ActualPasswords]\n"
      "1=\\s Alice \n"
      "2=bob\n"
      "3=ALICE\n"
      "\n"
      "[Other]\n"
      "k=v\n";
  for (const char* spelling : {"alice", "ALICE", "  aLiCe "}) {
    SCOPED_TRACE(spelling);
    WriteTable(table);
    std::string why;
    ASSERT_TRUE(SetPassword(spelling, "new", &why)) << why;
    std::string expected = table;
    // Swaps five characters for five, so expected differs from the table in this one value and
    // entry 3 must still hold "three".
    expected.replace(expected.find("1=one"), 5, "1=new");
    EXPECT_EQ(ReadText(path()), expected) << "only the password of entry 1 changes";
    EXPECT_EQ(LookUp("Alice"), "new");
    EXPECT_EQ(Mode(), 0600u);
  }
}

TEST_F(PasswordTableTest, RemovingMovesTheLaterEntriesDown) {
  struct Case {
    const char* name;
    std::string table;
    std::string user;
    std::string expected;
  };
  // In the first case bob is entry 2 of 3, so carol moves from 3 to 2 and "Total" becomes 2. In
  // the second, entries 2 and 4 match, so 5 - 2 = 3 remain, and the old numbers 1, 3 and 5 become
  // 1, 2 and 3.
  const Case cases[] = {
      {"one entry in the middle",
       "[Passwords]\nTotal=3\n1=pa\n2=pb\n3=pc\n\n[ActualPasswords]\n1=alice\n2=bob\n3=carol\n", "bob",
       "[Passwords]\nTotal=2\n1=pa\n2=pc\n\n[ActualPasswords]\n1=alice\n2=carol\n"},
      // Entry 3 has neither value: it stays an empty entry, now number 2, and
      // dave moves from 5 to 3 (GLib puts a key new to a section at its end,
      // after the blank line that ends it).
      // Entry 6 lies above Total and stays where it is.
      {"every match, gaps and entries above Total",
       "[Passwords]\nTotal=5\n1=pa\n2=pb\n4=pb2\n5=pd\n6=stale\n\n"
       "[ActualPasswords]\n1=alice\n2=\\s BOB \n4=bob\n5=dave\n6=bob\n",
       "Bob",
       "[Passwords]\nTotal=3\n1=pa\n6=stale\n\n3=pd\n\n[ActualPasswords]\n1=alice\n6=bob\n3=dave\n"},
      {"the last entry", "[Passwords]\nTotal=2\n1=pa\n2=pb\n\n[ActualPasswords]\n1=alice\n2=bob\n", "bob",
       "[Passwords]\nTotal=1\n1=pa\n\n[ActualPasswords]\n1=alice\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTable(c.table);
    std::string why;
    EXPECT_EQ(RemovePassword(c.user, &why), PasswordRemoval::kRemoved) << why;
    EXPECT_EQ(ReadText(path()), c.expected);
  }
  // After the first case: the others are still found, at their new places.
  WriteTable(cases[0].table);
  // Two entries remain after this, which is why the removed bob is answered with NULL2.
  ASSERT_EQ(RemovePassword("bob"), PasswordRemoval::kRemoved);
  EXPECT_EQ(LookUp("alice"), "pa");
  EXPECT_EQ(LookUp("carol"), "pc");
  EXPECT_EQ(LookUp("bob"), "NULL2");
}

TEST_F(PasswordTableTest, RemovingAUserWithoutAnEntryChangesNothing) {
  std::string why;
  EXPECT_EQ(RemovePassword("alice", &why), PasswordRemoval::kNotStored) << why;
  EXPECT_FALSE(std::filesystem::exists(home_.Path("config"))) << "no store is created";

  // There is no blank line before the second section, unlike what GLib writes, so even a rewrite
  // with unchanged values would alter the text compared below.
  const std::string table = "[Passwords]\nTotal=1\n1=pa\n2=stale\n[ActualPasswords]\n1=alice\n2=bob\n";
  WriteTable(table);
  EXPECT_EQ(RemovePassword("bob", &why), PasswordRemoval::kNotStored) << "entry 2 lies above Total";
  // An empty name is refused, which is a different answer from a valid name that has no entry.
  EXPECT_EQ(RemovePassword("", &why), PasswordRemoval::kFailed);
  EXPECT_EQ(ReadText(path()), table);
}

// What each change does with a "Total" that is not a plain count, or with
// entries above it. Alice is entry 1, so she is found whenever N >= 1.
TEST_F(PasswordTableTest, AnUnusualTotalIsNeverRewrittenAndEntriesAboveItNeverOverwritten) {
  struct Case {
    const char* name;
    std::string table;
    bool set_alice, set_new;
    PasswordRemoval remove_alice;
  };
  const std::string alice = "[ActualPasswords]\n1=alice\n";
  // With 1.5 or &H1 the lookup still finds entry 1, so replacing works while adding and removing
  // are refused. With many, -1 or no "Total" alice is not found: setting her would be an addition
  // and is refused, and removing her finds nothing. In the last two cases entry 2 lies above N = 1
  // and blocks only the addition.
  const Case cases[] = {
      {"plain with spaces", "[Passwords]\nTotal= 1 \n1=old\n" + alice, true, true, PasswordRemoval::kRemoved},
      {"a fraction", "[Passwords]\nTotal=1.5\n1=old\n" + alice, true, false, PasswordRemoval::kFailed},
      {"hexadecimal", "[Passwords]\nTotal=&H1\n1=old\n" + alice, true, false, PasswordRemoval::kFailed},
      {"text", "[Passwords]\nTotal=many\n1=old\n" + alice, false, false, PasswordRemoval::kNotStored},
      {"negative", "[Passwords]\nTotal=-1\n1=old\n" + alice, false, false, PasswordRemoval::kNotStored},
      {"out of range", "[Passwords]\nTotal=99999999999\n1=old\n" + alice, false, false, PasswordRemoval::kFailed},
      {"missing, with entries", "[Passwords]\n1=old\n" + alice, false, false, PasswordRemoval::kNotStored},
      {"a password above Total", "[Passwords]\nTotal=1\n1=old\n2=stale\n" + alice, true, false,
       PasswordRemoval::kRemoved},
      {"a name above Total", "[Passwords]\nTotal=1\n1=old\n" + alice + "2=bob\n", true, false,
       PasswordRemoval::kRemoved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Its checks apply to refused changes only: the file is as written, and the message names
    // "Total" without giving away the password pw. kNotStored counts as done, for it is an answer
    // and not a refusal.
    const auto check = [&](const char* what, bool done, const std::string& why) {
      SCOPED_TRACE(what);
      if (done) return;
      EXPECT_EQ(ReadText(path()), c.table) << "a refused change writes nothing";
      EXPECT_THAT(why, HasSubstr("Total"));
      EXPECT_THAT(why, Not(HasSubstr("pw")));
    };
    std::string why;
    WriteTable(c.table);
    EXPECT_EQ(SetPassword("alice", "pw", &why), c.set_alice);
    if (c.set_alice) {
      EXPECT_EQ(LookUp("alice"), "pw");
    }
    check("set alice", c.set_alice, why);

    WriteTable(c.table);
    EXPECT_EQ(SetPassword("erin", "pw", &why), c.set_new);
    if (c.set_new) {
      EXPECT_EQ(LookUp("erin"), "pw");
    }
    check("set erin", c.set_new, why);

    WriteTable(c.table);
    EXPECT_EQ(RemovePassword("alice", &why), c.remove_alice);
    check("remove alice", c.remove_alice != PasswordRemoval::kFailed, why);
  }
}

TEST_F(PasswordTableTest, WhatTheLookupCannotGiveBackIsRefused) {
  struct Case {
    std::string user, password, why;
  };
  // The explicit lengths keep the NUL inside the string; built from the bare literal, it would end
  // there. The byte 0xFF never occurs in UTF-8. NULL-1 shows that a signed number also reads like
  // the not-found answer.
  const Case cases[] = {
      {"", "pw", "user name"},
      {"   ", "pw", "user name"},
      {"alice", " pwlead", "space"},
      {"alice", "pwtrail ", "space"},
      {"alice", "NULL3", "NULL"},
      {"alice", "NULL-1", "NULL"},
      {"alice", std::string("pw\0x", 4), "NUL"},
      {"alice", "pw\xff", "UTF-8"},
      {std::string("al\0ice", 6), "pw", "NUL"},
      {"al\xffice", "pw", "UTF-8"},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the NUL and the invalid bytes, so the trace stays readable.
    SCOPED_TRACE(::testing::PrintToString(c.user) + " " + ::testing::PrintToString(c.password));
    std::string why;
    EXPECT_FALSE(SetPassword(c.user, c.password, &why));
    EXPECT_THAT(why, HasSubstr(c.why));
    EXPECT_THAT(why, Not(HasSubstr("pw")));
  }
  // None of the refused calls may have created the settings folder.
  EXPECT_FALSE(std::filesystem::exists(home_.Path("config")));
}

TEST_F(PasswordTableTest, GetPasswordAnswersAsTheLookupDoes) {
  // "Total" is 4, but entry 4 is absent from both sections and entry 5 lies beyond the count.
  WriteTable(
      "[Passwords]\nTotal=4\n1=  first  \n2=second\n3=\n5=beyond\n"
      "[ActualPasswords]\n1=Alice\n2=alice\n3=carol\n5=erin\n");
  struct Case {
    std::string user;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"ALICE", "first"},        // the lower-numbered duplicate, trimmed
      {"carol", ""},             // an empty password is found
      {"erin", std::nullopt},    // above Total
      {"", ""},                  // entry 4 has no name: the empty name finds it
      {"nobody", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(GetPassword(c.user), c.expected);
    // Ties the two answers together: nullopt from GetPassword has to coincide with NULL4 from the
    // lookup.
    EXPECT_EQ(LookUp(c.user), c.expected.value_or("NULL4"));
  }
}

}  // namespace
