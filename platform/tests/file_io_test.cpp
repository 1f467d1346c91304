#include "vp/platform/file_io.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vp/testing/scoped_test_home.h"

namespace {

using ::testing::ElementsAre;
using vp::testing::ListTree;
using vp::testing::ReadText;
using vp::testing::ScopedTestHome;
using vp::testing::WriteText;

bool Put(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// Where an open FILE* lives on disk.
std::filesystem::path PathOf(std::FILE* file) {
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(::fileno(file)));
}

TEST(WriteFileAtomicallyTest, WritesThroughATemporaryBesideTheTarget) {
  ScopedTestHome home;
  const std::string path = home.Path("out.txt");
  std::filesystem::path temp;
  ASSERT_TRUE(vp::WriteFileAtomically(path, [&](std::FILE* file) {
    temp = PathOf(file);
    return Put(file, "new\n");
  }));
  EXPECT_EQ(temp.parent_path(), home.root());
  EXPECT_NE(temp.filename(), "out.txt");
  EXPECT_EQ(ReadText(path), "new\n");
  EXPECT_THAT(ListTree(home.root()), ElementsAre("out.txt"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(WriteFileAtomicallyTest, AnAbandonedWriteLeavesTheOldFileAndNoTemporary) {
  ScopedTestHome home;
  const std::string path = home.Path("out.txt");
  WriteText(path, "old contents");
  EXPECT_FALSE(vp::WriteFileAtomically(path, [](std::FILE* file) {
    Put(file, "half");
    return false;
  }));
  EXPECT_EQ(ReadText(path), "old contents");
  EXPECT_THAT(ListTree(home.root()), ElementsAre("out.txt"));
}

TEST(WriteFileAtomicallyTest, UnusableTargetsFailAndCreateNothing) {
  ScopedTestHome home;
  std::filesystem::create_directory(home.Path("folder"));
  const std::string targets[] = {
      home.Path("missing/out.txt"), home.Path("folder"), home.Path("folder/"),
      home.Path("folder/."),        home.Path("folder/.."), "",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    bool called = false;
    EXPECT_FALSE(vp::WriteFileAtomically(target, [&](std::FILE* file) {
      called = true;
      return Put(file, "x");
    }));
    EXPECT_THAT(ListTree(home.root()), ElementsAre("folder/"));
    if (target == home.Path("folder")) {
      EXPECT_TRUE(called) << "fails only at the rename";
    }
  }
}

TEST(ReadRegularFileTest, ReadsWholeRegularFilesAndNothingElse) {
  ScopedTestHome home;
  std::string big(200 * 1024, 'x');  // more than one read
  big[7] = '\0';
  big.back() = '!';
  WriteText(home.Path("big"), big);
  EXPECT_EQ(vp::ReadRegularFile(home.Path("big")), big);
  WriteText(home.Path("empty"), "");
  EXPECT_EQ(vp::ReadRegularFile(home.Path("empty")), "");

  std::filesystem::create_directory(home.Path("folder"));
  ASSERT_EQ(::mkfifo(home.Path("fifo").c_str(), 0600), 0);
  for (const char* name : {"missing", "folder", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(vp::ReadRegularFile(home.Path(name)), std::nullopt);
  }
  EXPECT_EQ(vp::ReadRegularFile(""), std::nullopt);
}

}  // namespace

namespace stale {

// A process number that is certainly free: a child that has been reaped.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(StaleTemporariesTest, OnlyTemporariesOfGoneProcessesAreRemoved) {
  ScopedTestHome home;
  const std::string dead = std::to_string(DeadPid());
  const std::string alive = std::to_string(::getpid());
  const std::vector<std::string> removed = {
      ".a.mfc.tmp" + dead + ".Ab12Cd",
      ".x.tmp.wav.tmp" + dead + ".zzzzzz",  // the stem holds the mark too
      ".doeval.tmp" + dead + ".abcdef.wav",
  };
  const std::vector<std::string> kept = {
      ".a.mfc.tmp" + alive + ".Ab12Cd",  // its writer still runs
      "a.mfc.tmp" + dead + ".Ab12Cd",    // not hidden: never ours
      ".a.mfc.tmp" + dead + ".Ab12C",    // random part too short
      ".a.mfc.tmp" + dead + ".Ab1-Cd",
      ".a.mfc.tmp.Ab12Cd",
      ".doeval.tmp" + dead + ".abcdefwav",  // a suffix starts with "."
      "alice1.wav",
  };
  for (const auto& name : removed) WriteText(home.Path(name), "x");
  for (const auto& name : kept) WriteText(home.Path(name), "x");
  std::filesystem::create_directory(home.Path(".dir.tmp" + dead + ".abcdef"));
  std::filesystem::create_symlink(home.Path("alice1.wav"), home.Path(".ln.tmp" + dead + ".abcdef"));

  EXPECT_EQ(vp::RemoveStaleTemporaries(home.root().string()), static_cast<int>(removed.size()));
  for (const auto& name : removed) EXPECT_FALSE(std::filesystem::exists(home.Path(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(home.Path(name))) << name;
  EXPECT_TRUE(std::filesystem::is_directory(home.Path(".dir.tmp" + dead + ".abcdef")));
  EXPECT_TRUE(std::filesystem::is_symlink(home.Path(".ln.tmp" + dead + ".abcdef")));
  EXPECT_EQ(vp::RemoveStaleTemporaries(home.Path("missing")), 0);
}

TEST(StaleTemporariesTest, UniqueFilesAndReplacementsFollowThePattern) {
  ScopedTestHome home;
  auto file = vp::CreateUniqueFile(home.root().string(), "doeval", ".wav", 0600);
  ASSERT_TRUE(file);
  const std::string name = std::filesystem::path(file->path).filename();
  EXPECT_THAT(name, ::testing::MatchesRegex("\\.doeval\\.tmp[0-9]+\\.[A-Za-z0-9]{6}\\.wav"));
  EXPECT_FALSE(vp::IsStaleTemporaryName(name)) << "this process still runs";
  auto replacement = vp::ReplacementFile::Create(home.Path("model.text"), 0600);
  ASSERT_TRUE(replacement);
  EXPECT_THAT(std::filesystem::path(replacement->temp_path()).filename().string(),
              ::testing::MatchesRegex("\\.model\\.text\\.tmp[0-9]+\\.[A-Za-z0-9]{6}"));
}

}  // namespace stale
