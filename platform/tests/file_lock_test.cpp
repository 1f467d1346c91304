/*
 * Exercises an flock-based lock object on real files in a temporary home. Contention is produced
 * inside one process by opening the lock file a second time and asking for the lock through that
 * new descriptor. The cases cover which kinds exclude each other, how ownership follows moves and
 * destruction, how the lock file is created, and what a failed attempt reports.
 */
#include "vp/platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "vp/platform/file_io.h"
#include "vp/testing/scoped_test_home.h"

namespace {

using Kind = vp::FileLock::Kind;
using vp::testing::ScopedTestHome;

// A second open file description of path: flock locks of two descriptions
// conflict even within one process.
vp::UniqueFd OpenAgain(const std::string& path) { return vp::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

TEST(FileLockTest, HolderKindsConflictAsFlockSays) {
  struct Case {
    Kind held, wanted;
    bool granted;
  };
  const Case cases[] = {
      {Kind::kShared, Kind::kShared, true},
      {Kind::kShared, Kind::kExclusive, false},
      {Kind::kExclusive, Kind::kShared, false},
      {Kind::kExclusive, Kind::kExclusive, false},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so a row starts with its own home and no lock is left over from
    // the row before.
    ScopedTestHome home;
    const std::string path = home.Path("users.xml.lock");
    std::string why;
    std::optional<vp::FileLock> held = vp::FileLock::OpenAndTake(path, c.held, &why);
    ASSERT_TRUE(held) << why;
    EXPECT_TRUE(held->held());

    vp::UniqueFd other = OpenAgain(path);
    ASSERT_TRUE(other.valid());
    std::optional<vp::FileLock> second = vp::FileLock::TryTake(std::move(other), c.wanted);
    EXPECT_EQ(second.has_value(), c.granted);
    if (c.granted) continue;
    // A refused attempt says why and leaves the descriptor with the caller.
    EXPECT_EQ(errno, EWOULDBLOCK);
    ASSERT_TRUE(other.valid());

    // With the first lock gone, the very descriptor that was refused must now succeed, which shows
    // that only the held lock stood in its way.
    held->Release();
    EXPECT_FALSE(held->held());
    EXPECT_TRUE(vp::FileLock::TryTake(std::move(other), c.wanted));
  }
}

TEST(FileLockTest, TheLockGoesWithTheObject) {
  ScopedTestHome home;
  const std::string path = home.Path("a.lock");
  {
    std::optional<vp::FileLock> lock = vp::FileLock::OpenAndTake(path, Kind::kExclusive, nullptr);
    ASSERT_TRUE(lock);
    const vp::FileLock moved = std::move(*lock);
    EXPECT_FALSE(lock->held());
    EXPECT_TRUE(moved.held());
    // A shared request is enough here: it fails only while an exclusive lock exists, so it would
    // be granted if the move had dropped the lock.
    EXPECT_FALSE(vp::FileLock::TryTake(OpenAgain(path), Kind::kShared));  // the moved lock still holds
  }
  // Exclusive conflicts with both kinds, so this grant shows that nothing at all survived the
  // block.
  EXPECT_TRUE(vp::FileLock::TryTake(OpenAgain(path), Kind::kExclusive));
}

TEST(FileLockTest, OpenAndTakeCreatesAnOwnerOnlyFileAndNeverFollowsALink) {
  ScopedTestHome home;
  const std::string path = home.Path("users.xml.lock");
  // The returned lock is a temporary that ends with this statement; the stat below still finds the
  // file, so unlocking does not delete it.
  ASSERT_TRUE(vp::FileLock::OpenAndTake(path, Kind::kExclusive, nullptr));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type but keeps setuid, setgid and sticky, so a stray special bit fails
  // the test too.
  EXPECT_EQ(st.st_mode & 07777, vp::kOwnerOnlyFileMode);

  const std::string link = home.Path("link.lock");
  // The target exists and was opened above, so the refusals below come from the link itself and
  // not from a dangling path.
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  std::string why;
  for (const Kind kind : {Kind::kExclusive, Kind::kShared}) {
    EXPECT_FALSE(vp::FileLock::OpenAndTake(link, kind, &why));
    // rfind with position 0 matches only at the start, making this a prefix test; the system's
    // error text after it is left open.
    EXPECT_EQ(why.rfind("cannot open " + link + ": ", 0), 0u) << why;
  }

  EXPECT_FALSE(vp::FileLock::OpenAndTake(home.Path("missing/a.lock"), Kind::kShared, &why));
  EXPECT_EQ(why.rfind("cannot open " + home.Path("missing/a.lock") + ": ", 0), 0u) << why;
}

TEST(FileLockTest, ANonDescriptorCannotBeLocked) {
  vp::UniqueFd none;
  // A default UniqueFd stands for no descriptor, and the attempt must report that through errno.
  EXPECT_FALSE(vp::FileLock::Take(std::move(none), Kind::kExclusive));
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(vp::FileLock().held());
  EXPECT_EQ(vp::FileLock().fd(), -1);
}

}  // namespace
