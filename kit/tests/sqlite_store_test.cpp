#include "vp/kit/sqlite_store.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "statistics_blob.h"
#include "store_fixtures.h"
#include "vp/kit/open_store.h"
#include "vp/testing/test_folder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using vp::kit::Enrolment;
using vp::kit::Error;
using vp::kit::HashOfBytes;
using vp::kit::OpenSqliteStore;
using vp::kit::Recording;
using vp::kit::RecordingRef;
using vp::kit::StoredRecording;
using vp::kit::UserStore;
using vp::kit::testing::ExpectStoredAs;
using vp::kit::testing::MakeRecording;
using vp::kit::testing::MakeRecordings;
using vp::kit::testing::RawDatabase;
using vp::locks::testing::ChildProcess;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class SqliteStoreTest : public vp::testing::TestFolder {
 protected:
  std::string StorePath() const { return Path("work/users.db"); }

  // Records a failure and returns null when the store does not open. A non-void function cannot
  // use ASSERT, so callers must check the pointer first.
  std::unique_ptr<UserStore> Open() const {
    auto store = OpenSqliteStore(StorePath());
    EXPECT_TRUE(store) << store.error().reason;
    return store ? std::move(store).value() : nullptr;
  }

  static void Enrol(UserStore& store, const std::string& user, int count) {
    const auto recordings = MakeRecordings(user, count);
    const auto ids = store.Enrol(user, recordings);
    ASSERT_TRUE(ids) << ids.error().reason;
  }

  static std::vector<std::string> Names(UserStore& store) {
    auto names = store.UserNames();
    EXPECT_TRUE(names) << names.error().reason;
    return names ? *names : std::vector<std::string>{};
  }

  // A failed read yields one entry holding the reason in angle brackets, so a mismatch prints the
  // cause and an error cannot pass for an empty list.
  static std::vector<std::string> ModelsOf(UserStore& store, const std::string& user) {
    std::vector<std::string> models;
    auto recordings = store.UserRecordings(user);
    if (!recordings) return {"<" + recordings.error().reason + ">"};
    for (const StoredRecording& r : *recordings) models.push_back(r.model_path);
    return models;
  }
};

// libpq (and the twenty libraries it brings) is loaded only for a PostgreSQL
// store: a program whose store is SQLite never maps it.
TEST_F(SqliteStoreTest, NeverLoadsLibpq) {
  const auto libpq_loaded = [] {
    void* handle = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
  };
  ASSERT_FALSE(libpq_loaded()) << "this test's program, or the kit library, links libpq";
  auto store = vp::kit::OpenStore(StorePath());
  ASSERT_TRUE(store) << store.error().reason;
  Enrol(**store, "alice", 1);
  EXPECT_EQ(Names(**store), std::vector<std::string>{"alice"});
  EXPECT_FALSE(libpq_loaded());
}

TEST_F(SqliteStoreTest, PathsInTheStoresFolderMoveWithIt) {
  Recording inside = MakeRecording("alice", 1);
  inside.model_path = Path("work/train/alice-1.text");
  inside.feature_path = Path("work/train/alice-1.mfc");
  inside.copy_path = "";
  Recording outside = MakeRecording("alice", 2);
  {
    auto store = Open();
    ASSERT_TRUE(store);
    const std::vector<Recording> both = {inside, outside};
    ASSERT_TRUE(store->Enrol("alice", both));
    EXPECT_THAT(ModelsOf(*store, "alice"), ElementsAre(inside.model_path, outside.model_path));
  }
  // The blank before the semicolon comes from the first recording's empty copy_path. A NULL there
  // would make the whole concatenation NULL and drop the row from group_concat, so this also shows
  // that an empty path is kept as an empty string.
  EXPECT_EQ(RawDatabase(StorePath()).Text("SELECT group_concat(model_path || ' ' || feature_path || ' ' || copy_path, ';') FROM recordings"),
            "train/alice-1.text train/alice-1.mfc ;/kit/train/alice-2.text /kit/train/alice-2.mfc /kit/recordings/alice-2.wav");

  std::filesystem::rename(Path("work"), Path("moved"));
  auto moved = OpenSqliteStore(Path("moved/users.db"));
  ASSERT_TRUE(moved) << moved.error().reason;
  const auto recordings = (*moved)->UserRecordings("alice");
  ASSERT_TRUE(recordings) << recordings.error().reason;
  ASSERT_EQ(recordings->size(), 2u);
  EXPECT_EQ((*recordings)[0].model_path, Path("moved/train/alice-1.text"));
  EXPECT_EQ((*recordings)[0].feature_path, Path("moved/train/alice-1.mfc"));
  EXPECT_EQ((*recordings)[0].copy_path, "");
  ExpectStoredAs((*recordings)[1], "alice", outside);
  EXPECT_THAT(*(*moved)->FindByContentHash(inside.content_hash),
              ElementsAre(RecordingRef{(*recordings)[0].id, "alice", Path("moved/train/alice-1.text")}));
  EXPECT_TRUE((*moved)->RemoveRecording("alice", Path("moved/train/alice-1.text")));
}

TEST_F(SqliteStoreTest, DamagedStatisticsAreRefusedAndCanBeRemoved) {
  auto store = Open();
  ASSERT_TRUE(store);
  Enrol(*store, "alice", 2);
  Enrol(*store, "bob", 1);
  {
    RawDatabase raw(StorePath());
    // SQLite's substr counts from 1: bytes 1 to 100 stay, byte 101 becomes zero and the rest
    // follows from 102. The length is unchanged, so a size check alone could not notice the
    // damage.
    raw.Execute(
        "UPDATE recordings SET statistics = substr(statistics, 1, 100) || x'00' || substr(statistics, 102) "
        "WHERE model_path = '/kit/train/alice-2.text'");
  }
  const auto refused = store->UserRecordings("alice");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Error::Kind::kDamaged);
  EXPECT_THAT(refused.error().reason, HasSubstr("/kit/train/alice-2.text"));
  EXPECT_THAT(ModelsOf(*store, "bob"), ElementsAre("/kit/train/bob-1.text"));

  // Removal has to work without decoding the statistics, or the damaged recording would block its
  // own removal.
  ASSERT_TRUE(store->RemoveRecording("alice", "/kit/train/alice-2.text"));
  EXPECT_THAT(ModelsOf(*store, "alice"), ElementsAre("/kit/train/alice-1.text"));
}

TEST_F(SqliteStoreTest, AProcessKilledInATransactionLeavesTheStoreAsItWas) {
  {
    // This connection is closed before the child starts, because an open SQLite connection must
    // not be carried across a fork. One of alice's rows later serves as the template for the
    // child's bulk insert.
    auto store = Open();
    ASSERT_TRUE(store);
    Enrol(*store, "alice", 2);
  }
  const std::string wal = StorePath() + "-wal";
  // The child holds a write transaction that has already spilled pages into
  // the log (more than its page cache holds) when it is killed.
  ChildProcess child([&](const ChildProcess::Channel& channel) {
    auto store = OpenSqliteStore(StorePath());
    if (!store) return channel.Send('f');
    // Enrol commits before it returns, so a raw connection is needed to keep a transaction open.
    // The cache of 8 pages forces changed pages out to the log before any commit.
    RawDatabase raw(StorePath());
    raw.Execute("PRAGMA cache_size = 8; BEGIN IMMEDIATE");
    raw.Execute("INSERT INTO users(name) VALUES('mallory')");
    // The recursive query counts from 1 to 2000 and joins each number with one existing row,
    // giving model paths m1 to m2000. Each row carries a statistics blob of 1656 bytes, so the
    // insert writes over 3 MB, well past the 1 MiB asked of the log below.
    raw.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO recordings(user_id, model_path, feature_path, copy_path, content_hash, checksum, duration, "
        "statistics) SELECT (SELECT id FROM users WHERE name = 'mallory'), 'm' || i, f.feature_path, f.copy_path, "
        "f.content_hash, f.checksum, f.duration, f.statistics FROM n, (SELECT * FROM recordings LIMIT 1) f");
    struct stat info {};
    channel.Send(::stat(wal.c_str(), &info) == 0 && info.st_size > (1 << 20) ? 'w' : 'f');
    ::pause();
  });
  // Waiting for 'w' makes sure the kill comes after the pages are in the log. The child is then
  // ended inside pause, so it runs neither COMMIT nor ROLLBACK.
  ASSERT_EQ(child.Receive(), 'w') << "the transaction's pages reached the log";
  child.Kill();

  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_THAT(Names(*store), ElementsAre("alice"));
  EXPECT_EQ(*store->UserCount(), 1);
  EXPECT_THAT(ModelsOf(*store, "alice"), ElementsAre("/kit/train/alice-1.text", "/kit/train/alice-2.text"));
  EXPECT_EQ(RawDatabase(StorePath()).Text("PRAGMA integrity_check"), "ok");
  Enrol(*store, "bob", 1);
  EXPECT_THAT(Names(*store), ElementsAre("alice", "bob"));
}

TEST_F(SqliteStoreTest, AFileThatIsNoStoreOfThisKitIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    Error::Kind kind;
    const char* reason;
  };
  const Case cases[] = {
      {"a newer schema",
       [&](const std::string& path) {
         { auto store = OpenSqliteStore(path); }
         RawDatabase(path).Execute("PRAGMA user_version = 2");
       },
       Error::Kind::kIncompatible, "schema version 2"},
      {"another program's database",
       [](const std::string& path) { RawDatabase(path).Execute("CREATE TABLE notes(text)"); }, Error::Kind::kDamaged,
       "no user store"},
      {"not a database", [](const std::string& path) { vp::testing::WriteText(path, std::string(4096, 'x')); },
       Error::Kind::kDamaged, "not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Path("work"));
    std::filesystem::create_directories(Path("work"));
    // RawDatabase opens without SQLITE_OPEN_CREATE, so the file must exist beforehand; SQLite
    // takes an empty file as an empty database. The newer schema case starts with no file, because
    // OpenSqliteStore makes it.
    if (c.kind != Error::Kind::kIncompatible) vp::testing::WriteText(StorePath(), "");
    c.make(StorePath());
    const std::string before = HashOfBytes(Read(StorePath())).Hex();
    const auto store = OpenSqliteStore(StorePath());
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, c.kind);
    EXPECT_THAT(store.error().reason, HasSubstr(c.reason));
    EXPECT_THAT(store.error().reason, HasSubstr(StorePath()));
    EXPECT_EQ(HashOfBytes(Read(StorePath())).Hex(), before) << "the file is as it was";
  }
}

TEST_F(SqliteStoreTest, TheStoreAndItsLogAreOwnerOnlyWhateverTheUmask) {
  // Under 0277 the folder is made first: a folder the umask leaves without
  // write permission could hold nothing.
  for (const mode_t umask : {0000, 0277}) {
    SCOPED_TRACE(umask);
    std::filesystem::remove_all(Path("work"));
    // Umask 0000 removes nothing, so a mode asked for too widely would show. Umask 0277 removes
    // the owner's write bit: 0600 & ~0277 is 0400, so asking for 0600 at creation is not enough to
    // end up with it.
    if (umask != 0) {
      ASSERT_EQ(::mkdir(Path("work").c_str(), 0700), 0);
    }
    // The umask belongs to the whole process, so it is put back before the ASSERT can leave the
    // test. The loop variable hides the function's name, hence the leading colons.
    const mode_t saved = ::umask(umask);
    auto store = OpenSqliteStore(StorePath());
    const bool enrolled = store && (*store)->Enrol("alice", MakeRecordings("alice", 1)).ok();
    ::umask(saved);
    ASSERT_TRUE(enrolled);
    EXPECT_EQ(ModeOf(Path("work")), 0700u);
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(ModeOf(StorePath() + suffix), 0600u) << suffix;
  }
}

}  // namespace
