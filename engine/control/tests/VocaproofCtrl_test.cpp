/*
 * Exercises CVocaproofCtrl from the outside: the working path it takes from the environment, the
 * user registry it loads, edits and saves, the progress events it fires, and enrolment followed by
 * scoring on speech recordings. Registry tests feed XML through LoadConfig and compare the state
 * before and after as the text from Describe, where "a[/f1.text=1] y[]" means one user with a path
 * and its checksum, then one with none. Path tests set environment variables first and construct
 * the control afterwards. Enrolment tests set the working path before training, then score, and
 * look at the files and the registry left behind.
 */
#include "vp/control/VocaproofCtrl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "vp/platform/file_io.h"
#include "vp/testing/control_fixtures.h"

namespace {

using vp::testing::Describe;
using vp::testing::ListTree;
using vp::testing::ScopedTestHome;
using vp::testing::WriteText;

// Two users, "a" with two training files, "b" with one.
constexpr const char* kTwoUsersXml =
    "<SAS>"
    "<User><Id>a</Id>"
    "<TrainFile><Filename>/w/train/a1.text</Filename><CRC>11</CRC></TrainFile>"
    "<TrainFile><Filename>/w/train/a2.text</Filename><CRC>12</CRC></TrainFile></User>"
    "<User><Id>b</Id>"
    "<TrainFile><Filename>/w/train/b1.text</Filename><CRC>21</CRC></TrainFile></User>"
    "</SAS>";

// Gives a test its own folder and a control whose registry starts out empty. Load may be called
// repeatedly: it overwrites the same users.xml, but the control appends what it reads, so users
// from earlier loads stay.
class ControlTest : public ::testing::Test {
 protected:
  // Loads xml (written to a file of the test's own) into ctrl_; 1 expected.
  void Load(const std::string& xml) {
    const std::string path = home_.Path("users.xml");
    WriteText(path, xml);
    // A failed ASSERT returns from Load only; the calling test goes on with whatever the registry
    // then holds.
    ASSERT_EQ(ctrl_.LoadConfig(path), 1);
  }

  // Declared before ctrl_, so the folder exists when the control is constructed and is removed
  // only after the control is gone.
  ScopedTestHome home_;
  CVocaproofCtrl ctrl_;
};

TEST(ControlPathTest, DefaultWorkingPathFollowsTheSystemDirectory) {
  struct Case {
    const char* name;
    const char* system_dir;  // relative to the test folder; null: unset; "": set but empty
    const char* xdg_data_home;
    const char* home;
    const char* expected;  // relative to the test folder
  };
  const Case cases[] = {
      {"system dir wins", "sys", "xdg", "home", "sys/Vocaproof/"},
      {"trailing slash not doubled", "sys/", "xdg", "home", "sys/Vocaproof/"},
      {"empty system dir falls back to XDG", "", "xdg", "home", "xdg/Vocaproof/"},
      {"unset system dir falls back to XDG", nullptr, "xdg", "home", "xdg/Vocaproof/"},
      {"then HOME", nullptr, "", "home", "home/.local/share/Vocaproof/"},
      {"HOME with trailing slash", nullptr, nullptr, "home/", "home/.local/share/Vocaproof/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTestHome home;
    // Null and "" both become an empty string here. The difference between unset and set but empty
    // is restored below by testing the pointers in the case itself.
    auto in_home = [&home](const char* relative) -> std::string {
      if (relative == nullptr) return {};
      return *relative == '\0' ? std::string() : home.Path(relative);
    };
    // Named locals, because the Set calls below take pointers into these strings.
    const std::string system_dir = in_home(c.system_dir);
    const std::string xdg = in_home(c.xdg_data_home);
    const std::string home_dir = in_home(c.home);
    ScopedTestHome::Set("VOCAPROOF_SYSTEM_DIR", c.system_dir ? system_dir.c_str() : nullptr);
    ScopedTestHome::Set("XDG_DATA_HOME", c.xdg_data_home ? xdg.c_str() : nullptr);
    ScopedTestHome::Set("HOME", home_dir.c_str());

    // Constructed only now, since the default path comes from the variables as they stand at
    // construction.
    CVocaproofCtrl ctrl;
    EXPECT_EQ(ctrl.Path(), home.Path(c.expected));
    EXPECT_TRUE(ctrl.Users().empty());
    EXPECT_THAT(ListTree(home.root()), ::testing::IsEmpty()) << "construction must create nothing";
  }
}

// A relative or missing base folder names no system directory: no working
// path at all, never one below the current directory or in the root.
TEST(ControlPathTest, NoAbsoluteBaseFolderGivesNoWorkingPath) {
  const struct {
    const char* xdg_data_home;  // null: unset
    const char* home;
  } cases[] = {{nullptr, nullptr}, {"", ""}, {nullptr, "home"}, {"data", "home"}, {"data", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdg_data_home ? c.xdg_data_home : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    ScopedTestHome home;
    ScopedTestHome::Set("VOCAPROOF_SYSTEM_DIR", nullptr);
    // These values are passed on as they are, not placed under the test folder, so "data" and
    // "home" remain relative paths.
    ScopedTestHome::Set("XDG_DATA_HOME", c.xdg_data_home);
    ScopedTestHome::Set("HOME", c.home);
    CVocaproofCtrl ctrl;
    EXPECT_EQ(ctrl.Path(), "");
    EXPECT_EQ(ctrl.AddTrain("alice", home.Path("a.wav")), 0);
  }
}

TEST_F(ControlTest, SetPathEndsThePathWithOneSlashAndKeepsTheRegistry) {
  Load(kTwoUsersXml);
  // Compared again after every SetPath, so a change of path that dropped, added or reordered users
  // would show.
  const std::string before = Describe(ctrl_.Users());
  struct Case {
    const char* path;
    const char* expected;
  } const cases[] = {
      {"/data", "/data/"},
      {"/data/", "/data/"},
      {"", "/"},  // our choice for an empty path: the root folder
      {"/", "/"},
      {"data", "data/"},
      {"C:\\data\\", "C:\\data\\/"},  // a backslash is an ordinary character here
      {"/no/such/folder", "/no/such/folder/"},
  };
  // The rows run on one control, so each path must replace the previous one: "data" after "/"
  // gives "data/", not "/data/".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ctrl_.SetPath(c.path), 1);
    EXPECT_EQ(ctrl_.Path(), c.expected);
    EXPECT_EQ(Describe(ctrl_.Users()), before);
  }
  // The one entry is the file Load wrote; setting a path creates nothing in the test folder.
  EXPECT_THAT(ListTree(home_.root()), ::testing::ElementsAre("users.xml"));
}

// Records both kinds of event as text in one list, so a test can compare their values and their
// order together.
class RecordingSink final : public IVocaproofEvents {
 public:
  void ProgressTrain(long value) override { events.push_back("train " + std::to_string(value)); }
  void ProgressEval(long value) override { events.push_back("eval " + std::to_string(value)); }
  std::vector<std::string> events;
};

TEST_F(ControlTest, EmptyArgumentsFireTheFirstProgressEventAndFail) {
  struct Case {
    const char* user;
    const char* wave;
  } const cases[] = {{"", ""}, {"", "/tmp/a.wav"}, {"alice", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("user '") + c.user + "' wave '" + c.wave + "'");
    // A new sink for each row starts with no events, and the Unadvise at the end of the row keeps
    // later calls from reaching it.
    auto sink = std::make_shared<RecordingSink>();
    const auto cookie = ctrl_.Advise(sink);
    EXPECT_EQ(ctrl_.AddTrain(c.user, c.wave), 0);
    // An empty argument gives 0.0, unlike the -1.0 that DoEval returns for a recording already
    // used in training.
    EXPECT_EQ(ctrl_.DoEval(c.user, c.wave), 0.0);
    EXPECT_THAT(sink->events, ::testing::ElementsAre("train 0", "eval 0"));
    EXPECT_TRUE(ctrl_.Unadvise(cookie));
  }
  EXPECT_TRUE(ctrl_.Users().empty());
}

TEST_F(ControlTest, RemoveTrainTakesTheStoredModelPathAndKeepsPairsAndPlaces) {
  Load(kTwoUsersXml);
  // The recording's path is not the stored model-file path.
  EXPECT_EQ(ctrl_.RemoveTrain("a", "/w/train/a1.wav"), 0);
  EXPECT_EQ(Describe(ctrl_.Users()), "a[/w/train/a1.text=11,/w/train/a2.text=12] b[/w/train/b1.text=21]");

  EXPECT_EQ(ctrl_.RemoveTrain("a", "/w/train/a1.text"), 1);
  // The checksum 11 leaves together with a1.text. Were only the path removed, a2.text would end up
  // paired with 11 instead of 12.
  EXPECT_EQ(Describe(ctrl_.Users()), "a[/w/train/a2.text=12] b[/w/train/b1.text=21]");

  // Removing the last training file removes the user.
  EXPECT_EQ(ctrl_.RemoveTrain("a", "/w/train/a2.text"), 1);
  EXPECT_EQ(Describe(ctrl_.Users()), "b[/w/train/b1.text=21]");
  // Returns 0 because the user already went with the last training file.
  EXPECT_EQ(ctrl_.RemoveUser("a"), 0);
}

TEST_F(ControlTest, RemovalsThatFindNothingChangeNothing) {
  Load(kTwoUsersXml);
  // The registry now holds a, b, a, A in that order. The second "a" and the "A" are decoys: a
  // search that went past the first match or ignored case would find something to remove.
  Load("<SAS><User><Id>a</Id><TrainFile><Filename>/w/train/a9.text</Filename><CRC>9</CRC></TrainFile></User>"
       "<User><Id>A</Id><TrainFile><Filename>/w/train/A1.text</Filename><CRC>1</CRC></TrainFile></User></SAS>");
  const std::string before = Describe(ctrl_.Users());
  struct Case {
    const char* name;
    const char* user;
    const char* file;  // null: RemoveUser
  } const cases[] = {
      {"empty user", "", "/w/train/a1.text"},
      {"empty file", "a", ""},
      {"empty user for RemoveUser", "", nullptr},
      {"unknown user", "c", "/w/train/a1.text"},
      {"unknown user for RemoveUser", "c", nullptr},
      {"identifier differs in case", "B", "/w/train/b1.text"},
      {"identifier differs in case for RemoveUser", "B", nullptr},
      {"file of another user", "a", "/w/train/b1.text"},
      {"file of a later entry with the same identifier", "a", "/w/train/a9.text"},
      {"file name differs in case", "a", "/w/train/A1.TEXT"},
      {"identifier with a trailing space", "a ", "/w/train/a1.text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only a null file selects RemoveUser; the "empty file" row passes "" and so still tests
    // RemoveTrain.
    EXPECT_EQ(c.file ? ctrl_.RemoveTrain(c.user, c.file) : ctrl_.RemoveUser(c.user), 0);
    EXPECT_EQ(Describe(ctrl_.Users()), before);
  }
}

TEST_F(ControlTest, DuplicatesAndCaseVariantsAreSeparateEntriesRemovedFirstFirst) {
  Load(kTwoUsersXml);
  Load(kTwoUsersXml);
  // A user without training files can be loaded and is kept as "A[]", although RemoveTrain drops a
  // user whose last file it removes.
  Load("<SAS><User><Id>A</Id></User></SAS>");
  EXPECT_EQ(Describe(ctrl_.Users()),
            "a[/w/train/a1.text=11,/w/train/a2.text=12] b[/w/train/b1.text=21] "
            "a[/w/train/a1.text=11,/w/train/a2.text=12] b[/w/train/b1.text=21] A[]");

  // A lookup finds the first copy; the second is reached once the first is gone.
  EXPECT_EQ(ctrl_.RemoveTrain("a", "/w/train/a2.text"), 1);
  // RemoveTrain has just cut the first "a" down to a1.text, and this call removes that same entry.
  // The "a" that remains below still has both files, which shows that neither call touched the
  // second copy.
  EXPECT_EQ(ctrl_.RemoveUser("a"), 1);
  EXPECT_EQ(Describe(ctrl_.Users()),
            "b[/w/train/b1.text=21] a[/w/train/a1.text=11,/w/train/a2.text=12] b[/w/train/b1.text=21] A[]");
  EXPECT_EQ(ctrl_.RemoveUser("a"), 1);
  EXPECT_EQ(ctrl_.RemoveUser("a"), 0);
  EXPECT_EQ(Describe(ctrl_.Users()), "b[/w/train/b1.text=21] b[/w/train/b1.text=21] A[]");

  EXPECT_EQ(ctrl_.RemoveUser("A"), 1);
  EXPECT_EQ(Describe(ctrl_.Users()), "b[/w/train/b1.text=21] b[/w/train/b1.text=21]");
}

// Tests the registry by itself, without a control. FindUser gives a zero-based index, or -1 when
// no identifier matches exactly, including on an empty registry.
TEST(UserRegistryTest, AppendCopiesFindTakesTheFirstRemoveShiftsUp) {
  vp::UserRegistry users;
  EXPECT_EQ(users.FindUser(""), -1);
  CUserEntry entry{"x", {"/f1.text"}, {"1"}};
  users.AppendUser(entry);
  entry.m_arrFilename[0] = "/changed.text";  // the registry holds its own copy
  users.AppendUser(CUserEntry{"y", {}, {}});
  users.AppendUser(CUserEntry{"x", {"/f2.text"}, {"2"}});
  EXPECT_EQ(Describe(users), "x[/f1.text=1] y[] x[/f2.text=2]");
  EXPECT_EQ(users.FindUser("x"), 0);
  EXPECT_EQ(users.FindUser("y"), 1);
  EXPECT_EQ(users.FindUser("X"), -1);

  // Entries behind the removed one move up by one: "y" goes from 1 to 0 and the second "x" from 2
  // to 1. An index obtained before a removal must therefore be looked up again.
  users.RemoveUserAt(0);
  EXPECT_EQ(Describe(users), "y[] x[/f2.text=2]");
  EXPECT_EQ(users.FindUser("x"), 1);
}

}  // namespace

namespace {

// Enrols three recordings, scores a fourth, then repeats the score in a second control that knows
// the voice only through the saved registry and the shared working folder.
TEST(ControlEnrolmentTest, SavedRegistryGivesTheSameScoresInANewObject) {
  namespace fs = std::filesystem;
  ScopedTestHome home;
  const fs::path work = home.root() / "work";
  fs::create_directories(work / "train");
  fs::copy_file(VP_DEFAULT_MODEL_LIST, work / "ml1.text");
  // Verification writes beside the recording: work on copies, never in the source tree.
  fs::create_directories(home.root() / "in");
  // Copies a recording on first use and returns the same path afterwards, so alice3.wav can be
  // handed in again later. The existence check is needed because copy_file reports an error when
  // the target is already there.
  auto speech = [&home](const char* name) {
    const fs::path copy = home.root() / "in" / name;
    if (!fs::exists(copy)) fs::copy_file(fs::path(VP_TEST_DATA_DIR) / "speech" / name, copy);
    return copy.string();
  };

  CVocaproofCtrl first;
  auto sink = std::make_shared<RecordingSink>();
  first.Advise(sink);
  first.SetPath(work.string());
  for (const char* name : {"alice1.wav", "alice2.wav", "alice3.wav"}) ASSERT_EQ(first.AddTrain("alice", speech(name)), 1);
  std::vector<std::string> expected;
  // Each successful AddTrain fires four values, so three recordings give twelve events in this
  // order.
  for (int i = 0; i < 3; ++i) {
    for (const char* v : {"train 0", "train 30", "train 70", "train 100"}) expected.push_back(v);
  }
  EXPECT_EQ(sink->events, expected);
  // Drops the training events so that the next comparison sees those of DoEval alone.
  sink->events.clear();
  EXPECT_EQ(first.LastVarianceSimilarity(), -1.0) << "no parts before a score";
  const double score = first.DoEval("alice", speech("alice4.wav"));
  EXPECT_THAT(sink->events,
              ::testing::ElementsAre("eval 0", "eval 20", "eval 40", "eval 60", "eval 80", "eval 100"));
  // The score's parts come with it: score = (5 * V + T) / 6; none after a refusal.
  const double variance = first.LastVarianceSimilarity();
  const double trajectory = first.LastTrajectorySimilarity();
  EXPECT_GT(variance, 0.0);
  EXPECT_GT(trajectory, 0.0);
  // With V = 0.9 and T = 0.6, for example, the score would be (4.5 + 0.6) / 6 = 0.85.
  EXPECT_DOUBLE_EQ((5.0 * variance + trajectory) / 6.0, score);
  EXPECT_EQ(first.DoEval("alice", speech("alice3.wav")), -1.0) << "a training file handed in again";
  // The refused call has cleared the parts of the earlier score, so a caller must read them before
  // the next DoEval.
  EXPECT_EQ(first.LastVarianceSimilarity(), -1.0);
  EXPECT_EQ(first.LastTrajectorySimilarity(), -1.0);
  // A recording already enrolled gives -1, which callers can tell from the 0 returned for empty
  // arguments.
  EXPECT_EQ(first.AddTrain("alice", speech("alice3.wav")), -1);
  const std::string config = (work / "users.xml").string();
  ASSERT_EQ(first.SaveConfig(config), 1);

  CVocaproofCtrl second;
  // The registry file carries identifiers, model paths and checksums, not the models, so the
  // second control needs the folder in which the first one wrote them.
  second.SetPath(work.string());
  ASSERT_EQ(second.LoadConfig(config), 1);
  EXPECT_EQ(Describe(second.Users()), Describe(first.Users()));
  // Compared exactly, without a tolerance: reloading must not change the result even in the last
  // bit.
  EXPECT_EQ(second.DoEval("alice", speech("alice4.wav")), score);
}

// Every file the engine writes for a voice, under umask 000: the copies in
// train/, their feature and model files, the shared transition and floor
// files, the files beside a verified recording and the saved registry. Files
// standing at those names with looser modes are replaced by owner-only ones.
TEST(ControlEnrolmentTest, EveryFileOfAVoiceIsOwnerOnlyWhateverTheUmask) {
  namespace fs = std::filesystem;
  ScopedTestHome home;
  const fs::path work = home.root() / "work";
  const fs::path in = home.root() / "in";
  fs::create_directories(work / "train");
  fs::create_directories(in);
  fs::copy_file(VP_DEFAULT_MODEL_LIST, work / "ml1.text");
  for (const char* name : {"alice1.wav", "alice2.wav", "alice4.wav"}) {
    fs::copy_file(fs::path(VP_TEST_DATA_DIR) / "speech" / name, in / name);
  }
  // Only names belonging to alice2.wav are occupied beforehand, so alice1.wav covers newly created
  // files and alice2.wav covers replaced ones.
  for (const char* name : {"train/alice2.wav", "train/alice2.mfc", "train/alice2.text"}) {
    WriteText((work / name).string(), "left by an older version");
    fs::permissions(work / name, fs::perms::all);
  }
  const std::string config = (work / "users.xml").string();

  // With a zero umask nothing is masked off, so the modes seen later are those the engine asked
  // for. The umask belongs to the whole process, so results are only stored until it is restored;
  // an ASSERT returning early would leave it at zero for later tests.
  const mode_t saved_umask = ::umask(0);
  CVocaproofCtrl ctrl;
  ctrl.SetPath(work.string());
  const long first = ctrl.AddTrain("alice", (in / "alice1.wav").string());
  const long second = ctrl.AddTrain("alice", (in / "alice2.wav").string());
  const double score = ctrl.DoEval("alice", (in / "alice4.wav").string());
  const long saved = ctrl.SaveConfig(config);
  ::umask(saved_umask);
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 1);
  ASSERT_GT(score, 0.0);
  ASSERT_EQ(saved, 1);

  std::vector<std::string> voice_files;
  // ml1.text is left out because the test copied it in, so its mode says nothing about the engine.
  for (const auto& item : fs::recursive_directory_iterator(work)) {
    if (item.is_regular_file() && item.path().filename() != "ml1.text") voice_files.push_back(item.path().string());
  }
  // Named one by one, since this folder also holds the test's own copies of the recordings.
  voice_files.push_back((in / "alice4.mfc").string());
  voice_files.push_back((in / "alice4.text").string());
  // Two enrolled recordings give 2 * 3 = 6 files, and 6 + 2 + 1 + 2 = 11. The count catches a file
  // that is missing or unexpected, which the loop below could not notice.
  EXPECT_EQ(voice_files.size(), 11u) << "3 files per recording, 2 shared files, the registry, 2 beside the probe";
  for (const std::string& path : voice_files) {
    SCOPED_TRACE(path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
    // bits, so an extra bit among those fails too.
    EXPECT_EQ(info.st_mode & 07777, vp::kOwnerOnlyFileMode);
  }
}

}  // namespace
