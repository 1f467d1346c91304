// A host's cache of the files of a store that holds them: files come from
// the store, are used again only while their hash is the stored one, and
// are private to the host's user.

#include "vp/kit/file_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "postgres_fixtures.h"
#include "store_fixtures.h"
#include "vp/kit/postgres_store.h"
#include "vp/kit/sqlite_store.h"
#include "vp/testing/test_folder.h"

namespace {

using ::testing::StartsWith;
using vp::kit::MaterialiseUserFiles;
using vp::kit::Recording;
using vp::kit::StoredRecording;
using vp::kit::UserStore;
using vp::kit::testing::MakeRecordings;

// lstat does not follow links, so a link left in the cache shows as a link and fails the
// regular-file check in Materialise.
struct stat StatusOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Keeps the recordings enrolled for alice as the reference that cached files are compared with.
class FileCacheTest : public vp::testing::TestFolder {
 protected:
  // The SQLite test expects this folder to be absent at its end, so nothing in the fixture may
  // create it.
  std::string Cache() const { return Path("host/cache"); }

  // The cached recordings of alice, checked against what was enrolled: the
  // files are in the cache, owner-only, with the enrolled bytes.
  std::vector<StoredRecording> Materialise(UserStore& store) const {
    auto recordings = MaterialiseUserFiles(store, "alice", Cache());
    // ASSERT macros need a function that returns void; here a failure is recorded and an empty
    // list returned, which keeps the error from being dereferenced.
    EXPECT_TRUE(recordings) << recordings.error().reason;
    if (!recordings) return {};
    // The mask drops the file type and leaves the permission bits, the special ones included.
    EXPECT_EQ(StatusOf(Cache()).st_mode & 07777, 0700u);
    EXPECT_EQ(recordings->size(), alice_.size());
    // Bounded by both sizes, so a wrong count fails above without an index past either end.
    for (std::size_t i = 0; i < recordings->size() && i < alice_.size(); ++i) {
      const StoredRecording& r = (*recordings)[i];
      EXPECT_THAT(r.model_path, StartsWith(Cache() + "/"));
      EXPECT_EQ(Read(r.model_path), *alice_[i].model_data);
      EXPECT_EQ(Read(r.feature_path), *alice_[i].feature_data);
      for (const std::string* file : {&r.model_path, &r.feature_path}) {
        const struct stat info = StatusOf(*file);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << *file;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << *file;
      }
    }
    return *recordings;
  }

  // Two recordings let the damage cases hit the model of one and the features of the other.
  const std::vector<Recording> alice_ = MakeRecordings("alice", 2);
};

TEST_F(FileCacheTest, AStaleOrTamperedFileIsFetchedAgain) {
  if (vp::kit::testing::PostgresTestUrl().empty()) GTEST_SKIP() << vp::kit::testing::kNoServer;
  // Declared before the store, so it is destroyed after the store.
  const vp::kit::testing::PrivateSchema schema;
  auto opened = vp::kit::OpenPostgresStore(schema.Url());
  ASSERT_TRUE(opened) << opened.error().reason;
  UserStore& store = **opened;
  ASSERT_TRUE(store.Enrol("alice", alice_));

  const auto first = Materialise(store);
  ASSERT_EQ(first.size(), 2u);
  // A file whose hash is right is used as it is.
  const ino_t kept = StatusOf(first[0].model_path).st_ino;
  EXPECT_EQ(Materialise(store)[0].model_path, first[0].model_path);
  // The path would be the same even for a file fetched again; an unchanged inode number shows that
  // no new file took its place.
  EXPECT_EQ(StatusOf(first[0].model_path).st_ino, kept);

  // Copies of the paths, which the damage steps below capture by reference and use on each run.
  const std::string model = first[0].model_path;
  const std::string features = first[1].feature_path;
  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  // The cases share one cache and run in order: each starts from the files the Materialise call
  // before it has put right.
  const Case cases[] = {
      {"a model changed", [&] { vp::testing::WriteText(model, "forged model"); }},
      {"features cut short", [&] { std::filesystem::resize_file(features, 10); }},
      {"a file removed", [&] { std::filesystem::remove(model); }},
      {"a link to another file in its place",
       [&] {
         // Reading through the link would give the forged text, so this case fails on content as
         // well as on file type if the link stays.
         vp::testing::WriteText(Path("elsewhere"), "forged model");
         std::filesystem::remove(model);
         std::filesystem::create_symlink(Path("elsewhere"), model);
       }},
      {"the folder opened to others", [&] { std::filesystem::permissions(Cache(), std::filesystem::perms::all); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    // The result is not needed, because Materialise itself checks bytes, file types and
    // permissions. The folder's 0700 mode is what the last case depends on.
    Materialise(store);
  }
  EXPECT_EQ(Read(Path("elsewhere")), "forged model") << "a link is replaced, not written through";
}

// The SQLite store keeps paths, so the enrolled ones must come back unchanged and in order, with
// no cache folder made.
TEST_F(FileCacheTest, AStoreThatKeepsPathsGivesThemAsTheyAre) {
  auto store = vp::kit::OpenSqliteStore(Path("work/users.db"));
  ASSERT_TRUE(store) << store.error().reason;
  ASSERT_TRUE((*store)->Enrol("alice", alice_));
  const auto recordings = MaterialiseUserFiles(**store, "alice", Cache());
  ASSERT_TRUE(recordings) << recordings.error().reason;
  ASSERT_EQ(recordings->size(), 2u);
  EXPECT_EQ((*recordings)[1].model_path, alice_[1].model_path);
  EXPECT_EQ((*recordings)[1].feature_path, alice_[1].feature_path);
  EXPECT_FALSE(Exists(Cache()));
}

}  // namespace
