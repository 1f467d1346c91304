/*
 * Checks atomic replacement, whole-file reading, observed copying, link resolution, folder
 * creation and the removal of leftover temporaries against real files. Each test works in its own
 * ScopedTestHome and compares both the result and what is left on disk, since a failed operation
 * must neither change the target nor leave a temporary behind. Where the reason for a failure
 * matters, errno is checked right after the call. The last group builds names in the
 * temporary-file pattern with a running or a gone process id, and expects cleanup to tell them
 * apart.
 */
#include "vp/platform/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vp/testing/dead_pid.h"
#include "vp/testing/scoped_test_home.h"

namespace {

using ::testing::ElementsAre;
using vp::testing::ListTree;
using vp::testing::ReadText;
using vp::testing::ScopedTestHome;
using vp::testing::WriteText;

// A short write gives false, and as the callback's result that makes WriteFileAtomically abandon
// the replacement.
bool Put(std::FILE* file, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

// Where an open FILE* lives on disk.
std::filesystem::path PathOf(std::FILE* file) {
  // The link in /proc names the file behind the descriptor, so a test can see the temporary's path
  // while the callback runs, before the rename.
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(::fileno(file)));
}

// More than one read of bytes, a NUL among them.
std::string BigText() {
  std::string big(200 * 1024, 'x');
  // The NUL at index 7 would cut the text short in code that treats it as a C string, and the
  // final '!' shows that the tail arrived.
  big[7] = '\0';
  big.back() = '!';
  return big;
}

TEST(WriteFileAtomicallyTest, WritesThroughATemporaryBesideTheTarget) {
  ScopedTestHome home;
  const std::string path = home.Path("out.txt");
  std::filesystem::path temp;
  ASSERT_TRUE(vp::WriteFileAtomically(path, [&](std::FILE* file) {
    temp = PathOf(file);
    return Put(file, "new\n");
  }));
  // A rename is atomic only within one file system, so the temporary has to be in the target's own
  // folder.
  EXPECT_EQ(temp.parent_path(), home.root());
  EXPECT_NE(temp.filename(), "out.txt");
  EXPECT_EQ(ReadText(path), "new\n");
  EXPECT_THAT(ListTree(home.root()), ElementsAre("out.txt"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission, set-id and sticky bits, so any extra
  // bit fails the test.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(WriteFileAtomicallyTest, AnAbandonedWriteLeavesTheOldFileAndNoTemporary) {
  ScopedTestHome home;
  const std::string path = home.Path("out.txt");
  WriteText(path, "old contents");
  // Half of the data has already been written when the callback reports failure, so the old
  // contents survive only if the target itself was never opened for writing.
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
  // These have a missing parent, an existing folder as target, or no usable file name at the end.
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
    // A temporary can be made beside an existing folder, so the callback does run here; the rename
    // over the folder is what fails, and the temporary must then be removed.
    if (target == home.Path("folder")) {
      EXPECT_TRUE(called) << "fails only at the rename";
    }
  }
}

TEST(DurabilityTest, ARecordIsCommittedLikeAnyReplacementAndItsFolderSynced) {
  ScopedTestHome home;
  const std::string path = home.Path("model.mfc");
  WriteText(path, "old");
  std::optional<vp::ReplacementFile> file = vp::ReplacementFile::Create(path, vp::kOwnerOnlyFileMode);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->WriteAll("new"));
  EXPECT_TRUE(file->CommitDurably());
  EXPECT_EQ(ReadText(path), "new");
  EXPECT_THAT(ListTree(home.root()), ElementsAre("model.mfc"));
  EXPECT_FALSE(file->CommitDurably());  // once only, as Commit

  // A target that cannot be replaced leaves no temporary behind.
  std::filesystem::create_directory(home.Path("folder"));
  // Create succeeds although the path names a folder, because it only needs to make a temporary
  // beside it. The conflict shows at the commit.
  auto over_folder = vp::ReplacementFile::Create(home.Path("folder"), vp::kOwnerOnlyFileMode);
  ASSERT_TRUE(over_folder);
  EXPECT_FALSE(over_folder->CommitDurably());
  // Removing the temporary must not overwrite the errno of the failed commit.
  EXPECT_EQ(errno, EISDIR);
  EXPECT_THAT(ListTree(home.root()), ElementsAre("folder/", "model.mfc"));
}

TEST(DurabilityTest, FoldersAndFileSystemsSyncOnlyWhereThereIsAFolder) {
  ScopedTestHome home;
  const std::string file = home.Path("a.txt");
  WriteText(file, "a");
  EXPECT_TRUE(vp::SyncFolderOf(file));
  EXPECT_TRUE(vp::SyncFileSystemOf(home.root().string()));
  // The file's folder is what gets synced, so a missing folder gives ENOENT.
  EXPECT_FALSE(vp::SyncFolderOf(home.Path("missing/a.txt")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(vp::SyncFileSystemOf(file));  // a file, not a folder
  EXPECT_EQ(errno, ENOTDIR);
}

TEST(ReadRegularFileTest, ReadsWholeRegularFilesAndNothingElse) {
  ScopedTestHome home;
  const std::string big = BigText();
  WriteText(home.Path("big"), big);
  EXPECT_EQ(vp::ReadRegularFile(home.Path("big")), big);
  WriteText(home.Path("empty"), "");
  // An empty file yields an empty string, which differs from the nullopt of a failed read.
  EXPECT_EQ(vp::ReadRegularFile(home.Path("empty")), "");

  std::filesystem::create_directory(home.Path("folder"));
  // A plain blocking open of a FIFO for reading waits until a writer appears. No writer ever comes
  // here, so the reader must refuse the FIFO without waiting, or the test hangs.
  ASSERT_EQ(::mkfifo(home.Path("fifo").c_str(), 0600), 0);
  for (const char* name : {"missing", "folder", "fifo"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(vp::ReadRegularFile(home.Path(name)), std::nullopt);
  }
  EXPECT_EQ(vp::ReadRegularFile(""), std::nullopt);
}

TEST(CopyFileReplacingTest, AnObserverSeesExactlyTheBytesCopied) {
  ScopedTestHome home;
  const std::string big = BigText();
  WriteText(home.Path("from"), big);
  struct Case {
    const char* name;
    std::string to;
  };
  // Copying a file onto itself works only if the source stays intact until all of it has been
  // read; truncating the target first would lose the data.
  const Case cases[] = {{"a new copy", home.Path("to")}, {"the file itself", home.Path("from")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen;
    ASSERT_TRUE(vp::CopyFileReplacing(home.Path("from"), c.to, vp::kOwnerOnlyFileMode,
                                      [&seen](std::string_view block) { seen.append(block); }));
    // The blocks, joined in the order they arrive, must give the whole file, with nothing skipped
    // or repeated.
    EXPECT_EQ(seen, big);
    EXPECT_EQ(vp::ReadRegularFile(c.to), big);
  }
  // Nothing copied, nothing written where the source cannot be read.
  std::string seen;
  EXPECT_FALSE(vp::CopyFileReplacing(home.Path("missing"), home.Path("to2"), vp::kOwnerOnlyFileMode,
                                     [&seen](std::string_view block) { seen.append(block); }));
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(std::filesystem::exists(home.Path("to2")));
}

TEST(ReadRegularFileAtMostTest, RefusesFilesAboveTheLimit) {
  ScopedTestHome home;
  WriteText(home.Path("ten"), "0123456789");
  struct Case {
    std::size_t max_bytes;
    bool read;
  };
  // The file holds ten bytes and the limit is inclusive: 10 and 11 let it through, 9 and 0 refuse
  // it.
  for (const Case& c : {Case{10, true}, Case{11, true}, Case{9, false}, Case{0, false}}) {
    SCOPED_TRACE(c.max_bytes);
    // Cleared so that an EFBIG left by an earlier case cannot satisfy the check below.
    errno = 0;
    const std::optional<std::string> contents = vp::ReadRegularFileAtMost(home.Path("ten"), c.max_bytes);
    if (c.read) {
      EXPECT_EQ(contents, "0123456789");
    } else {
      EXPECT_EQ(contents, std::nullopt);
      EXPECT_EQ(errno, EFBIG);
    }
  }
  WriteText(home.Path("empty"), "");
  // A limit of 0 still admits a file with no bytes.
  EXPECT_EQ(vp::ReadRegularFileAtMost(home.Path("empty"), 0), "");
}

// Links are followed to the end of their chain, relative ones from the folder
// that holds them.
TEST(ResolveWritableTargetTest, FindsTheFileAtTheEndOfEveryLink) {
  ScopedTestHome home;
  std::filesystem::create_directories(home.Path("a/b"));
  WriteText(home.Path("a/b/file"), "x");
  // The link lies in a, so its text b/file means a/b/file, not a file below the test's root.
  std::filesystem::create_symlink("b/file", home.Path("a/rel"));
  std::filesystem::create_symlink("a/rel", home.Path("chain"));
  // This one passes through every kind of step: abs leads to chain, chain to a/rel, and a/rel to
  // a/b/file.
  std::filesystem::create_symlink(home.Path("chain"), home.Path("abs"));
  std::filesystem::create_symlink("a", home.Path("folder-link"));
  // The file a/b/new does not exist but its folder does, so the link still leads to a place where
  // a file can be created.
  std::filesystem::create_symlink("b/new", home.Path("a/dangling"));
  const std::string long_name(200, 'n');
  // The text has 416 characters, so a link reader with a 256-byte buffer would cut it off. Each
  // long name is undone by the ".." after it, which leaves a/b/file.
  const std::string long_target = "a/" + long_name + "/../" + long_name + "/../b/file";  // longer than 256
  std::filesystem::create_symlink(long_target, home.Path("long"));
  // The system looks up each long folder before it applies the "..", so the folder must exist for
  // the path to lead anywhere.
  std::filesystem::create_directory(home.Path("a/" + long_name));

  struct Case {
    std::string path;
    std::string expected;
  };
  // The expected paths are compared as text: the ".." parts of the long target stay in the result,
  // and so does folder-link.
  const Case cases[] = {
      {home.Path("a/b/file"), home.Path("a/b/file")},
      {home.Path("a/b/new"), home.Path("a/b/new")},
      {home.Path("a/rel"), home.Path("a/b/file")},
      {home.Path("chain"), home.Path("a/b/file")},
      {home.Path("abs"), home.Path("a/b/file")},
      {home.Path("folder-link/rel"), home.Path("folder-link/b/file")},  // the folder part is not resolved
      {home.Path("a/dangling"), home.Path("a/b/new")},
      {home.Path("long"), home.Path(long_target)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(vp::ResolveWritableTarget(c.path), c.expected);
  }
}

TEST(ResolveWritableTargetTest, RefusesWhatCannotBeReplacedWithAReason) {
  ScopedTestHome home;
  std::filesystem::create_directory(home.Path("folder"));
  WriteText(home.Path("read-only"), "x");
  ASSERT_EQ(::chmod(home.Path("read-only").c_str(), 0444), 0);
  WriteText(home.Path("no-bits"), "x");
  ASSERT_EQ(::chmod(home.Path("no-bits").c_str(), 0), 0);
  ASSERT_EQ(::mkfifo(home.Path("fifo").c_str(), 0600), 0);
  WriteText(home.Path("file"), "x");
  std::filesystem::create_symlink("/dev/null", home.Path("null"));
  std::filesystem::create_symlink("missing/new", home.Path("dangling"));
  // The two links point at each other, so following them never reaches a file.
  std::filesystem::create_symlink("loop2", home.Path("loop1"));
  std::filesystem::create_symlink("loop1", home.Path("loop2"));
  std::filesystem::create_symlink("folder/", home.Path("to-folder-slash"));
  // A chain one link longer than allowed.
  WriteText(home.Path("end"), "x");
  std::string next = "end";
  // The loop includes its upper bound and so makes kMaxSymlinkHops + 1 links. The first, hop0,
  // points at end and each later one at the link before it. Afterwards next names the last link,
  // which is one hop too many, while the link before it needs exactly the allowed number.
  for (int i = 0; i <= vp::kMaxSymlinkHops; ++i) {
    const std::string name = "hop" + std::to_string(i);
    std::filesystem::create_symlink(next, home.Path(name));
    next = name;
  }

  struct Case {
    std::string path;
    int error;
  };
  // A plain folder name gives EISDIR, but a path ending in a slash, "." or ".." names no file and
  // gives EINVAL, also when a link's text ends that way. Existing things that are not regular
  // files give EINVAL too. A missing parent gives ENOENT, and a parent that is a file gives
  // ENOTDIR.
  const Case cases[] = {
      {home.Path("folder"), EISDIR},
      {home.Path("folder/"), EINVAL},
      {home.Path("folder/."), EINVAL},
      {home.Path("folder/.."), EINVAL},
      {"", EINVAL},
      {home.Path("read-only"), EACCES},
      {home.Path("no-bits"), EACCES},
      {home.Path("fifo"), EINVAL},
      {"/dev/null", EINVAL},
      {home.Path("null"), EINVAL},
      {home.Path("missing/new"), ENOENT},
      {home.Path("dangling"), ENOENT},
      {home.Path("file/new"), ENOTDIR},
      {home.Path("loop1"), ELOOP},
      {home.Path(next), ELOOP},
      {home.Path("to-folder-slash"), EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Each case must set errno itself, not inherit it from the one before.
    errno = 0;
    EXPECT_EQ(vp::ResolveWritableTarget(c.path), std::nullopt);
    EXPECT_EQ(errno, c.error) << std::strerror(errno);
  }
  // One link fewer is still followed.
  EXPECT_EQ(vp::ResolveWritableTarget(home.Path("hop" + std::to_string(vp::kMaxSymlinkHops - 1))), home.Path("end"));
}

}  // namespace

namespace stale {

using vp::testing::DeadPid;

// Folders the kit creates are owner-only and usable by their owner whatever
// the umask: a narrowing umask must neither open them to others nor make them
// unwritable (which would stop the next level of folders).
TEST(OwnerOnlyFolderTest, NewFoldersAre0700WhateverTheUmask) {
  // With mask 0000 nothing is taken away, so too wide a requested mode would show. With 0277 a
  // plain mkdir of mode 0700 would yield 0500, and the owner could not create b inside a.
  for (const mode_t mask : {mode_t{0000}, mode_t{0022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    ScopedTestHome home;
    // The umask belongs to the whole process. Results are only stored until it is restored,
    // because a failing ASSERT returns at once and would leave the mask set for later tests.
    const mode_t old_mask = ::umask(mask);
    std::string why;
    const bool made = vp::MakeFolders(home.Path("a/b/c"), &why);
    // This needs the folder a, which the call before it creates.
    const std::optional<std::string> unique = vp::CreateUniqueFolder(home.Path("a"), "vox-verify");
    ::umask(old_mask);
    ASSERT_TRUE(made) << why;
    ASSERT_TRUE(unique);
    for (const std::string& folder : {home.Path("a"), home.Path("a/b"), home.Path("a/b/c"), *unique}) {
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
  }
}

TEST(StaleTemporariesTest, OnlyTemporariesOfGoneProcessesAreRemoved) {
  ScopedTestHome home;
  const std::string dead = std::to_string(DeadPid());
  const std::string alive = std::to_string(::getpid());
  // The pattern is a dot, a stem, ".tmp" with the process id, a dot, six letters or digits, and
  // optionally a suffix with its own dot. In the second name the first ".tmp" is followed by
  // ".wav" instead of a number, so a search that stops at the first mark would miss it.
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
  // These two names fit the pattern and carry the gone process id, but belong to a folder and a
  // link. Only regular files may be removed, so both must survive and stay out of the count.
  std::filesystem::create_directory(home.Path(".dir.tmp" + dead + ".abcdef"));
  std::filesystem::create_symlink(home.Path("alice1.wav"), home.Path(".ln.tmp" + dead + ".abcdef"));

  EXPECT_EQ(vp::RemoveStaleTemporaries(home.root().string()), static_cast<int>(removed.size()));
  for (const auto& name : removed) EXPECT_FALSE(std::filesystem::exists(home.Path(name))) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(home.Path(name))) << name;
  EXPECT_TRUE(std::filesystem::is_directory(home.Path(".dir.tmp" + dead + ".abcdef")));
  // is_symlink looks at the link itself, so this does not depend on its target.
  EXPECT_TRUE(std::filesystem::is_symlink(home.Path(".ln.tmp" + dead + ".abcdef")));
  EXPECT_EQ(vp::RemoveStaleTemporaries(home.Path("missing")), 0);
}

TEST(StaleTemporariesTest, UniqueFilesAndReplacementsFollowThePattern) {
  ScopedTestHome home;
  auto file = vp::CreateUniqueFile(home.root().string(), "doeval", ".wav", 0600);
  ASSERT_TRUE(file);
  // Checking names made by the real creators keeps them in step with the pattern that cleanup
  // recognises; if the two drifted apart, leftovers would stay for good.
  const std::string name = std::filesystem::path(file->path).filename();
  EXPECT_THAT(name, ::testing::MatchesRegex("\\.doeval\\.tmp[0-9]+\\.[A-Za-z0-9]{6}\\.wav"));
  EXPECT_FALSE(vp::IsStaleTemporaryName(name)) << "this process still runs";
  auto replacement = vp::ReplacementFile::Create(home.Path("model.text"), 0600);
  ASSERT_TRUE(replacement);
  EXPECT_THAT(std::filesystem::path(replacement->temp_path()).filename().string(),
              ::testing::MatchesRegex("\\.model\\.text\\.tmp[0-9]+\\.[A-Za-z0-9]{6}"));
}

TEST(StaleTemporariesTest, FoldersOfTheUsersGoneProcessesAreRemovedWithTheirFiles) {
  ScopedTestHome home;
  // Made by the running test process, so its name carries a live id and the cleanup below must
  // leave it alone.
  const std::optional<std::string> own = vp::CreateUniqueFolder(home.root().string(), "vox-verify");
  ASSERT_TRUE(own);
  EXPECT_THAT(std::filesystem::path(*own).filename().string(),
              ::testing::MatchesRegex("\\.vox-verify\\.tmp[0-9]+\\.[A-Za-z0-9]{6}"));
  struct stat info {};
  ASSERT_EQ(::stat(own->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  const std::string dead = std::to_string(DeadPid());
  const std::string gone = home.Path(".vox-verify.tmp" + dead + ".Ab12Cd");
  // Nested contents show that removal goes all the way down, not just one level.
  std::filesystem::create_directories(gone + "/sub");
  WriteText(gone + "/sub/probe.wav", "voice");
  WriteText(home.Path("kept.wav"), "voice");
  // Removal must delete this link and not follow it; the check on kept.wav's contents below would
  // catch a followed link.
  std::filesystem::create_symlink(home.Path("kept.wav"), gone + "/link");
  // The order matters: the setup below uses the indexes to make entry 0 a folder, 1 a file, 2 a
  // link to entry 0, and 3 a folder given to another user.
  const std::vector<std::string> kept = {
      ".vox-evaluate.tmp" + dead + ".Ab12Cd",  // another stem
      ".vox-verify.tmp" + dead + ".File00",    // a file, not a folder
      ".vox-verify.tmp" + dead + ".Link00",    // a link to a folder
      ".vox-verify.tmp" + dead + ".Other0",    // another user's
  };
  std::filesystem::create_directory(home.Path(kept[0]));
  WriteText(home.Path(kept[1]), "x");
  std::filesystem::create_directory_symlink(home.Path(kept[0]), home.Path(kept[2]));
  std::filesystem::create_directory(home.Path(kept[3]));
  // A group of -1 leaves the group unchanged. If the change of owner is refused, the folder still
  // belongs to this user and would rightly be cleaned up, raising the count to 2, so it is taken
  // away first.
  const bool other_owner = ::chown(home.Path(kept[3]).c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0;
  if (!other_owner) std::filesystem::remove(home.Path(kept[3]));

  // The count is of top-level folders: the one removed here held a subfolder, a file and a link,
  // and still counts once.
  EXPECT_EQ(vp::RemoveStaleTemporaryFolders(home.root().string(), "vox-verify"), 1);
  EXPECT_FALSE(std::filesystem::exists(gone));
  EXPECT_EQ(ReadText(home.Path("kept.wav")), "voice");
  EXPECT_TRUE(std::filesystem::is_directory(*own)) << "this process still runs";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i == 3 && !other_owner) continue;  // only root can give a folder away
    // symlink_status examines entry 2 itself, where a plain exists would follow the link and
    // report on entry 0.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(home.Path(kept[i])))) << kept[i];
  }
  // A missing parent folder means there is nothing to clean, so the result is 0.
  EXPECT_EQ(vp::RemoveStaleTemporaryFolders(home.Path("missing"), "vox-verify"), 0);
}

}  // namespace stale
