// Users in and out of the engine's XML registry: export and import between
// kits on real speech, entries that cannot be imported, and the one-time
// migration of the registry earlier versions kept in the working folder.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit_fixture.h"
#include "vp/control/config_file.h"
#include "vp/kit/paths.h"
#include "vp/registry/UserEntry.h"

namespace vp::kit::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Outcome = EnrolResult::Outcome;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The names in folder, sorted.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The registry at path as the engine's own reader reads it.
UserRegistry ReadWithEngineReader(const std::string& path) {
  pugi::xml_document doc;
  UserRegistry registry;
  EXPECT_TRUE(LoadConfigDocument(path, doc) && AppendUsersFromDocument(doc, registry)) << path;
  return registry;
}

std::string Entry(const std::string& user, const std::vector<std::pair<std::string, std::string>>& files) {
  std::string xml = "<User><Id>" + user + "</Id>";
  for (const auto& [model, crc] : files) {
    xml += "<TrainFile><Filename>" + model + "</Filename><CRC>" + crc + "</CRC></TrainFile>";
  }
  return xml + "</User>";
}

class KitRegistryTest : public KitTest {
 protected:
  // A second kit in its own working folder.
  std::unique_ptr<Kit> OpenKitIn(const std::string& folder) {
    KitOptions options;
    options.model_list = VP_MODEL_LIST;
    options.working_folder = home_.Path(folder + "/Vocaproof");
    Result<std::unique_ptr<Kit>> kit = Kit::Open(options);
    EXPECT_TRUE(kit.ok()) << kit.error().reason;
    return kit ? std::move(*kit) : nullptr;
  }

  double KitScore(Kit& kit, const std::string& user, const std::string& probe) {
    VerifyOptions options;
    options.scorer = Scorer::kKit;
    const Result<VerifyResult> verdict = kit.Verify(user, probe, options);
    EXPECT_TRUE(verdict.ok()) << verdict.error().reason;
    if (!verdict || !verdict->score) return -1;
    EXPECT_TRUE(verdict->calibrated) << user;
    EXPECT_TRUE(verdict->sphericity) << user;
    return *verdict->score;
  }

  void EnrolTwoUsers() {
    for (const auto& [user, takes] :
         {std::pair<std::string, std::vector<std::string>>{"alice", {Speech("demo-abouttotry"), Speech("vm-options")}},
          {"bob", {Speech("conf-adminmenu")}}}) {
      const Result<std::vector<EnrolResult>> enrolled = Enrol(user, takes);
      ASSERT_TRUE(enrolled.ok()) << enrolled.error().reason;
      for (const EnrolResult& result : *enrolled) ASSERT_EQ(result.outcome, Outcome::kEnrolled) << result.reason;
    }
  }
};

// Export, then import into a fresh kit: the same users, files of their own,
// and the same scores.
TEST_F(KitRegistryTest, ExportedUsersImportIntoAnotherKitAndVerifyTheSame) {
  ASSERT_NO_FATAL_FAILURE(EnrolTwoUsers());
  const std::string probe = Speech("demo-moreinfo");
  const double alice_score = KitScore(*kit_, "alice", probe);
  const double bob_score = KitScore(*kit_, "bob", probe);

  fs::create_directories(home_.Path("export"));
  const std::string xml = home_.Path("export/users.xml");
  const Result<void> exported = kit_->ExportRegistry(xml);
  ASSERT_TRUE(exported.ok()) << exported.error().reason;
  const UserRegistry registry = ReadWithEngineReader(xml);
  ASSERT_EQ(registry.size(), 2);
  EXPECT_EQ(registry[0].m_strId, "alice");
  EXPECT_EQ(registry[0].m_arrFilename.size(), 2u);
  const std::string files = home_.Path("export/users-files");
  EXPECT_EQ(ModeOf(files), 0700u);
  EXPECT_EQ(ModeOf(xml), 0600u);
  for (const CUserEntry& entry : registry.entries()) {
    for (const std::string& model : entry.m_arrFilename) {
      EXPECT_EQ(fs::path(model).parent_path(), fs::path(files)) << model;
      EXPECT_EQ(ModeOf(model), 0600u);
      EXPECT_EQ(ModeOf(fs::path(model).replace_extension(".mfc").string()), 0600u);
    }
  }
  // Exporting again replaces the registry and its files.
  ASSERT_TRUE(kit_->ExportRegistry(xml).ok());
  EXPECT_THAT(Listing(home_.Path("export")), ElementsAre("users-files", "users.xml"));

  std::unique_ptr<Kit> fresh = OpenKitIn("fresh");
  ASSERT_TRUE(fresh);
  std::vector<int> percents;
  const Result<ImportReport> report = fresh->ImportRegistry(xml, [&percents](const std::string&, int percent) {
    percents.push_back(percent);
    return true;
  });
  ASSERT_TRUE(report.ok()) << report.error().reason;
  EXPECT_EQ(report->users, 2);
  EXPECT_EQ(report->recordings, 3);
  EXPECT_TRUE(report->skipped.empty()) << report->skipped.front();
  EXPECT_THAT(percents, ElementsAre(0, 50, 100));
  EXPECT_EQ(*fresh->Users(), (std::vector<std::string>{"alice", "bob"}));
  const Result<UserInfo> alice = fresh->User("alice");
  ASSERT_TRUE(alice.ok());
  ASSERT_EQ(alice->recordings.size(), 2u);
  for (const RecordingInfo& recording : alice->recordings) {
    EXPECT_EQ(fs::path(recording.model_path).parent_path(), fs::path(fresh->working_folder()) / kTrainFolderName);
    EXPECT_EQ(ModeOf(recording.model_path), 0600u);
    EXPECT_GT(recording.duration_seconds, 10.0);
  }
  // The kit never depends on the exported folder.
  fs::remove_all(files);
  EXPECT_DOUBLE_EQ(KitScore(*fresh, "alice", probe), alice_score);
  EXPECT_DOUBLE_EQ(KitScore(*fresh, "bob", probe), bob_score);

  // Importing again skips the users the store holds.
  const Result<ImportReport> again = fresh->ImportRegistry(xml);
  ASSERT_TRUE(again.ok()) << again.error().reason;
  EXPECT_EQ(again->users, 0);
  EXPECT_THAT(again->skipped,
              ElementsAre("alice: " + xml + ": already in the store", "bob: " + xml + ": already in the store"));
}

// An entry that cannot be imported is skipped, saying why; the others are imported.
TEST_F(KitRegistryTest, EntriesThatCannotBeImportedAreSkippedWithTheirReason) {
  ASSERT_EQ(Enrol("alice", {Speech("demo-abouttotry")})->front().outcome, Outcome::kEnrolled);
  const std::string xml = home_.Path("exported.xml");
  ASSERT_TRUE(kit_->ExportRegistry(xml).ok());
  const std::string model = ReadWithEngineReader(xml)[0].m_arrFilename[0];
  const std::string missing = home_.Path("nowhere/gone.text");
  const std::string registry = home_.Path("mixed.xml");
  WriteText(registry, "<SAS>" + Entry("carol", {{model, "17"}}) + Entry("dave", {{model, "17"}, {missing, "3"}}) +
                          Entry("erin", {{model, "x"}}) + Entry("carol", {{model, "17"}}) +
                          Entry(std::string(101, 'n'), {{model, "17"}}) + Entry("frank", {}) + "</SAS>");
  std::unique_ptr<Kit> fresh = OpenKitIn("fresh");
  ASSERT_TRUE(fresh);
  const Result<ImportReport> report = fresh->ImportRegistry(registry);
  ASSERT_TRUE(report.ok()) << report.error().reason;
  EXPECT_EQ(report->users, 1);
  EXPECT_EQ(*fresh->Users(), std::vector<std::string>{"carol"});
  ASSERT_EQ(report->skipped.size(), 5u);
  EXPECT_THAT(report->skipped[0], HasSubstr("dave: " + missing + ": cannot read the model file " + missing));
  EXPECT_THAT(report->skipped[1], HasSubstr("erin: " + model + ": the CRC \"x\" is not"));
  EXPECT_THAT(report->skipped[2], HasSubstr("carol: " + registry + ": listed again"));
  EXPECT_THAT(report->skipped[3], HasSubstr(registry + ": "));
  EXPECT_EQ(report->skipped[4], "frank: " + registry + ": no recordings");
  // Only carol's files are in train/: nothing of dave's half-imported entry.
  int files = 0;
  const fs::path train = fs::path(fresh->working_folder()) / kTrainFolderName;
  for (const fs::directory_entry& entry : fs::directory_iterator(train)) {
    ++files;
    EXPECT_EQ(ModeOf(entry.path().string()), 0600u);
  }
  EXPECT_EQ(files, 2);  // carol's model and feature files

  // A stop asked for by the progress callback ends the import with what was done kept.
  std::unique_ptr<Kit> stopped = OpenKitIn("stopped");
  ASSERT_TRUE(stopped);
  const Result<ImportReport> cancelled =
      stopped->ImportRegistry(registry, [](const std::string&, int percent) { return percent == 0; });
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().kind, Error::Kind::kCancelled);
  EXPECT_EQ(*stopped->Users(), std::vector<std::string>{"carol"});
}

// A file that is not a registry the engine reads is an error, and imports nothing.
TEST_F(KitRegistryTest, WhatIsNotARegistryIsRefusedWithTheReason) {
  struct Case {
    std::string xml;
    std::string reason;
  };
  const Case cases[] = {
      {"<SAS><User><Id>a</Id>", "not well-formed XML"},
      {"<html><body/></html>", "its root element is <html>, not <SAS>"},
      {"<SAS><User><TrainFile/></User></SAS>", "not a user registry the engine reads"},
  };
  const std::string path = home_.Path("bad.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    WriteText(path, c.xml);
    const Result<ImportReport> report = kit_->ImportRegistry(path);
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().kind, Error::Kind::kInvalidArgument);
    EXPECT_THAT(report.error().reason, HasSubstr(c.reason));
  }
  EXPECT_EQ(kit_->ImportRegistry(home_.Path("missing.xml")).error().kind, Error::Kind::kNotFound);
  EXPECT_TRUE(kit_->Users()->empty());
}

TEST_F(KitRegistryTest, AnExportThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
  ASSERT_EQ(Enrol("alice", {Speech("demo-abouttotry")})->front().outcome, Outcome::kEnrolled);
  const Result<void> exported = kit_->ExportRegistry(home_.Path("missing/users.xml"));
  ASSERT_FALSE(exported.ok());
  EXPECT_THAT(exported.error().reason, HasSubstr("cannot write the registry"));
  EXPECT_FALSE(fs::exists(home_.Path("missing")));
  fs::create_directories(home_.Path("folder.xml"));
  EXPECT_FALSE(kit_->ExportRegistry(home_.Path("folder.xml")).ok());
  EXPECT_TRUE(fs::is_empty(home_.Path("folder.xml")));
  EXPECT_FALSE(fs::exists(home_.Path("folder-files")));
}

// An earlier version kept users.xml in the working folder, with the files in
// train/: the kit imports it once when it opens, leaving the files in place.
TEST_F(KitRegistryTest, AnEarlierVersionsRegistryIsMigratedOnce) {
  ASSERT_NO_FATAL_FAILURE(EnrolTwoUsers());
  const std::string probe = Speech("demo-moreinfo");
  const double alice_score = KitScore(*kit_, "alice", probe);
  // The earlier layout: the engine's files in train/ and its registry beside it.
  const std::string old_folder = home_.Path("old/Vocaproof");
  fs::create_directories(old_folder);
  fs::copy(fs::path(kit_->working_folder()) / kTrainFolderName, fs::path(old_folder) / kTrainFolderName);
  ASSERT_TRUE(kit_->ExportRegistry(home_.Path("export.xml")).ok());
  std::string registry = "<SAS>";
  const UserRegistry exported = ReadWithEngineReader(home_.Path("export.xml"));
  for (const CUserEntry& entry : exported.entries()) {
    std::vector<std::pair<std::string, std::string>> files;
    for (std::size_t j = 0; j < entry.m_arrFilename.size(); ++j) {
      files.emplace_back(old_folder + "/train/" + fs::path(entry.m_arrFilename[j]).filename().string(),
                         entry.m_arrCrc[j]);
    }
    registry += Entry(entry.m_strId, files);
  }
  WriteText(old_folder + "/" + kLegacyRegistryName, registry + "</SAS>");
  const std::vector<std::string> before = Listing(old_folder + "/train");

  std::unique_ptr<Kit> migrated = OpenKitIn("old");
  ASSERT_TRUE(migrated);
  EXPECT_EQ(*migrated->Users(), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_FALSE(fs::exists(old_folder + "/users.xml"));
  EXPECT_TRUE(fs::exists(old_folder + "/users.xml.migrated"));
  EXPECT_EQ(Listing(old_folder + "/train"), before) << "the files stay where they are";
  const Result<UserInfo> alice = migrated->User("alice");
  ASSERT_TRUE(alice.ok());
  EXPECT_EQ(fs::path(alice->recordings.front().model_path).parent_path(), fs::path(old_folder) / "train");
  EXPECT_DOUBLE_EQ(KitScore(*migrated, "alice", probe), alice_score);

  // Once only: a removed user does not come back when the kit opens again.
  ASSERT_TRUE(migrated->Remove("bob").ok());
  migrated.reset();
  migrated = OpenKitIn("old");
  ASSERT_TRUE(migrated);
  EXPECT_EQ(*migrated->Users(), std::vector<std::string>{"alice"});

  // A registry that cannot be read keeps the kit closed, saying which file it is.
  WriteText(old_folder + "/users.xml", "<SAS>");
  KitOptions options;
  options.model_list = VP_MODEL_LIST;
  options.working_folder = old_folder;
  const Result<std::unique_ptr<Kit>> refused = Kit::Open(options);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().reason, HasSubstr(old_folder + "/users.xml"));
}

}  // namespace
}  // namespace vp::kit::testing
