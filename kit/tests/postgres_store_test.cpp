// What only the PostgreSQL store does: it holds the recordings' files, names
// its server without the password, is shared by hosts (processes with caches
// of their own), survives a client killed mid-enrolment and a server restart.
// The operations every store has are in user_store_test.cpp.

#include "vp/kit/postgres_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "libpq_loader.h"
#include "postgres_fixtures.h"
#include "store_fixtures.h"
#include "vp/kit/file_cache.h"
#include "vp/kit/open_store.h"
#include "vp/kit/sqlite_store.h"
#include "vp/testing/test_folder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using vp::kit::Error;
using vp::kit::OpenPostgresStore;
using vp::kit::Recording;
using vp::kit::StoredRecording;
using vp::kit::UserStore;
using vp::kit::testing::MakeRecording;
using vp::kit::testing::MakeRecordings;
using vp::kit::testing::PostgresTestUrl;
using vp::kit::testing::PrivateSchema;
using vp::kit::testing::RawPostgres;
using vp::locks::testing::ChildProcess;

TEST(PostgresUrlTest, APasswordIsNeverShown) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://kit:s3cret@db.example:5432/kit", "postgresql://kit:***@db.example:5432/kit"},
      {"postgres://kit:p%40ss@db/kit?sslmode=require", "postgres://kit:***@db/kit?sslmode=require"},
      {"postgresql://kit@db/kit?sslmode=verify-full&password=s3cret&connect_timeout=5",
       "postgresql://kit@db/kit?sslmode=verify-full&password=***&connect_timeout=5"},
      {"host=db user=kit password=s3cret dbname=kit", "host=db user=kit password=*** dbname=kit"},
      {"postgresql://kit@db/kit", "postgresql://kit@db/kit"},
      {"postgresql://db/kit?application_name=mypassword", "postgresql://db/kit?application_name=mypassword"},
  };
  for (const Case& c : cases) EXPECT_EQ(vp::kit::MaskedUrl(c.url), c.shown) << c.url;
}

TEST(PostgresUrlTest, OpenStoreTellsAUrlFromAPath) {
  EXPECT_TRUE(vp::kit::IsPostgresUrl("postgresql://db/kit"));
  EXPECT_TRUE(vp::kit::IsPostgresUrl("postgres://db/kit"));
  EXPECT_FALSE(vp::kit::IsPostgresUrl("/var/kit/users.db"));
  EXPECT_FALSE(vp::kit::IsPostgresUrl("postgresql.db"));

  // Nothing listens on port 1: the failure is libpq's, and keeps the password to itself.
  const auto refused = vp::kit::OpenStore("postgresql://kit:s3cret@127.0.0.1:1/kit?connect_timeout=5");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Error::Kind::kStorage);
  EXPECT_THAT(refused.error().reason, HasSubstr("postgresql://kit:***@127.0.0.1:1/kit"));
  EXPECT_THAT(refused.error().reason, Not(HasSubstr("s3cret")));
}

// libpq is loaded when a store is opened: without it, or from a library that
// is no libpq, the failure says what to install and what the loader said.
TEST(LibPqLoaderTest, AMissingLibraryOrFunctionIsAStorageErrorThatNamesLibpq5) {
  struct Case {
    const char* library;
    const char* loader_told;
  };
  const Case cases[] = {
      {"libvocaproof-test-no-such-libpq.so.5", "libvocaproof-test-no-such-libpq.so.5"},
      {"libc.so.6", "PQconnectdb"},  // loads, but has none of libpq's functions
  };
  for (const Case& c : cases) {
    const auto loaded = vp::kit::LoadedLibPq::Load(c.library);
    ASSERT_FALSE(loaded) << c.library;
    EXPECT_EQ(loaded.error().kind, Error::Kind::kStorage);
    EXPECT_THAT(loaded.error().reason, HasSubstr("PostgreSQL stores need libpq"));
    EXPECT_THAT(loaded.error().reason, HasSubstr("Debian package libpq5"));
    EXPECT_THAT(loaded.error().reason, HasSubstr(c.loader_told));
  }
}

class PostgresStoreTest : public vp::testing::TestFolder {
 protected:
  void SetUp() override {
    TestFolder::SetUp();
    if (PostgresTestUrl().empty()) GTEST_SKIP() << vp::kit::testing::kNoServer;
    schema_ = std::make_unique<PrivateSchema>();
  }

  std::unique_ptr<UserStore> Open() const {
    auto store = OpenPostgresStore(schema_->Url());
    EXPECT_TRUE(store) << store.error().reason;
    return store ? std::move(store).value() : nullptr;
  }

  static std::vector<std::string> Names(UserStore& store) {
    auto names = store.UserNames();
    EXPECT_TRUE(names) << names.error().reason;
    return names ? *names : std::vector<std::string>{};
  }

  // The user's recordings, their files in cache, as bytes: "model|features" each.
  static std::vector<std::string> CachedFilesOf(UserStore& store, const std::string& user, const std::string& cache) {
    auto recordings = vp::kit::MaterialiseUserFiles(store, user, cache);
    if (!recordings) return {"<" + recordings.error().reason + ">"};
    std::vector<std::string> files;
    for (const StoredRecording& r : *recordings) files.push_back(Read(r.model_path) + "|" + Read(r.feature_path));
    return files;
  }

  static std::vector<std::string> FilesOf(const std::vector<Recording>& recordings) {
    std::vector<std::string> files;
    for (const Recording& r : recordings) files.push_back(*r.model_data + "|" + *r.feature_data);
    return files;
  }

  std::unique_ptr<PrivateSchema> schema_;
};

TEST_F(PostgresStoreTest, HoldsTheFilesOfEveryRecording) {
  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_TRUE(store->holds_files());
  std::vector<Recording> alice = MakeRecordings("alice", 2);
  alice[1].feature_path = "";
  alice[1].feature_data.reset();
  const auto ids = store->Enrol("alice", alice);
  ASSERT_TRUE(ids) << ids.error().reason;

  const auto stored = store->UserRecordings("alice");
  ASSERT_TRUE(stored) << stored.error().reason;
  EXPECT_EQ((*stored)[0].model_hash, vp::kit::HashOfBytes(*alice[0].model_data));
  EXPECT_EQ((*stored)[0].feature_hash, vp::kit::HashOfBytes(*alice[0].feature_data));
  EXPECT_FALSE((*stored)[0].model_data) << "a verification reads the hashes, not the files";
  EXPECT_FALSE((*stored)[1].feature_hash);
  const auto first = store->RecordingFiles((*ids)[0]);
  ASSERT_TRUE(first) << first.error().reason;
  EXPECT_EQ(first->model, *alice[0].model_data);
  EXPECT_EQ(first->feature, alice[0].feature_data);
  const auto second = store->RecordingFiles((*ids)[1]);
  ASSERT_TRUE(second) << second.error().reason;
  EXPECT_EQ(second->model, *alice[1].model_data);
  EXPECT_FALSE(second->feature);
  EXPECT_EQ(store->RecordingFiles((*ids)[1] + 100).error().kind, Error::Kind::kNotFound);

  // Bytes changed behind the store's back are refused, not handed out.
  RawPostgres(schema_->Url()).Execute("UPDATE recordings SET model_data = 'forged' WHERE id = " + std::to_string((*ids)[0]));
  const auto forged = store->RecordingFiles((*ids)[0]);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().kind, Error::Kind::kDamaged);

  // A recording without its files cannot be enrolled: no other host could use it.
  std::vector<Recording> no_model = MakeRecordings("bob", 1);
  no_model[0].model_data.reset();
  std::vector<Recording> no_features = MakeRecordings("bob", 1);
  no_features[0].feature_data.reset();
  for (const auto& recordings : {no_model, no_features}) {
    const auto refused = store->Enrol("bob", recordings);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Error::Kind::kInvalidArgument);
  }
  EXPECT_THAT(Names(*store), ElementsAre("alice"));
}

TEST_F(PostgresStoreTest, ADatabaseThatIsNoStoreOfThisKitIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    const char* sql;
    Error::Kind kind;
    const char* reason;
  };
  const Case cases[] = {
      {"a newer schema", "UPDATE vocaproof_store SET version = 2", Error::Kind::kIncompatible, "schema version 2"},
      {"another program's tables", "DROP TABLE vocaproof_store", Error::Kind::kDamaged, "no user store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema_->Reset();
    {
      auto store = Open();
      ASSERT_TRUE(store);
      ASSERT_TRUE(store->Enrol("alice", MakeRecordings("alice", 1)));
    }
    RawPostgres raw(schema_->Url());
    raw.Execute(c.sql);
    const auto store = OpenPostgresStore(schema_->Url());
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, c.kind);
    EXPECT_THAT(store.error().reason, HasSubstr(c.reason));
    EXPECT_EQ(raw.Text("SELECT count(*) FROM recordings"), "1") << "the tables are as they were";
  }
}

TEST_F(PostgresStoreTest, ConnectionSettingsReachLibpqAndPasswordsStayHidden) {
  // The test server asks for a password (the passfile gives it) and speaks no TLS.
  const std::string url = schema_->Url();
  std::string wrong_password = url;
  wrong_password.replace(wrong_password.find('@'), 1, ":not-the-password@");
  struct Case {
    const char* name;
    std::string url;
    const char* reason;
  };
  const Case cases[] = {
      {"a wrong password in the URL wins over the passfile", wrong_password, "password authentication failed"},
      {"TLS required", url + "&sslmode=require", "SSL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto store = OpenPostgresStore(c.url);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().kind, Error::Kind::kStorage);
    EXPECT_THAT(store.error().reason, HasSubstr(c.reason));
    EXPECT_THAT(store.error().reason, Not(HasSubstr("not-the-password")));
  }
}

TEST_F(PostgresStoreTest, HostsEnrolAndVerifyAtOnceLosingNothing) {
  // Four hosts (processes, each with a cache folder of its own) open the new
  // store at once and enrol their users; then each materialises the users
  // the next host enrolled, as a verification on it would.
  constexpr int kHosts = 4;
  constexpr int kUsersEach = 6;
  const std::string url = schema_->Url();
  auto user_of = [](int host, int u) { return "host" + std::to_string(host) + "-user" + std::to_string(u); };
  std::vector<std::unique_ptr<ChildProcess>> hosts;
  for (int h = 0; h < kHosts; ++h) {
    const std::string cache = Path("host" + std::to_string(h) + "/cache");
    hosts.push_back(std::make_unique<ChildProcess>([&, h, cache](const ChildProcess::Channel& channel) {
      channel.Send('r');
      if (channel.Receive() != 'g') return;
      auto store = OpenPostgresStore(url);
      if (!store) {
        std::fprintf(stderr, "host %d: %s\n", h, store.error().reason.c_str());
        return channel.Send('f');
      }
      for (int u = 0; u < kUsersEach; ++u) {
        const std::string user = user_of(h, u);
        if (auto enrolled = (*store)->Enrol(user, MakeRecordings(user, 2)); !enrolled) {
          std::fprintf(stderr, "host %d: %s\n", h, enrolled.error().reason.c_str());
          return channel.Send('f');
        }
      }
      channel.Send('e');
      if (channel.Receive() != 'v') return;
      for (int u = 0; u < kUsersEach; ++u) {
        const std::string user = user_of((h + 1) % kHosts, u);
        if (CachedFilesOf(**store, user, cache) != FilesOf(MakeRecordings(user, 2))) {
          std::fprintf(stderr, "host %d: the files of %s differ\n", h, user.c_str());
          return channel.Send('f');
        }
      }
      channel.Send('k');
    }));
  }
  for (auto& host : hosts) ASSERT_EQ(host->Receive(), 'r');
  for (auto& host : hosts) host->Send('g');
  for (auto& host : hosts) ASSERT_EQ(host->Receive(), 'e');
  for (auto& host : hosts) host->Send('v');
  for (auto& host : hosts) {
    EXPECT_EQ(host->Receive(), 'k');
    host->Reap();
  }

  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(*store->UserCount(), kHosts * kUsersEach);
  for (int h = 0; h < kHosts; ++h) {
    for (int u = 0; u < kUsersEach; ++u) {
      const std::string user = user_of(h, u);
      const auto recordings = store->UserRecordings(user);
      ASSERT_TRUE(recordings) << recordings.error().reason;
      ASSERT_EQ(recordings->size(), 2u);
      vp::kit::testing::ExpectStoredAs((*recordings)[1], user, MakeRecording(user, 2));
    }
  }
}

TEST_F(PostgresStoreTest, AHostKilledMidEnrolmentLosesNothingElse) {
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Enrol("alice", MakeRecordings("alice", 2)));
  const std::string url = schema_->Url();
  ChildProcess child([&](const ChildProcess::Channel& channel) {
    auto child_store = OpenPostgresStore(url);
    if (!child_store) return channel.Send('f');
    channel.Send('o');
    if (channel.Receive() != 'g') return;
    (void)(*child_store)->Enrol("mallory", MakeRecordings("mallory", 2));
    channel.Send('d');
  });
  ASSERT_EQ(child.Receive(), 'o');
  // The test holds the recordings table against writes, so that the child's
  // enrolment stops after storing its user, inside its transaction.
  RawPostgres holder(url);
  holder.Execute("BEGIN; LOCK TABLE recordings IN SHARE MODE");
  child.Send('g');
  RawPostgres watcher(PostgresTestUrl());
  const std::string waiting =
      "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation JOIN pg_namespace n ON "
      "n.oid = c.relnamespace WHERE NOT l.granted AND c.relname = 'recordings' AND n.nspname = '" +
      schema_->name() + "'";
  for (int polls = 0; watcher.Text(waiting) != "1"; ++polls) {
    ASSERT_LT(polls, 30'000) << "the child's enrolment never waited for the table";
    ::usleep(2000);
  }
  child.Kill();
  holder.Execute("COMMIT");

  ASSERT_TRUE(store->Enrol("bob", MakeRecordings("bob", 1)));
  EXPECT_THAT(Names(*store), ElementsAre("alice", "bob"));
  EXPECT_EQ(*store->UserCount(), 2);
  EXPECT_EQ(RawPostgres(url).Text("SELECT count(*) FROM recordings"), "3");
}

TEST_F(PostgresStoreTest, ARestartedServerFailsCallsClearlyUntilItIsBack) {
  const char* control = std::getenv("VOCAPROOF_TEST_PG_CTL");
  if (control == nullptr) GTEST_SKIP() << "VOCAPROOF_TEST_PG_CTL is not set (scripts/with-postgres.sh sets it)";
  const std::string pg_ctl = control;
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->Enrol("alice", MakeRecordings("alice", 1)));

  ASSERT_EQ(std::system((pg_ctl + " stop -m fast >/dev/null").c_str()), 0);
  // Calls fail, naming the store, until the server is back.
  const std::vector<std::pair<const char*, std::function<vp::kit::Result<void>()>>> calls = {
      {"a read", [&]() -> vp::kit::Result<void> {
         auto count = store->UserCount();
         if (!count) return count.error();
         return {};
       }},
      {"an enrolment", [&]() -> vp::kit::Result<void> {
         auto ids = store->Enrol("bob", MakeRecordings("bob", 1));
         if (!ids) return ids.error();
         return {};
       }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    const auto failed = call();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, Error::Kind::kStorage);
    EXPECT_THAT(failed.error().reason, HasSubstr(vp::kit::MaskedUrl(schema_->Url())));
  }
  ASSERT_EQ(std::system((pg_ctl + " start >/dev/null").c_str()), 0);
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    const auto succeeded = call();
    EXPECT_TRUE(succeeded) << succeeded.error().reason;
  }
  EXPECT_THAT(Names(*store), ElementsAre("alice", "bob"));

  // A restart between two calls is not even seen: the connection is made
  // again before anything was sent.
  ASSERT_EQ(std::system((pg_ctl + " restart -m fast >/dev/null").c_str()), 0);
  EXPECT_THAT(Names(*store), ElementsAre("alice", "bob"));
}

}  // namespace
