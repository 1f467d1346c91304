/*
 * Checks the settings store against real files: where its file lives, which values survive a round
 * trip, which files it refuses and whether a change lands as a whole or not at all. Each test
 * builds a ScopedTestHome before its store, because the store's path is derived from
 * XDG_CONFIG_HOME and HOME. Changes then go through Write, Remove or Change, and the outcome is
 * checked through Read or View, or directly in the file's text, mode and folder listing. Many
 * failure cases pass a `why` string and match only a fragment of the message, so that fragment
 * must stay when a message is reworded.
 */
#include "vp/settings/settings_store.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vp/testing/file_size_limit.h"
#include "vp/testing/scoped_test_home.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vp::settings::SettingsEditor;
using vp::settings::SettingsStore;
using vp::settings::SettingsView;
using vp::testing::ListTree;
using vp::testing::ReadText;
using vp::testing::ScopedTestHome;
using vp::testing::WriteText;

// Tells a replaced file from one left alone: renaming a new file over the path gives the path
// another inode. stat follows links, so for a link this is the target's inode.
ino_t InodeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_ino;
}

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type: a regular
// file's 0100600 becomes 0600. lstat looks at the path itself, so a link would report its own mode
// and not its target's.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A store file written by hand, owner-only, in the store's folder.
void WriteStoreFile(const SettingsStore& store, const std::string& text) {
  // The store may not have written yet, so its folder may not exist.
  std::filesystem::create_directories(std::filesystem::path(store.path()).parent_path());
  WriteText(store.path(), text);
  // The explicit mode makes the result independent of the umask. A failing ASSERT leaves only this
  // helper, and the calling test runs on.
  ASSERT_EQ(::chmod(store.path().c_str(), 0600), 0);
}

TEST(SettingsStoreTest, LivesInTheConfigHomeUnderTheApplicationName) {
  ScopedTestHome home;
  EXPECT_EQ(SettingsStore("Talvoren").path(), home.Path("config/Talvoren/settings.ini"));
  // An empty XDG_CONFIG_HOME counts as unset, which brings in the fallback to .config below HOME.
  // A new store is built after the change to pick it up.
  ScopedTestHome::Set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(SettingsStore("Talvoren").path(), home.Path("home/.config/Talvoren/settings.ini"));
}

TEST(SettingsStoreTest, AwkwardValuesComeBackAsWritten) {
  // Each value collides with some part of the file syntax: blanks at the ends, comment signs,
  // separators, line breaks, a section header, or text such as a backslash followed by n, which
  // must not come back as a line break. The last one is simply long.
  const std::vector<std::string> values = {
      "",        " lead",     "trail ",      "  both  ",        "a;b;",        "#not a comment", "; neither",
      "x = y=z", "one\ntwo",  "\r\n",        "\ttabs\t",        "back\\slash", "\\n\\s\\t",       "[Section]",
      "ü 密码 ✓", "\"quoted\"", "trail\nline ", std::string(5000, 'p')};
  ScopedTestHome home;
  SettingsStore store("App");
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string why;
    ASSERT_TRUE(store.Write("Secrets Here", "k" + std::to_string(i), values[i], &why)) << why;
  }
  // A second object reads the values back, so they cannot come from anything the writing object
  // holds.
  const SettingsStore reader("App");
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(reader.Read("Secrets Here", "k" + std::to_string(i)), values[i]);
  }
  EXPECT_EQ(reader.Read("Secrets Here", "missing"), std::nullopt);
  EXPECT_EQ(reader.Read("Other", "k0"), std::nullopt);
  EXPECT_EQ(reader.Read("secrets here", "k0"), std::nullopt) << "names are case-sensitive";

  // Blanks around a section name are kept, and comment signs are allowed in a section name or
  // after a key's first character. The reader was built before these writes and must still see
  // them, so it may not work from a snapshot taken at construction.
  const std::pair<std::string, std::string> names[] = {{" padded ", "a b"}, {"ü", "ключ"}, {"#S", "k#;"}};
  for (const auto& [section, key] : names) {
    SCOPED_TRACE(section + "/" + key);
    ASSERT_TRUE(store.Write(section, key, section + key));
    EXPECT_EQ(reader.Read(section, key), section + key);
  }
}

TEST(SettingsStoreTest, CreatesAnOwnerOnlyFolderAndFile) {
  ScopedTestHome home;
  // With no umask, the modes checked below can only come from what the store asks for; under a
  // umask of 077 even a request for 0666 would end up as 0600. The result is kept in a variable so
  // that the umask is restored before an assertion can leave the test.
  const mode_t saved_umask = ::umask(0);
  SettingsStore store("App");
  const bool written = store.Write("S", "k", "v");
  ::umask(saved_umask);
  ASSERT_TRUE(written);
  EXPECT_EQ(ModeOf(home.Path("config")), 0700u);
  EXPECT_EQ(ModeOf(home.Path("config/App")), 0700u);
  EXPECT_EQ(ModeOf(store.path()), 0600u);
  // The exact listing also proves that no temporary or lock file stays behind in the configuration
  // folder.
  EXPECT_THAT(ListTree(home.Path("config")), ElementsAre("App/", "App/settings.ini"));
}

TEST(SettingsStoreTest, AnUntrustedFileReadsAsMissingAndIsNotChanged) {
  struct Case {
    const char* name;
    mode_t mode;
    bool other_owner;
  };
  // The first four modes each add a single bit to 0600, for example 0620 = 0600 + 020, so every
  // one of those bits has to be enough for a refusal on its own.
  const Case cases[] = {{"group-writable", 0620, false}, {"others-writable", 0602, false},
                        {"group-readable", 0640, false}, {"others-readable", 0604, false},
                        {"other owner", 0600, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestHome home;
    SettingsStore store("App");
    const std::string original = "[S]\nk=secret\n";
    WriteStoreFile(store, original);
    ASSERT_EQ(::chmod(store.path().c_str(), c.mode), 0);
    // The mode stays 0600 in this case, so the owner alone must get the file refused. If chown
    // fails, the remaining checks are skipped without a failure.
    if (c.other_owner && ::chown(store.path().c_str(), 65534, 65534) != 0) {
      continue;  // only root can give a file away
    }
    EXPECT_EQ(store.Read("S", "k"), std::nullopt);
    std::string why;
    EXPECT_FALSE(store.Write("S", "k", "new", &why));
    EXPECT_THAT(why, HasSubstr("not trusted"));
    EXPECT_FALSE(store.Remove("S", "k", &why));
    EXPECT_THAT(why, HasSubstr("not trusted"));
    // Text and mode are both compared: the store must neither rewrite such a file nor tighten its
    // permissions to make it acceptable.
    EXPECT_EQ(ReadText(store.path()), original);
    EXPECT_EQ(ModeOf(store.path()), c.mode);
  }
}

// Without an absolute configuration folder there is no store: nothing is
// read, and nothing is written below the current directory or in the root.
TEST(SettingsStoreTest, WithoutAnAbsoluteConfigHomeThereIsNoStore) {
  ScopedTestHome home;
  // The test moves into an empty folder, where a file written through a relative path would show
  // up in the listing at the end.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::create_directories(home.Path("cwd"));
  std::filesystem::current_path(home.Path("cwd"));
  // Both variables get the same relative value, so neither can serve as a fallback for the other.
  for (const char* relative : {"", "home", "."}) {
    SCOPED_TRACE(relative);
    ScopedTestHome::Set("XDG_CONFIG_HOME", relative);
    ScopedTestHome::Set("HOME", relative);
    SettingsStore store("App");
    EXPECT_EQ(store.path(), "");
    EXPECT_EQ(store.Read("S", "k"), std::nullopt);
    std::string why;
    EXPECT_FALSE(store.Write("S", "k", "v", &why));
    EXPECT_THAT(why, HasSubstr("HOME is not set to an absolute path"));
  }
  // The working directory belongs to the whole process, so later tests would inherit the change.
  std::filesystem::current_path(here);
  EXPECT_THAT(ListTree(home.Path("cwd")), ElementsAre());
}

TEST(SettingsStoreTest, AFailedWriteLeavesTheFileAsItWas) {
  ScopedTestHome home;
  SettingsStore store("App");
  ASSERT_TRUE(store.Write("S", "k", "old"));
  const std::string before = ReadText(store.path());
  {
    // The new value alone has 200 bytes, so a limit of 64 stops the write partway whatever else
    // the file holds. The inner scope ends the limit before the file is examined.
    vp::testing::ScopedFileSizeLimit limit(64);
    ASSERT_TRUE(limit.active());
    std::string why;
    EXPECT_FALSE(store.Write("S", "k", std::string(200, 'x'), &why));
    EXPECT_THAT(why, HasSubstr(store.path()));
  }
  EXPECT_EQ(ReadText(store.path()), before);
  // A temporary abandoned by the failed write would appear as an extra entry here.
  EXPECT_THAT(ListTree(home.Path("config")), ElementsAre("App/", "App/settings.ini"));
}

TEST(SettingsStoreTest, AFileThatCannotBeParsedIsNeitherReadNorReplaced) {
  ScopedTestHome home;
  SettingsStore store("App");
  // The first two lines are valid, so a parser that merely skipped the bad line would return "v".
  // One bad line must make the whole file unreadable, since a rewrite could otherwise lose that
  // line.
  const std::string original = "[S]\nk=v\nthis line is no entry\n";
  WriteStoreFile(store, original);
  EXPECT_EQ(store.Read("S", "k"), std::nullopt);
  std::string why;
  EXPECT_FALSE(store.Write("S", "k", "new", &why));
  EXPECT_THAT(why, HasSubstr("cannot be parsed"));
  EXPECT_THAT(why, ::testing::Not(HasSubstr("this line"))) << "a message never quotes the file";
  EXPECT_FALSE(store.Remove("S", "k"));
  EXPECT_EQ(ReadText(store.path()), original);
}

TEST(SettingsStoreTest, RemoveTakesOneValueAndIsTrueWhenItWasNeverThere) {
  ScopedTestHome home;
  SettingsStore store("App");
  EXPECT_TRUE(store.Remove("S", "k"));
  EXPECT_FALSE(std::filesystem::exists(home.Path("config"))) << "removing from no store creates nothing";

  ASSERT_TRUE(store.Write("S", "k", "v"));
  ASSERT_TRUE(store.Write("S", "other", "w"));
  // A missing key and a missing section both count as success, because the value is absent
  // afterwards either way. SettingsEditor::Remove differs: it returns false when there was nothing
  // to remove.
  EXPECT_TRUE(store.Remove("S", "missing"));
  EXPECT_TRUE(store.Remove("Nowhere", "k"));
  EXPECT_TRUE(store.Remove("S", "k"));
  EXPECT_EQ(store.Read("S", "k"), std::nullopt);
  EXPECT_EQ(store.Read("S", "other"), "w");
}

TEST(SettingsStoreTest, CommentsOfAHandWrittenFileSurviveAWrite) {
  ScopedTestHome home;
  SettingsStore store("App");
  WriteStoreFile(store,
                 "# written by hand\n"
                 "[Passwords]\n"
                 "# how many\n"
                 "Total=1\n"
                 "\n"
                 "[ActualPasswords]\n"
                 "# who\n"
                 "1=alice\n");
  // The first write adds a key to a section that lacks it, the second replaces alice. Both use the
  // key "1", so the sections must be kept apart.
  ASSERT_TRUE(store.Write("Passwords", "1", "pw"));
  ASSERT_TRUE(store.Write("ActualPasswords", "1", "bob"));
  const std::string text = ReadText(store.path());
  // Each search text joins a comment to the line below it, so a comment that survives but drifts
  // away from its entry fails as well.
  const auto first = text.find("# written by hand\n");
  const auto second = text.find("# how many\nTotal=1\n");
  const auto third = text.find("# who\n1=bob\n");
  // These checks have to accompany the order checks below: npos is the largest value, so with
  // `third` missing, `second < third` would still hold.
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_NE(third, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(store.Read("Passwords", "Total"), "1");
  EXPECT_EQ(store.Read("Passwords", "1"), "pw");
}

TEST(SettingsStoreTest, ReadsCarriageReturnLineEnds) {
  ScopedTestHome home;
  SettingsStore store("App");
  // Here the carriage return belongs to the line end and must not become part of the value,
  // whereas a value written with one through Write gets it back.
  WriteStoreFile(store, "[S]\r\nk=v w\r\n");
  EXPECT_EQ(store.Read("S", "k"), "v w");
}

TEST(SettingsStoreTest, NamesAndValuesAnIniFileCannotHoldAreRefused) {
  struct Case {
    std::string section, key, value;
  };
  // Covers empty names, brackets and line breaks in names, "=" in a key, a comment sign or blank
  // at a key's edge, NUL bytes and text that is not UTF-8. The strings with a NUL are built with
  // an explicit length, because construction from a plain literal would stop at the NUL.
  const Case cases[] = {
      {"", "k", "v"},     {"a]b", "k", "v"},          {"a[b", "k", "v"},           {"a\nb", "k", "v"},
      {"S", "", "v"},     {"S", "a=b", "v"},          {"S", "#k", "v"},            {"S", " k", "v"},
      {"S", "k ", "v"},   {"S", "k\n", "v"},          {"S", "k[de]", "v"},         {"S", std::string("k\0x", 3), "v"},
      {"S", "k", std::string("a\0b", 3)}, {"S", "k", "\xff\xfe"},
  };
  ScopedTestHome home;
  SettingsStore store("App");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.section) + " " + ::testing::PrintToString(c.key));
    std::string why;
    EXPECT_FALSE(store.Write(c.section, c.key, c.value, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(store.Read(c.section, c.key), std::nullopt);
  }
  // Refusal has to come before any folder is made, so after all these attempts there is still no
  // configuration folder.
  EXPECT_FALSE(std::filesystem::exists(home.Path("config")));
  // The application name forms one level of the path; these names would leave that level out or
  // point to a different one.
  for (const char* application : {"", ".", "..", "a/b"}) {
    SettingsStore odd(application);
    EXPECT_FALSE(odd.Write("S", "k", "v")) << application;
    EXPECT_EQ(odd.Read("S", "k"), std::nullopt) << application;
  }
}

TEST(SettingsStoreTest, ALinkIsFollowedToTheUsersOwnFileAndStaysALink) {
  ScopedTestHome home;
  SettingsStore store("App");
  std::filesystem::create_directories(home.Path("config/App"));
  std::filesystem::create_directories(home.Path("dotfiles"));
  const std::string real = home.Path("dotfiles/app.ini");
  WriteText(real, "[S]\nk=v\n");
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  // The target is relative to the link's folder: two levels up from config/App is the test home,
  // then dotfiles/app.ini.
  std::filesystem::create_symlink("../../dotfiles/app.ini", store.path());

  EXPECT_EQ(store.Read("S", "k"), "v");
  std::string why;
  ASSERT_TRUE(store.Write("S", "k", "w", &why)) << why;
  // Renaming a new file over the link's own path would turn it into a regular file and leave the
  // real one stale, so the replacement has to happen at the target.
  EXPECT_TRUE(std::filesystem::is_symlink(store.path()));
  EXPECT_EQ(ReadText(real), "[S]\nk=w\n");

  ASSERT_EQ(::chmod(real.c_str(), 0660), 0);
  EXPECT_EQ(store.Read("S", "k"), std::nullopt) << "the target is checked, not the link";
  EXPECT_FALSE(store.Write("S", "k", "x"));

  std::filesystem::remove(real);
  EXPECT_EQ(store.Read("S", "k"), std::nullopt);
  EXPECT_FALSE(store.Write("S", "k", "x", &why));
  EXPECT_THAT(why, HasSubstr("link"));
  EXPECT_FALSE(std::filesystem::exists(real)) << "a dangling link creates no file";
}

TEST(SettingsStoreTest, ChangeWritesSeveralValuesTogether) {
  ScopedTestHome home;
  SettingsStore store("App");
  WriteStoreFile(store, "[Passwords]\nTotal=1\n1=old\n[ActualPasswords]\n1=alice\n");
  std::string why;
  ASSERT_TRUE(store.Change(
      [](SettingsEditor& file) {
        EXPECT_EQ(file.Read("Passwords", "Total"), "1");
        EXPECT_TRUE(file.Write("Passwords", "2", "pw2"));
        EXPECT_TRUE(file.Write("ActualPasswords", "2", "bob"));
        EXPECT_TRUE(file.Write("Passwords", "Total", "2"));
        EXPECT_TRUE(file.Remove("Passwords", "1"));
        EXPECT_FALSE(file.Remove("Passwords", "1"));
        EXPECT_EQ(file.Read("Passwords", "Total"), "2") << "the editor reads its own changes";
        EXPECT_EQ(file.Read("Passwords", "1"), std::nullopt);
        return true;
      },
      &why))
      << why;
  // Total changes in place, 1 is gone, and the new keys follow the last entry of their sections.
  // The blank line before the second header was not in the input; it comes from the rewrite.
  EXPECT_EQ(ReadText(store.path()), "[Passwords]\nTotal=2\n2=pw2\n\n[ActualPasswords]\n1=alice\n2=bob\n");
  EXPECT_EQ(ModeOf(store.path()), 0600u);
}

// A change that is cancelled, refused or cannot be written leaves the file as
// it was, however many values it had changed before.
TEST(SettingsStoreTest, AChangeThatFailsWritesNoneOfItsValues) {
  struct Case {
    const char* name;
    bool edit_result;
    std::string last_value;  // written after two good values
    rlim_t file_size_limit;  // 0: none
    const char* why;
  };
  // The three cases fail at successive stages: the edit itself returns false, a value is refused
  // although the edit returns true, and the finished text cannot be stored.
  const Case cases[] = {
      {"edit cancels", false, "v", 0, "cancelled by the edit"},
      {"a value is refused", true, std::string("a\0b", 3), 0, "NUL"},
      {"the file cannot be written", true, std::string(200, 'x'), 64, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestHome home;
    SettingsStore store("App");
    ASSERT_TRUE(store.Write("S", "a", "old a"));
    const std::string before = ReadText(store.path());
    // Set only after the first write, which has to succeed, and only in the case that asks for it.
    std::optional<vp::testing::ScopedFileSizeLimit> limit;
    if (c.file_size_limit != 0) {
      limit.emplace(c.file_size_limit);
      ASSERT_TRUE(limit->active());
    }
    std::string why;
    EXPECT_FALSE(store.Change(
        [&](SettingsEditor& file) {
          // The results are ignored, so in the second case the edit returns true despite the
          // refused value. Change has to remember the refusal and fail anyway.
          file.Write("S", "a", "new a");
          file.Write("S", "b", "new b");
          file.Write("S", "c", c.last_value);
          // This is the same string that Change receives, so the check below also shows that
          // Change keeps a message set by the edit.
          if (!c.edit_result) why = "cancelled by the edit";
          return c.edit_result;
        },
        &why));
    limit.reset();
    EXPECT_THAT(why, HasSubstr(c.why));
    EXPECT_THAT(why, ::testing::Not(HasSubstr("new"))) << "no value in a message";
    EXPECT_EQ(ReadText(store.path()), before);
    EXPECT_THAT(ListTree(home.Path("config")), ElementsAre("App/", "App/settings.ini"));
  }
}

TEST(SettingsStoreTest, AChangeThatChangesNothingWritesNothing) {
  ScopedTestHome home;
  SettingsStore store("App");
  const auto read_only = [](SettingsEditor& file) {
    file.Read("S", "k");
    file.Remove("S", "missing");
    return true;
  };
  EXPECT_TRUE(store.Change(read_only));
  EXPECT_FALSE(std::filesystem::exists(home.Path("config"))) << "no folder for a change that changes nothing";

  ASSERT_TRUE(store.Write("S", "k", "v"));
  // An unchanged inode shows that the file was not replaced; comparing the text would miss a
  // rewrite with identical content. Writing the value already stored counts as no change too.
  const ino_t before = InodeOf(store.path());
  EXPECT_TRUE(store.Change(read_only));
  EXPECT_TRUE(store.Change([](SettingsEditor& file) { return file.Write("S", "k", "v"); }));
  EXPECT_EQ(InodeOf(store.path()), before) << "the file was replaced";
}

TEST(SettingsStoreTest, ViewListsTheKeysOfASectionInFileOrder) {
  ScopedTestHome home;
  SettingsStore store("App");
  // Section S occurs twice and b is set twice. The keys of both blocks are joined, b keeps its
  // first position but takes its last value, 3, and 10 stays before 2 because nothing is sorted.
  WriteStoreFile(store,
                 "[S]\n# note\nb=1\na=2\nName[de]=x\nb=3\n10=4\n2=5\n"
                 "[T]\nz=6\n"
                 "[S]\nc=7\n");
  std::vector<std::string> keys, missing;
  std::optional<std::string> b;
  store.View([&](const SettingsView& file) {
    keys = file.Keys("S");
    missing = file.Keys("Nowhere");
    b = file.Read("S", "b");
  });
  EXPECT_THAT(keys, ElementsAre("b", "a", "10", "2", "c")) << "each key once, localised keys left out";
  EXPECT_THAT(missing, ElementsAre());
  EXPECT_EQ(b, "3");

  // `keys` still holds the five names from before, so an empty result also proves that the
  // callback ran and assigned it.
  ASSERT_EQ(::chmod(store.path().c_str(), 0666), 0);
  store.View([&](const SettingsView& file) { keys = file.Keys("S"); });
  EXPECT_THAT(keys, ElementsAre()) << "an untrusted file is seen as empty";
}

// Two processes each add their own values and raise a shared counter many
// times: every value and every step of the counter survives.
TEST(SettingsStoreTest, ConcurrentChangesFromTwoProcessesAllSurvive) {
  constexpr int kProcesses = 2;
  constexpr int kChangesEach = 40;
  ScopedTestHome home;
  SettingsStore store("App");
  ASSERT_TRUE(store.Write("S", "count", "0"));
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child reports only through its exit status. It leaves with _exit so that neither
      // destructors, such as that of the test home, nor exit handlers run a second time.
      SettingsStore own("App");
      bool ok = true;
      for (int i = 0; i < kChangesEach && ok; ++i) {
        ok = own.Change([&](SettingsEditor& file) {
          // If the counter cannot be read, it restarts so far below zero that the at most 79
          // remaining changes cannot bring it back to the expected 80.
          const int count = std::stoi(file.Read("S", "count").value_or("-1000"));
          return file.Write("S", "count", std::to_string(count + 1)) &&
                 file.Write("S", "p" + std::to_string(p) + "-" + std::to_string(i), "x");
        });
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> keys;
  store.View([&](const SettingsView& file) { keys = file.Keys("S"); });
  // The counter plus 2 * 40 distinct keys, p0-0 to p1-39, makes 81. The key count exposes lost
  // values, and the counter exposes two processes that started from the same number.
  EXPECT_EQ(keys.size(), 1u + kProcesses * kChangesEach);
  EXPECT_EQ(store.Read("S", "count"), std::to_string(kProcesses * kChangesEach));
}

}  // namespace
