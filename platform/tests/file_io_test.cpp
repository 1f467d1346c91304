#include "vp/platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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
