/*
 * Checks password lookup against a settings store on disk: matching of names, parsing of the entry
 * count, message pumping during a lookup, and lower-casing by the user's locale. The lookup tests
 * write a small table into a private home, call LookUpPassword and compare the returned text and
 * the total stored through its reference argument. The scoped helpers change the environment and
 * the pump step and put them back in their destructors. Pump steps and posted work also serve as
 * probes that observe the lookup, or change the store, while it is running.
 */
#include "vp/password/password_lookup.h"

#include <fcntl.h>
#include <locale.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vp/platform/automation_error.h"
#include "vp/platform/file_io.h"
#include "vp/platform/message_pump.h"
#include "vp/testing/scoped_test_home.h"

// posix_spawnp hands this environment to the child, including the changes the scoped helpers have
// made.
extern char** environ;

// glibc keeps the LOCPATH search list of a locale it loads from there for the
// life of the process; the leak checker would report it at exit.
extern "C" [[gnu::used]] const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

using vp::settings::SettingsStore;
using vp::testing::ScopedTestHome;
using vp::voxbridge::LookUpPassword;
using vp::voxbridge::LowerCaseForUser;
using vp::voxbridge::ParseEntryCount;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied before the new one is set, because the pointer from getenv need not
  // survive a change of the environment.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) saved_ = old;
    ScopedTestHome::Set(name, value);
  }
  ~ScopedEnv() { ScopedTestHome::Set(name_, saved_ ? saved_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  // Empty when the variable was not set at all, which is kept apart from a variable set to an
  // empty text.
  std::optional<std::string> saved_;
};

// Installs a pump step for the life of the object.
class ScopedPumpStep {
 public:
  // SetPumpStep returns the step it replaces, and the destructor puts that one back, so nested
  // objects must end in the reverse order of their creation.
  explicit ScopedPumpStep(vp::PumpWork step) : saved_(vp::SetPumpStep(std::move(step))) {}
  ~ScopedPumpStep() { vp::SetPumpStep(std::move(saved_)); }
  ScopedPumpStep(const ScopedPumpStep&) = delete;
  ScopedPumpStep& operator=(const ScopedPumpStep&) = delete;

 private:
  vp::PumpWork saved_;
};

// One entry of a password table; a missing text is not written at all.
struct Entry {
  // Stored in the section ActualPasswords, while the password goes into Passwords; the entry's
  // number is the key in both.
  std::optional<std::string> name;
  std::optional<std::string> password;
};

struct Table {
  std::optional<std::string> total;
  std::vector<Entry> entries;  // entry i + 1
};

// A failed ASSERT returns from this helper only. The calling test is marked as failed but carries
// on with a partly written table.
void WriteTable(SettingsStore& store, const Table& table) {
  std::string why;
  if (table.total) {
    ASSERT_TRUE(store.Write("Passwords", "Total", *table.total, &why)) << why;
  }
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const std::string key = std::to_string(i + 1);
    if (const auto& name = table.entries[i].name) {
      ASSERT_TRUE(store.Write("ActualPasswords", key, *name, &why)) << why;
    }
    if (const auto& password = table.entries[i].password) {
      ASSERT_TRUE(store.Write("Passwords", key, *password, &why)) << why;
    }
  }
}

// Every test gets a private store and the same case rules, whatever the
// environment it runs in.
class PasswordLookupTest : public ::testing::Test {
 protected:
  // Members are constructed in the order of declaration, so the private home and the locale are in
  // place before store_ is built.
  ScopedTestHome home_;
  ScopedEnv locale_{"LC_ALL", "C.UTF-8"};
  SettingsStore store_{std::string(vp::voxbridge::kPasswordApplication)};
  // No test expects -99, so a total that was never stored is noticed.
  std::int32_t passwordtotal_ = -99;
};

// Entries are tried from number 1 upwards. A hit gives the password without its outer spaces, tabs
// being kept; a miss gives NULL followed by the total. In "lower number wins", entries 2 and 3
// both lower to bob, and entry 2 decides the result.
TEST_F(PasswordLookupTest, FindsThePasswordOfTheFirstMatchingEntry) {
  struct Case {
    const char* name;
    Table table;
    std::string username;
    std::string expected;
    std::int32_t expected_total;
  };
  // Total is smaller than the table on purpose: carol is entry 3, so with a Total of 2 she is a
  // miss although she is stored.
  const Table five = {"2", {{"ann", "a"}, {"bob", "b"}, {"carol", "c"}, {"dan", "d"}, {"eve", "e"}}};
  const Table four = {"", {{"ann", "a"}, {"bob", "b"}, {"carol", "c"}, {"dan", "d"}}};
  // The table is taken by value, so each call changes its own copy and four stays as declared.
  auto with_total = [](Table table, std::string total) {
    table.total = std::move(total);
    return table;
  };
  // The bound is the rounded Total: 2.5 becomes 2 and leaves carol at 3 out of reach, while 3.5
  // becomes 4 and reaches dan. A Total above the number of entries is reported unchanged, as in
  // NULL7 for a table of four.
  const Case cases[] = {
      {"capitals and spaces in the entry", {"1", {{"  Alice Smith ", " s1 "}}}, "alice smith", "s1", 1},
      {"capitals and spaces in the user name", {"1", {{"alice", "s1"}}}, "  ALICE ", "s1", 1},
      {"inner spaces count", {"1", {{"alice  smith", "s1"}}}, "alice smith", "NULL1", 1},
      {"a non-letter is compared as it is", {"1", {{"al1ce", "s1"}}}, "alice", "NULL1", 1},
      {"lower number wins", {"3", {{"x", "0"}, {"Bob", "first"}, {"bob", "second"}}}, "bob", "first", 3},
      {"empty password", {"2", {{"alice", ""}, {"bob", "b"}}}, "alice", "", 2},
      {"missing password", {"2", {{"alice", "a"}, {"bob", std::nullopt}}}, "bob", "", 2},
      {"password of spaces", {"1", {{"alice", "   "}}}, "alice", "", 1},
      {"password with inner and outer whitespace", {"1", {{"alice", " \tp w\t "}}}, "alice", "\tp w\t", 1},
      {"only entries up to Total", five, "carol", "NULL2", 2},
      {"an entry up to Total", five, "bob", "b", 2},
      {"Total 2.5 is 2", with_total(four, "2.5"), "carol", "NULL2", 2},
      {"Total 3.5 is 4", with_total(four, "3.5"), "dan", "d", 4},
      {"Total ' 7abc' is 7", with_total(four, " 7abc"), "nobody", "NULL7", 7},
      {"non-numeric Total", with_total(four, "many"), "ann", "NULL0", 0},
      {"negative Total", with_total(four, "-3"), "ann", "NULL-3", -3},
      {"missing Total", four, "ann", "NULL0", 0},
      {"empty user name, missing entry name", {"2", {{std::nullopt, "p1"}, {"", "p2"}}}, "", "p1", 2},
      {"blank user name, empty entry name", {"2", {{"bob", "p1"}, {"   ", "p2"}}}, "  ", "p2", 2},
      {"a name that is not there", {"2", {{"ann", "a"}, {"bob", "b"}}}, "carol", "NULL2", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestHome home;  // a fresh store per case
    SettingsStore store(std::string(vp::voxbridge::kPasswordApplication));
    WriteTable(store, c.table);
    std::int32_t passwordtotal = -99;
    EXPECT_EQ(LookUpPassword(store, c.username, passwordtotal), c.expected);
    EXPECT_EQ(passwordtotal, c.expected_total);
  }
}

// Without a file Total counts as 0, so the miss text is the same as for a Total that is not a
// number.
TEST_F(PasswordLookupTest, AMissingTableGivesNull0) {
  EXPECT_EQ(LookUpPassword(store_, "alice", passwordtotal_), "NULL0");
  EXPECT_EQ(passwordtotal_, 0);
  EXPECT_FALSE(std::filesystem::exists(store_.path())) << "the lookup only reads";
}

// Mode 0620 lets the group write to the file. The store then behaves as if it were empty: Total
// comes out as 0 although the file says 1.
TEST_F(PasswordLookupTest, AnUntrustedStoreFileIsNotRead) {
  WriteTable(store_, {"1", {{"alice", "a"}}});
  ASSERT_EQ(::chmod(store_.path().c_str(), 0620), 0);
  EXPECT_EQ(LookUpPassword(store_, "alice", passwordtotal_), "NULL0");
  EXPECT_EQ(passwordtotal_, 0);
}

TEST_F(PasswordLookupTest, ATotalOutsideTheInt32RangeThrowsOverflow) {
  // The last two lie just outside the range: -2147483649 is one below the minimum, and
  // 2147483647.5 rounds to the even 2147483648, one above the maximum.
  for (const char* total : {"3000000000", "1e10", "-2147483649", "2147483647.5"}) {
    SCOPED_TRACE(total);
    ASSERT_TRUE(store_.Write("Passwords", "Total", total));
    passwordtotal_ = 5;
    try {
      LookUpPassword(store_, "alice", passwordtotal_);
      ADD_FAILURE() << "no overflow";
    } catch (const vp::AutomationError& error) {
      EXPECT_EQ(error.status(), vp::Status::kOverflow);
    }
    EXPECT_EQ(passwordtotal_, 5) << "nothing is stored when Total does not fit";
  }
}

TEST(ParseEntryCountTest, ReadsTheNumberAtTheStartAndRoundsHalvesToEven) {
  // Rounding comes before the range check: -2147483648.5 rounds to the even -2147483648 and still
  // fits, although the text itself is below the minimum.
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // Spaces and tabs inside a number are skipped, so "1 2" is 12, while a comma ends it, so "12,5"
  // is 12. D works like E as the exponent sign. &H and &O values that fit 16 bits are read as
  // signed 16-bit numbers: &HFFFF is -1, but &H10000 needs more bits and is 65536. An exponent
  // without digits is dropped, so "2e+" is 2.
  const struct {
    const char* text;
    std::int32_t expected;
  } cases[] = {
      {"", 0},          {"abc", 0},        {"  7abc", 7},    {"12,5", 12},      {"0x10", 0},
      {"2.5", 2},       {"3.5", 4},        {"-0.5", 0},      {"-2.5", -2},      {"-3.5", -4},
      {"0.5", 0},       {"1.5", 2},        {".51", 1},       {"2.4999", 2},     {"2.5001", 3},
      {"1 2", 12},      {"1\t2", 12},      {"- 3", -3},      {"+4", 4},         {"\t5", 5},
      {"1.2.3", 1},     {"1e3", 1000},     {"1.5D1", 15},    {"25e-1", 2},      {"1e", 1},
      {"2e+", 2},       {"1 e 2", 100},    {"--1", 0},       {".", 0},          {"-", 0},
      {"&H10", 16},     {"&hff", 255},     {"&HFFFF", -1},   {"&H10000", 65536}, {"&HFFFFFFFF", -1},
      {"&O17", 15},     {"&o177777", -1},  {"&H", 0},        {"&X1", 0},        {"&HG", 0},
      {"-2147483648", kMin}, {"2147483647", kMax}, {"-2147483648.5", kMin}, {"2147483646.5", 2147483646},
      {"0000000000000000000000000000000000042", 42}, {"1e-400", 0},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the text, which keeps tabs and empty texts readable in a failure
    // message.
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(ParseEntryCount(c.text), c.expected);
  }
  // 1e400 is beyond even a double and must still be reported as an overflow, whereas 1e-400 above
  // simply becomes 0. &H100000000 needs 33 bits.
  for (const char* text : {"3000000000", "1e10", "-2147483649", "2147483647.5", "1e400", "-1e400", "&H100000000"}) {
    SCOPED_TRACE(text);
    try {
      ParseEntryCount(text);
      ADD_FAILURE() << "no overflow";
    } catch (const vp::AutomationError& error) {
      EXPECT_EQ(error.status(), vp::Status::kOverflow);
    }
  }
}

TEST_F(PasswordLookupTest, RunsAPumpStepAfterTotalAndAfterEachEntryThatDoesNotMatch) {
  WriteTable(store_, {"3", {{"ann", "a"}, {"bob", "b"}, {"carol", "c"}}});
  // One step follows Total and one follows each entry passed over: bob is entry 2, so 1 + 1 = 2
  // steps; nobody passes all three, so 1 + 3 = 4.
  const struct {
    const char* username;
    int expected_steps;
  } cases[] = {{"ann", 1}, {"bob", 2}, {"carol", 3}, {"nobody", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.username);
    std::vector<std::int32_t> seen_totals;
    passwordtotal_ = -99;
    // Declared after seen_totals, so the step is taken out before the vector it refers to is
    // destroyed.
    const ScopedPumpStep step([&] { seen_totals.push_back(passwordtotal_); });
    LookUpPassword(store_, c.username, passwordtotal_);
    // The expected vector is expected_steps copies of 3, so this checks the number of steps and
    // also that the total was already stored when the first one ran.
    EXPECT_EQ(seen_totals, std::vector<std::int32_t>(c.expected_steps, 3));
  }
}

// Counts the times a file is opened while the object lives (inotify: the
// kernel reports every open; an open and its close alternate in the queue, so
// no two opens are merged into one event).
class OpenCounter {
 public:
  // Non-blocking, so that reading an empty queue returns instead of waiting forever. The file must
  // exist by now, because a watch can only be put on an existing path.
  explicit OpenCounter(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!fd_.valid() || ::inotify_add_watch(fd_.get(), path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0) {
      throw std::runtime_error("cannot watch " + path);
    }
  }
  // Drains the queue into a running count, so a second call returns the opens since construction,
  // not since the first call.
  int Opens() {
    // The kernel writes inotify_event records into this buffer and they are read in place, so it
    // needs their alignment.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
      // An empty queue makes read return -1, which is the normal way out of the loop.
      if (got <= 0) return opens_;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) ++opens_;
        // Records differ in length: len bytes of name may follow the fixed part, and both must be
        // stepped over to reach the next record.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  vp::UniqueFd fd_;
  int opens_ = 0;
};

// Total names far more entries than the file holds: the lookup visits only
// those that exist (a pump step after each that does not match, no more) and
// reads the store twice, whatever Total and the table hold.
TEST_F(PasswordLookupTest, ReadsTheStoreTwiceAndVisitsOnlyTheEntriesThatExist) {
  // A number without a stored name compares as an empty name. With ann and bob stored, an empty
  // user name passes both and matches number 3, which has no password either: the result is empty
  // after 1 + 2 = 3 steps. With Total 2, carol at 3 is never compared, which also makes 3 steps.
  const struct {
    const char* name;
    Table table;
    std::string username;
    std::string expected;
    int expected_steps;
  } cases[] = {
      {"a miss", {"100000000", {{"ann", "a"}, {"bob", "b"}, {"carol", "c"}}}, "nobody", "NULL100000000", 4},
      {"the last entry", {"100000000", {{"ann", "a"}, {"bob", "b"}, {"carol", "c"}}}, "carol", "c", 3},
      {"empty name, first entry without a name", {"100000000", {{"ann", "a"}, {std::nullopt, "p2"}, {"c", "c"}}},
       "", "p2", 2},
      {"empty name after the last entry", {"100000000", {{"ann", "a"}, {"bob", "b"}}}, "", "", 3},
      {"an entry above Total", {"2", {{"ann", "a"}, {"bob", "b"}, {"carol", "c"}}}, "carol", "NULL2", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestHome home;
    SettingsStore store(std::string(vp::voxbridge::kPasswordApplication));
    WriteTable(store, c.table);
    // Created after the table is written, so the opens made by writing are not counted.
    OpenCounter opens(store.path());
    int steps = 0;
    const ScopedPumpStep step([&] {
      // Without a bound on the loop the lookup would go on for every number
      // up to Total: stop it at once instead.
      if (++steps > c.expected_steps) throw std::runtime_error("more pump steps than entries");
    });
    std::int32_t passwordtotal = -99;
    EXPECT_EQ(LookUpPassword(store, c.username, passwordtotal), c.expected);
    EXPECT_EQ(steps, c.expected_steps);
    EXPECT_EQ(opens.Opens(), 2) << "Total, then the table once";
  }
}

TEST_F(PasswordLookupTest, PostedWorkRunsBeforeTheEntriesAreRead) {
  WriteTable(store_, {"2", {{"ann", "a"}, {"bob", "b"}}});
  bool ran = false;
  // Runs in a pump step inside the lookup and renames entry 2 from bob to late. The result "b"
  // shows that the names are read after that step; names read earlier would give NULL2.
  vp::PostWork([&] {
    ran = true;
    ASSERT_TRUE(store_.Write("ActualPasswords", "2", "late"));
  });
  EXPECT_EQ(LookUpPassword(store_, "late", passwordtotal_), "b");
  EXPECT_TRUE(ran);
  // Work left in the queue would run in a later test and refer to locals that no longer exist.
  EXPECT_EQ(vp::PendingWork(), 0u);
}

TEST_F(PasswordLookupTest, AReentrantLookupChangesPasswordtotalButNotTheRunningBound) {
  WriteTable(store_, {"3", {{"ann", "a"}, {"bob", "b"}, {"carol", "c"}}});
  for (const auto& [username, expected] : {std::pair{"carol", "c"}, std::pair{"nobody", "NULL1"}}) {
    SCOPED_TRACE(username);
    // The posted work of the previous round left Total at 1, so it is set back for each user name.
    ASSERT_TRUE(store_.Write("Passwords", "Total", "3"));
    std::string inner;
    // The inner lookup runs while the outer one is in a pump step, and both store into
    // passwordtotal_. The outer call has already taken 3 as its bound, so lowering Total to 1 does
    // not stop it from finding carol.
    vp::PostWork([&] {
      ASSERT_TRUE(store_.Write("Passwords", "Total", "1"));
      inner = LookUpPassword(store_, "nobody", passwordtotal_);
    });
    // The outer lookup still reaches entry 3; the text of a miss shows the
    // member as the re-entrant call left it.
    EXPECT_EQ(LookUpPassword(store_, username, passwordtotal_), expected);
    EXPECT_EQ(inner, "NULL1");
    EXPECT_EQ(passwordtotal_, 1);
  }
}

// Each code point is lowered without regard to its neighbours, so a capital sigma at the end of a
// word becomes σ and not the final form ς.
TEST_F(PasswordLookupTest, LowerCasingWorksOnCodePointsAndKeepsBytesThatAreNotUtf8) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\xFF" joined directly to B would be read as one longer escape.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"ABC xyz 123", "abc xyz 123"},
      {"ÀÉÎÕÜ", "àéîõü"},
      {"ΣΑΣ Ω", "σασ ω"},
      {"ДОМ", "дом"},
      {"Straße", "straße"},
      {"A\xFF" "B\xC3", "a\xFF" "b\xC3"},          // a stray byte, a cut-off sequence
      {"\xC0\xC1" "A", "\xC0\xC1" "a"},            // an overlong form
      {"\xED\xA0\x80" "A", "\xED\xA0\x80" "a"},    // a surrogate
      {"😀X", "😀x"},
  };
  // The plain C locale and one that does not exist must give the same results, so the lowering
  // cannot depend on a UTF-8 locale being loaded.
  for (const char* user_locale : {"C.UTF-8", "C", "xx_NOWHERE.UTF-8"}) {
    const ScopedEnv locale("LC_ALL", user_locale);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(user_locale) + " " + ::testing::PrintToString(c.text));
      EXPECT_EQ(LowerCaseForUser(c.text), c.expected);
    }
  }
}

// Runs a program and waits for it; true when it ended with status 0.
bool RunQuietly(const std::vector<std::string>& arguments) {
  // Holds pointers into the strings of arguments, which must stay unchanged until the spawn call
  // returns. The cast only satisfies the signature of posix_spawnp.
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself instead of setting errno, and pid names a child
  // only when the result is 0.
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  // A signal can interrupt the wait, which is then repeated; giving up would leave the child
  // unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // The exit status has a meaning only for a child that exited by itself, so a child ended by a
  // signal counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Asks only for LC_CTYPE, the category with the case rules. The search honours LOCPATH, so the
// answer can change once that variable is set.
bool LocaleExists(const char* name) {
  const locale_t locale = ::newlocale(LC_CTYPE_MASK, name, nullptr);
  if (locale == nullptr) return false;
  ::freelocale(locale);
  return true;
}

TEST_F(PasswordLookupTest, FollowsTheCaseRulesOfTheUsersLocale) {
  // Turkish lowers I to dotless ı and İ to i. The locale is compiled into the
  // test's own folder when the system does not have it.
  constexpr const char* kTurkish = "tr_TR.UTF-8";
  // Lives at test scope so that LOCPATH stays set beyond the block below, and stays empty when the
  // system already has the locale.
  std::optional<ScopedEnv> locale_path;
  if (!LocaleExists(kTurkish)) {
    const std::string folder = home_.Path("locales");
    std::filesystem::create_directories(folder);
    // The result is not used, because the second LocaleExists decides whether the locale can
    // really be loaded.
    RunQuietly({"localedef", "-i", "tr_TR", "-f", "UTF-8", folder + "/" + kTurkish});
    locale_path.emplace("LOCPATH", folder.c_str());
    if (!LocaleExists(kTurkish)) GTEST_SKIP() << kTurkish << " is not available and cannot be compiled here";
  }
  WriteTable(store_, {"2", {{"irmak", "dotted"}, {"ırmak", "dotless"}}});
  EXPECT_EQ(LookUpPassword(store_, "IRMAK", passwordtotal_), "dotted");
  EXPECT_EQ(LookUpPassword(store_, "İRMAK", passwordtotal_), "dotted");

  const ScopedEnv turkish("LC_ALL", kTurkish);
  EXPECT_EQ(LowerCaseForUser("I"), "ı");
  EXPECT_EQ(LowerCaseForUser("İ"), "i");
  EXPECT_EQ(LookUpPassword(store_, "IRMAK", passwordtotal_), "dotless");
  EXPECT_EQ(LookUpPassword(store_, "İRMAK", passwordtotal_), "dotted");
}

}  // namespace
