// The user store's operations, the same for every back-end: each test runs
// on the SQLite store and on the PostgreSQL store (skipped when no test
// server is running, see postgres_fixtures.h).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "postgres_fixtures.h"
#include "store_fixtures.h"
#include "vp/kit/open_store.h"
#include "vp/testing/test_folder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using vp::kit::Enrolment;
using vp::kit::Error;
using vp::kit::HashOfBytes;
using vp::kit::OpenStore;
using vp::kit::Recording;
using vp::kit::RecordingRef;
using vp::kit::StoredRecording;
using vp::kit::UserStore;
using vp::kit::testing::ExpectStoredAs;
using vp::kit::testing::MakeRecording;
using vp::kit::testing::MakeRecordings;
using vp::kit::testing::PrivateSchema;
using vp::locks::testing::ChildProcess;

enum class Backend { kSqlite, kPostgres };
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Backend; without it a failing test would not name its back-end.
void PrintTo(Backend backend, std::ostream* out) { *out << (backend == Backend::kSqlite ? "SQLite" : "PostgreSQL"); }

// Runs each TEST_P once per back-end. The parameter is read in SetUp alone; after that schema_
// decides, so the tests need no back-end switch of their own.
class UserStoreTest : public vp::testing::TestFolder, public ::testing::WithParamInterface<Backend> {
 protected:
  // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test body meets the
  // PostgreSQL parameter with an empty schema_.
  void SetUp() override {
    TestFolder::SetUp();
    if (GetParam() == Backend::kPostgres) {
      if (vp::kit::testing::PostgresTestUrl().empty()) GTEST_SKIP() << vp::kit::testing::kNoServer;
      schema_.emplace();
    }
  }

  // Where the store is: a file in the test's folder, or a schema of the test
  // server.
  std::string Location() const { return schema_ ? schema_->Url() : Path("work/users.db"); }

  // Makes the store empty again.
  void Reset() const {
    // The store of the round before is already closed when a test calls this. With SQLite the
    // whole folder goes, database and log files together.
    if (schema_) {
      schema_->Reset();
    } else {
      std::filesystem::remove_all(Path("work"));
    }
  }

  // OpenStore takes either kind of location, a file path or a server URL. On failure the reason is
  // recorded and null returned, so callers must check before use.
  std::unique_ptr<UserStore> Open() const {
    auto store = OpenStore(Location());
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

  // An error comes back as one entry in angle brackets, so a failed read shows its reason in the
  // comparison instead of looking like a user without recordings.
  static std::vector<std::string> ModelsOf(UserStore& store, const std::string& user) {
    std::vector<std::string> models;
    auto recordings = store.UserRecordings(user);
    if (!recordings) return {"<" + recordings.error().reason + ">"};
    for (const StoredRecording& r : *recordings) models.push_back(r.model_path);
    return models;
  }

  // Set for PostgreSQL only; empty means SQLite. It outlives the stores a test opens, since those
  // are locals of the test body.
  std::optional<PrivateSchema> schema_;
};

TEST_P(UserStoreTest, EnrolledRecordingsComeBackWhole) {
  auto store = Open();
  ASSERT_TRUE(store);
  const auto alice = MakeRecordings("alice", 3);
  // Alice's recordings go in as two and then one, with bob's between them. Her ids therefore need
  // not be consecutive, and the second call has to extend an existing user rather than replace it.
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
  // Ids are returned in the order of the recordings passed in, and reading gives the same order.
  EXPECT_EQ((*stored)[0].id, (*ids)[0]);
  EXPECT_EQ((*stored)[1].id, (*ids)[1]);
  EXPECT_EQ((*stored)[2].id, (*more)[0]);
  EXPECT_THAT(Names(*reader), ElementsAre("alice", "bob"));
  EXPECT_EQ(*reader->UserCount(), 2);

  const auto unknown = reader->UserRecordings("carol");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, Error::Kind::kNotFound);
}

TEST_P(UserStoreTest, AnEnrolmentThatFailsStoresNothing) {
  auto store = Open();
  ASSERT_TRUE(store);
  Enrol(*store, "alice", 1);
  std::vector<Recording> bad_second = MakeRecordings("bob", 2);
  // The fault sits in the second recording, so a store that kept each one as it went would leave
  // bob with the first.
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
    // Carol's enrolment is valid and comes first, so she would show up in the names below if
    // EnrolAll kept what preceded the failure.
    const std::vector<Enrolment> together = {{"carol", MakeRecordings("carol", 1)}, {c.user, c.recordings}};
    const auto bulk = store->EnrolAll(together);
    ASSERT_FALSE(bulk);
    EXPECT_EQ(bulk.error().kind, c.kind);
  }
  EXPECT_THAT(Names(*store), ElementsAre("alice"));
  EXPECT_EQ(*store->UserCount(), 1);
  EXPECT_THAT(ModelsOf(*store, "alice"), ElementsAre("/kit/train/alice-1.text"));
}

TEST_P(UserStoreTest, AContentHashFindsItsRecordingsOfEveryUser) {
  auto store = Open();
  ASSERT_TRUE(store);
  for (const char* user : {"alice", "bob", "carol"}) Enrol(*store, user, 3);
  // The same recording enrolled by a second user is found for both.
  Recording shared = MakeRecording("dave", 1);
  // Dave's recording keeps its own paths and takes over only the content hash, so a store that
  // required hashes to be unique would fail here.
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
  // A hash nobody enrolled is a success with an empty list, unlike an unknown user in
  // UserRecordings.
  const auto none = store->FindByContentHash(HashOfBytes("never enrolled"));
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());

  // Removing a user must take that user's hash entries along but leave dave's, which has the same
  // hash.
  ASSERT_TRUE(store->RemoveUser("alice"));
  const auto after = store->FindByContentHash(MakeRecording("alice", 2).content_hash);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ((*after)[0].user, "dave");
}

TEST_P(UserStoreTest, RemovalTakesExactlyWhatItNames) {
  // The flag removed tells whether the call should succeed; users and alice are the names and
  // alice's model paths left afterwards. An empty alice means that the user is gone, since
  // removing the last recording removes the user too.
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
         // The first removal's error is returned as it is, so the case cannot pass on the second
         // removal alone.
         auto first = s.RemoveRecording("alice", "/kit/train/alice-1.text");
         return first ? s.RemoveRecording("alice", "/kit/train/alice-2.text") : first;
       },
       true, {"bob"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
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

TEST_P(UserStoreTest, ProcessesEnrollingAtOnceLoseNothing) {
  // Every child opens the store that does not exist yet and enrols its own
  // users, one transaction each, all released at the same moment.
  constexpr int kChildren = 6;
  constexpr int kUsersEach = 8;
  // The parent works out the location but does not open the store before the children are done, so
  // creating it is part of the race.
  const std::string location = Location();
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int c = 0; c < kChildren; ++c) {
    children.push_back(std::make_unique<ChildProcess>([&, c](const ChildProcess::Channel& channel) {
      // Each child reports 'r' and waits for 'g'. After that 'k' means all its users were enrolled
      // and 'f' a failure, whose reason goes to stderr because the channel carries just the one
      // letter.
      channel.Send('r');
      if (channel.Receive() != 'g') return;
      auto store = OpenStore(location);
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
  // All children are known to be waiting before the first 'g' goes out. Sending it in the same
  // loop would let early children finish before late ones are ready.
  for (auto& child : children) ASSERT_EQ(child->Receive(), 'r');
  for (auto& child : children) child->Send('g');
  for (auto& child : children) {
    // EXPECT rather than ASSERT, so that after one failure the loop still reaps the other
    // children.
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
  // The names run from user0-0 to user5-7, 6 * 8 = 48 in all. With single digits they are already
  // in order; sorting keeps the comparison right for larger counts, where user10-0 comes before
  // user2-0.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(*store), expected);
  for (const std::string& user : expected) {
    const auto recordings = store->UserRecordings(user);
    ASSERT_TRUE(recordings) << recordings.error().reason;
    ASSERT_EQ(recordings->size(), 2u);
    ExpectStoredAs((*recordings)[1], user, MakeRecording(user, 2));
  }
}

// The last argument names the instances, so a test is listed with the ending Sqlite or Postgres
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Stores, UserStoreTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
