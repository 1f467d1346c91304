// The kit over a PostgreSQL store shared by several hosts (kits with working
// folders and caches of their own), and users moved between stores. Needs the
// server scripts/with-postgres.sh starts; skips without it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit_fixture.h"
#include "postgres_fixtures.h"
#include "vp/kit/paths.h"
#include "vp/kit/sqlite_store.h"
#include "vp/kit/store_migration.h"

namespace vp::kit::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Outcome = EnrolResult::Outcome;

class KitHostsTest : public KitTest {
 public:
  void SetUp() override {
    if (PostgresTestUrl().empty()) GTEST_SKIP() << kNoServer;
    KitTest::SetUp();
    schema_ = std::make_unique<PrivateSchema>();
  }

  // A host's working folder.
  std::string Folder(const std::string& host) const { return home_.Path(host + "/Vocaproof"); }

  // The kit of one host over store (empty: its own SQLite store).
  std::unique_ptr<Kit> Host(const std::string& host, const std::string& store) {
    KitOptions options;
    options.model_list = VP_MODEL_LIST;
    options.working_folder = Folder(host);
    options.store = store;
    Result<std::unique_ptr<Kit>> kit = Kit::Open(options);
    EXPECT_TRUE(kit.ok()) << kit.error().reason;
    return kit.ok() ? std::move(*kit) : nullptr;
  }

  static VerifyResult Verified(Kit& kit, const std::string& user, const std::string& file) {
    const Result<VerifyResult> verdict = kit.Verify(user, file);
    EXPECT_TRUE(verdict.ok()) << verdict.error().reason;
    return verdict.ok() ? *verdict : VerifyResult{};
  }

  std::unique_ptr<PrivateSchema> schema_;
};

// Enrolled on host A, verified on host D from the files D's cache took from
// the store; a replay of A's recording is refused on D; a removal on D is seen on A.
TEST_F(KitHostsTest, AUserEnrolledOnOneHostIsVerifiedOnAnother) {
  const std::unique_ptr<Kit> a = Host("a", schema_->Url());
  const std::unique_ptr<Kit> d = Host("d", schema_->Url());
  ASSERT_TRUE(a && d);
  const Result<std::vector<EnrolResult>> enrolled = a->Enrol("alice", std::vector<std::string>{Speech("demo-abouttotry"), Speech("vm-options")});
  ASSERT_TRUE(enrolled.ok()) << enrolled.error().reason;
  for (const EnrolResult& result : *enrolled) ASSERT_EQ(result.outcome, Outcome::kEnrolled) << result.reason;

  const VerifyResult on_a = Verified(*a, "alice", Speech("demo-moreinfo"));
  const VerifyResult on_d = Verified(*d, "alice", Speech("demo-moreinfo"));
  ASSERT_TRUE(on_a.score && on_d.score) << on_a.reason << on_d.reason;
  EXPECT_EQ(*on_d.score, *on_a.score);
  EXPECT_EQ(on_d.kit_score, on_a.kit_score);
  EXPECT_EQ(on_d.sphericity, on_a.sphericity);
  EXPECT_FALSE(fs::is_empty(fs::path(Folder("d")) / kCacheFolderName));
  EXPECT_EQ(Verified(*d, "alice", CopyOf("vm-options", "replay.wav")).reason,
            "this recording is an enrolled training recording");

  ASSERT_TRUE(d->Remove("alice").ok());
  EXPECT_TRUE(a->Users()->empty());
  EXPECT_TRUE(fs::is_empty(fs::path(Folder("d")) / kCacheFolderName));  // the voice leaves the cache too
  EXPECT_EQ(Verified(*a, "alice", Speech("demo-moreinfo")).reason, "unknown user");
}

// Users move from one host's SQLite store into PostgreSQL and back out into
// another host's SQLite store, and verify alike everywhere; a second run
// moves nobody twice.
TEST_F(KitHostsTest, UsersMoveBetweenStoresAndVerifyAlike) {
  const std::unique_ptr<Kit> a = Host("a", "");
  ASSERT_TRUE(a);
  ASSERT_EQ(a->Enrol("alice", std::vector<std::string>{Speech("demo-abouttotry")})->front().outcome, Outcome::kEnrolled);
  ASSERT_EQ(a->Enrol("bob", std::vector<std::string>{Speech("vm-options")})->front().outcome, Outcome::kEnrolled);
  const VerifyResult before = Verified(*a, "alice", Speech("demo-moreinfo"));
  ASSERT_TRUE(before.score) << before.reason;

  KitOptions options;
  options.model_list = VP_MODEL_LIST;
  options.working_folder = Folder("a");
  const std::string sqlite_a = Folder("a") + "/" + kStoreFileName;
  Result<ImportReport> moved = MigrateStore(sqlite_a, schema_->Url(), options);
  ASSERT_TRUE(moved.ok()) << moved.error().reason;
  EXPECT_EQ(moved->users, 2);
  EXPECT_EQ(moved->recordings, 2);
  EXPECT_TRUE(moved->skipped.empty());
  moved = MigrateStore(sqlite_a, schema_->Url(), options);
  ASSERT_TRUE(moved.ok()) << moved.error().reason;
  EXPECT_EQ(moved->users, 0);
  EXPECT_THAT(moved->skipped, ::testing::ElementsAre(HasSubstr("alice"), HasSubstr("bob")));

  const std::unique_ptr<Kit> d = Host("d", schema_->Url());
  ASSERT_TRUE(d);
  EXPECT_EQ(Verified(*d, "alice", Speech("demo-moreinfo")).score, before.score);

  // Out again, into host E's own SQLite store: E keeps the files in its train/.
  options.working_folder = Folder("e");
  moved = MigrateStore(schema_->Url(), Folder("e") + "/" + kStoreFileName, options);
  ASSERT_TRUE(moved.ok()) << moved.error().reason;
  EXPECT_EQ(moved->users, 2);
  const std::unique_ptr<Kit> e = Host("e", "");
  ASSERT_TRUE(e);
  EXPECT_EQ(Verified(*e, "alice", Speech("demo-moreinfo")).score, before.score);
  fs::remove_all(fs::path(Folder("e")) / kCacheFolderName);  // E needs no cache of the other store
  EXPECT_EQ(Verified(*e, "alice", Speech("demo-moreinfo")).score, before.score);
  const Result<UserInfo> bob = e->User("bob");
  ASSERT_TRUE(bob.ok()) << bob.error().reason;
  for (const RecordingInfo& recording : bob->recordings) {
    EXPECT_EQ(fs::path(recording.model_path).parent_path(), fs::path(Folder("e")) / kTrainFolderName);
  }

  EXPECT_EQ(MigrateStore(sqlite_a, sqlite_a, options).error().kind, Error::Kind::kInvalidArgument);
}

}  // namespace
}  // namespace vp::kit::testing
