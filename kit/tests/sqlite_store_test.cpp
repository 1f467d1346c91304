#include "vp/kit/sqlite_store.h"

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
using vp::kit::testing::MakeRecording;
using vp::kit::testing::MakeRecordings;
using vp::kit::testing::RawDatabase;
using vp::locks::testing::ChildProcess;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// What a stored recording should hold: the recording as enrolled, its
// statistics as the blob keeps them.
void ExpectStoredAs(const StoredRecording& stored, const std::string& user, const Recording& enrolled) {
  EXPECT_EQ(stored.user, user);
  EXPECT_EQ(stored.model_path, enrolled.model_path);
  EXPECT_EQ(stored.feature_path, enrolled.feature_path);
  EXPECT_EQ(stored.copy_path, enrolled.copy_path);
  EXPECT_EQ(stored.content_hash, enrolled.content_hash);
  EXPECT_EQ(stored.checksum, enrolled.checksum);
  EXPECT_EQ(stored.duration_seconds, enrolled.duration_seconds);
  std::string why;
  const auto blob = vp::kit::EncodeStatistics(enrolled.statistics, &why);
  ASSERT_TRUE(blob) << why;
  const auto kept = vp::kit::DecodeStatistics(*blob, &why);
  ASSERT_TRUE(kept) << why;
  for (int b = 0; b < vp::sphericity::kBlockCount; ++b) {
    EXPECT_EQ(stored.statistics.blocks[b].frames, kept->blocks[b].frames);
    EXPECT_EQ(stored.statistics.blocks[b].sum, kept->blocks[b].sum);
    EXPECT_EQ(stored.statistics.blocks[b].sum_outer, kept->blocks[b].sum_outer);
  }
}

class SqliteStoreTest : public vp::testing::TestFolder {
 protected:
  std::string StorePath() const { return Path("work/users.db"); }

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

  static std::vector<std::string> ModelsOf(UserStore& store, const std::string& user) {
    std::vector<std::string> models;
    auto recordings = store.UserRecordings(user);
    if (!recordings) return {"<" + recordings.error().reason + ">"};
    for (const StoredRecording& r : *recordings) models.push_back(r.model_path);
    return models;
  }
};

TEST_F(SqliteStoreTest, EnrolledRecordingsComeBackWhole) {
  auto store = Open();
  ASSERT_TRUE(store);
  const auto alice = MakeRecordings("alice", 3);
  const auto ids = store->Enrol("alice", std::span(alice).first(2));
  ASSERT_TRUE(ids) << ids.error().reason;
  Enrol(*store, "bob", 1);
  const auto more = store->Enrol("alice", std::span(alice).last(1));
  ASSERT_TRUE(more) << more.error().reason;

  // A second connection, as another process would have, sees it all.
  auto reader = Open();
  const auto stored = reader->UserRecordings("alice");
  ASSERT_TRUE(stored) << stored.error().reason;
  ASSERT_EQ(stored->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) ExpectStoredAs((*stored)[i], "alice", alice[i]);
  EXPECT_EQ((*stored)[0].id, (*ids)[0]);
  EXPECT_EQ((*stored)[1].id, (*ids)[1]);
  EXPECT_EQ((*stored)[2].id, (*more)[0]);
  EXPECT_THAT(Names(*reader), ElementsAre("alice", "bob"));
  EXPECT_EQ(*reader->UserCount(), 2);

  const auto unknown = reader->UserRecordings("carol");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, Error::Kind::kNotFound);
}

TEST_F(SqliteStoreTest, AnEnrolmentThatFailsStoresNothing) {
  auto store = Open();
  ASSERT_TRUE(store);
  Enrol(*store, "alice", 1);
  std::vector<Recording> bad_second = MakeRecordings("bob", 2);
  bad_second[1].statistics.blocks[0].sum[0] = std::numeric_limits<double>::infinity();
  std::vector<Recording> relative_second = MakeRecordings("bob", 2);
  relative_second[1].copy_path = "recordings/bob-2.wav";
  struct Case {
    const char* name;
    std::string user;
    std::vector<Recording> recordings;
    Error::Kind kind;
  };
  const Case cases[] = {
      {"no user name", "", MakeRecordings("x", 1), Error::Kind::kInvalidArgument},
      {"no recordings", "bob", {}, Error::Kind::kInvalidArgument},
      {"the second recording cannot be stored", "bob", bad_second, Error::Kind::kInvalidArgument},
      {"the second recording's path is relative", "bob", relative_second, Error::Kind::kInvalidArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto enrolled = store->Enrol(c.user, c.recordings);
    ASSERT_FALSE(enrolled);
    EXPECT_EQ(enrolled.error().kind, c.kind);
    const std::vector<Enrolment> together = {{"carol", MakeRecordings("carol", 1)}, {c.user, c.recordings}};
    const auto bulk = store->EnrolAll(together);
    ASSERT_FALSE(bulk);
    EXPECT_EQ(bulk.error().kind, c.kind);
  }
  EXPECT_THAT(Names(*store), ElementsAre("alice"));
  EXPECT_EQ(*store->UserCount(), 1);
  EXPECT_THAT(ModelsOf(*store, "alice"), ElementsAre("/kit/train/alice-1.text"));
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
    raw.Execute(
        "UPDATE recordings SET statistics = substr(statistics, 1, 100) || x'00' || substr(statistics, 102) "
        "WHERE model_path = '/kit/train/alice-2.text'");
  }
  const auto refused = store->UserRecordings("alice");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Error::Kind::kDamaged);
  EXPECT_THAT(refused.error().reason, HasSubstr("/kit/train/alice-2.text"));
  EXPECT_THAT(ModelsOf(*store, "bob"), ElementsAre("/kit/train/bob-1.text"));

  ASSERT_TRUE(store->RemoveRecording("alice", "/kit/train/alice-2.text"));
  EXPECT_THAT(ModelsOf(*store, "alice"), ElementsAre("/kit/train/alice-1.text"));
}

TEST_F(SqliteStoreTest, AContentHashFindsItsRecordingsOfEveryUser) {
  auto store = Open();
  ASSERT_TRUE(store);
  for (const char* user : {"alice", "bob", "carol"}) Enrol(*store, user, 3);
  // The same recording enrolled by a second user is found for both.
  Recording shared = MakeRecording("dave", 1);
  shared.content_hash = MakeRecording("alice", 2).content_hash;
  ASSERT_TRUE(store->Enrol("dave", std::span(&shared, 1)));

  const auto found = store->FindByContentHash(MakeRecording("alice", 2).content_hash);
  ASSERT_TRUE(found) << found.error().reason;
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].user, "alice");
  EXPECT_EQ((*found)[0].model_path, "/kit/train/alice-2.text");
  EXPECT_EQ((*found)[1].user, "dave");
  EXPECT_EQ((*found)[1].model_path, "/kit/train/dave-1.text");

  const auto one = store->FindByContentHash(MakeRecording("carol", 3).content_hash);
  ASSERT_TRUE(one);
  EXPECT_THAT(*one, ElementsAre(RecordingRef{(*store->UserRecordings("carol"))[2].id, "carol", "/kit/train/carol-3.text"}));
  const auto none = store->FindByContentHash(HashOfBytes("never enrolled"));
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());

  ASSERT_TRUE(store->RemoveUser("alice"));
  const auto after = store->FindByContentHash(MakeRecording("alice", 2).content_hash);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ((*after)[0].user, "dave");
}

TEST_F(SqliteStoreTest, RemovalTakesExactlyWhatItNames) {
  struct Case {
    const char* name;
    std::function<vp::kit::Result<void>(UserStore&)> remove;
    bool removed;
    std::vector<std::string> users;
    std::vector<std::string> alice;
  };
  const Case cases[] = {
      {"a user", [](UserStore& s) { return s.RemoveUser("alice"); }, true, {"bob"}, {}},
      {"an unknown user", [](UserStore& s) { return s.RemoveUser("carol"); }, false, {"alice", "bob"},
       {"/kit/train/alice-1.text", "/kit/train/alice-2.text"}},
      {"a recording", [](UserStore& s) { return s.RemoveRecording("alice", "/kit/train/alice-1.text"); }, true,
       {"alice", "bob"}, {"/kit/train/alice-2.text"}},
      {"another user's recording", [](UserStore& s) { return s.RemoveRecording("bob", "/kit/train/alice-1.text"); },
       false, {"alice", "bob"}, {"/kit/train/alice-1.text", "/kit/train/alice-2.text"}},
      {"both recordings, the user with them",
       [](UserStore& s) {
         auto first = s.RemoveRecording("alice", "/kit/train/alice-1.text");
         return first ? s.RemoveRecording("alice", "/kit/train/alice-2.text") : first;
       },
       true, {"bob"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Path("work"));
    auto store = Open();
    ASSERT_TRUE(store);
    Enrol(*store, "alice", 2);
    Enrol(*store, "bob", 1);
    const auto result = c.remove(*store);
    EXPECT_EQ(result.ok(), c.removed);
    if (!result) {
      EXPECT_EQ(result.error().kind, Error::Kind::kNotFound);
    }
    EXPECT_EQ(Names(*store), c.users);
    EXPECT_EQ(*store->UserCount(), static_cast<std::int64_t>(c.users.size()));
    if (c.alice.empty()) {
      EXPECT_EQ(store->UserRecordings("alice").error().kind, Error::Kind::kNotFound);
    } else {
      EXPECT_EQ(ModelsOf(*store, "alice"), c.alice);
    }
    EXPECT_THAT(ModelsOf(*store, "bob"), ElementsAre("/kit/train/bob-1.text"));
  }
}

TEST_F(SqliteStoreTest, ProcessesEnrollingAtOnceLoseNothing) {
  // Every child opens the store that does not exist yet and enrols its own
  // users, one transaction each, all released at the same moment.
  constexpr int kChildren = 6;
  constexpr int kUsersEach = 8;
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(std::make_unique<ChildProcess>([&, c](const ChildProcess::Channel& channel) {
      channel.Send('r');
      if (channel.Receive() != 'g') return;
      auto store = OpenSqliteStore(StorePath());
      if (!store) {
        std::fprintf(stderr, "child %d: %s\n", c, store.error().reason.c_str());
        return channel.Send('f');
      }
      for (int u = 0; u < kUsersEach; ++u) {
        const std::string user = "user" + std::to_string(c) + "-" + std::to_string(u);
        if (auto enrolled = (*store)->Enrol(user, MakeRecordings(user, 2)); !enrolled) {
          std::fprintf(stderr, "child %d: %s\n", c, enrolled.error().reason.c_str());
          return channel.Send('f');
        }
      }
      channel.Send('k');
    }));
  }
  for (auto& child : children) ASSERT_EQ(child->Receive(), 'r');
  for (auto& child : children) child->Send('g');
  for (auto& child : children) {
    EXPECT_EQ(child->Receive(), 'k');
    child->Reap();
  }

  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(*store->UserCount(), kChildren * kUsersEach);
  std::vector<std::string> expected;
  for (int c = 0; c < kChildren; ++c) {
    for (int u = 0; u < kUsersEach; ++u) expected.push_back("user" + std::to_string(c) + "-" + std::to_string(u));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(*store), expected);
  for (const std::string& user : expected) {
    const auto recordings = store->UserRecordings(user);
    ASSERT_TRUE(recordings) << recordings.error().reason;
    ASSERT_EQ(recordings->size(), 2u);
    ExpectStoredAs((*recordings)[1], user, MakeRecording(user, 2));
  }
}

TEST_F(SqliteStoreTest, AProcessKilledInATransactionLeavesTheStoreAsItWas) {
  {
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
    RawDatabase raw(StorePath());
    raw.Execute("PRAGMA cache_size = 8; BEGIN IMMEDIATE");
    raw.Execute("INSERT INTO users(name) VALUES('mallory')");
    raw.Execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
        "INSERT INTO recordings(user_id, model_path, feature_path, copy_path, content_hash, checksum, duration, "
        "statistics) SELECT (SELECT id FROM users WHERE name = 'mallory'), 'm' || i, f.feature_path, f.copy_path, "
        "f.content_hash, f.checksum, f.duration, f.statistics FROM n, (SELECT * FROM recordings LIMIT 1) f");
    struct stat info {};
    channel.Send(::stat(wal.c_str(), &info) == 0 && info.st_size > (1 << 20) ? 'w' : 'f');
    ::pause();
  });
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
    if (umask != 0) {
      ASSERT_EQ(::mkdir(Path("work").c_str(), 0700), 0);
    }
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
