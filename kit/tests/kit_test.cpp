// The kit end to end on real speech: enrol, verify with each scorer, remove,
// and the replay check over a store of many users.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit_fixture.h"
#include "kit_open.h"
#include "vp/kit/content_hash.h"
#include "vp/kit/paths.h"
#include "vp/kit/sqlite_store.h"
#include "vp/model/crc16.h"
#include "vp/platform/file_io.h"
#include "vp/testing/scoped_test_home.h"

namespace vp::kit::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Outcome = EnrolResult::Outcome;

// Fails by exception if the train folder is absent, so a caller that expects an empty list also
// relies on the folder itself still being there. The names come in whatever order the file system
// gives, which is enough for callers that look only at the count or at emptiness.
std::vector<std::string> TrainFiles(const std::string& working_folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(working_folder) / kTrainFolderName)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Takes one user through the whole life of an enrolment: two recordings go in, a third recording
// is verified under each scorer, and removal must clear the store's records and the files on disk
// alike.
TEST_F(KitTest, EnrolsVerifiesWithEachScorerAndRemoves) {
  const Result<std::vector<EnrolResult>> enrolled =
      Enrol("alice", {Speech("demo-abouttotry"), Speech("vm-options")});
  ASSERT_TRUE(enrolled.ok()) << enrolled.error().reason;
  ASSERT_EQ(enrolled->size(), 2u);
  for (const EnrolResult& result : *enrolled) {
    EXPECT_EQ(result.outcome, Outcome::kEnrolled) << result.file << ": " << result.reason;
    EXPECT_GT(result.duration_seconds, 10.0);
    EXPECT_FALSE(result.name.empty());
  }
  EXPECT_FALSE(enrolled->at(0).variance);  // the first is the reference
  // A variance exists only where there is an earlier recording to compare with, so the second
  // result has one and the reference has none. The ASSERT guards the dereference that follows.
  ASSERT_TRUE(enrolled->at(1).variance);
  EXPECT_GT(*enrolled->at(1).variance, 80.0);

  const Result<UserInfo> alice = kit_->User("alice");
  ASSERT_TRUE(alice.ok()) << alice.error().reason;
  ASSERT_EQ(alice->recordings.size(), 2u);
  for (const RecordingInfo& recording : alice->recordings) {
    struct stat info {};
    // The path in the store must lead to a file that exists on disk; a record alone would not show
    // that the model was written.
    ASSERT_EQ(::stat(recording.model_path.c_str(), &info), 0) << recording.model_path;
  }
  EXPECT_EQ(*kit_->Users(), std::vector<std::string>{"alice"});

  for (const Scorer scorer : {Scorer::kKit, Scorer::kSphericity, Scorer::kCalibrated}) {
    SCOPED_TRACE(ScorerName(scorer));
    VerifyOptions options;
    options.scorer = scorer;
    const Result<VerifyResult> verdict = kit_->Verify("alice", Speech("demo-moreinfo"), options);
    ASSERT_TRUE(verdict.ok()) << verdict.error().reason;
    EXPECT_EQ(verdict->scorer, scorer);
    EXPECT_EQ(verdict->threshold, DefaultThreshold(scorer));
    ASSERT_TRUE(verdict->score) << verdict->reason;
    // The component scores are filled in whichever scorer decides, so each pass of the loop can
    // check them all.
    ASSERT_TRUE(verdict->kit_score && verdict->variance && verdict->trajectory && verdict->sphericity);
    // The kit score is a weighted mean, five parts variance to one part trajectory: a variance of
    // 90 and a trajectory of 60 give (450 + 60) / 6 = 85. The tolerance leaves room for rounding.
    EXPECT_NEAR(*verdict->kit_score, (5 * *verdict->variance + *verdict->trajectory) / 6, 0.01);
    // The deciding score must equal the chosen scorer's own field exactly, with no tolerance, so a
    // caller may read either one.
    EXPECT_EQ(*verdict->score, scorer == Scorer::kKit          ? *verdict->kit_score
                               : scorer == Scorer::kSphericity ? *verdict->sphericity
                                                               : *verdict->calibrated);
    // The threshold is inclusive: against a threshold of 80, a score of exactly 80 is accepted.
    EXPECT_EQ(verdict->accepted, *verdict->score >= verdict->threshold);
    EXPECT_EQ(verdict->enrol_recordings, 2);
    // The seconds reported are those of the first recording, the reference, and not the sum over
    // both, although the count above says 2.
    EXPECT_NEAR(verdict->enrol_seconds, enrolled->at(0).duration_seconds, 1e-9);
    EXPECT_GT(verdict->test_seconds, 10.0);
    EXPECT_FALSE(verdict->meaning.empty());
  }

  ASSERT_TRUE(kit_->Remove("alice").ok());
  EXPECT_TRUE(kit_->Users()->empty());
  EXPECT_EQ(kit_->User("alice").error().kind, Error::Kind::kNotFound);
  // Removing the user also deletes what enrolment wrote to the train folder, so no file outlives
  // its record.
  EXPECT_TRUE(TrainFiles(kit_->working_folder()).empty());
  // Removing a user who is already gone is reported as not found rather than passed over as a
  // success.
  EXPECT_EQ(kit_->Remove("alice").error().kind, Error::Kind::kNotFound);
}

// Names must survive the round trip through both functions. An upper-case spelling is also
// understood, and an unknown name gives an empty result instead of falling back to some scorer.
TEST(KitScorers, NamesAndDefaultThresholds) {
  for (const Scorer scorer : {Scorer::kCalibrated, Scorer::kKit, Scorer::kSphericity}) {
    EXPECT_EQ(ScorerFromName(ScorerName(scorer)), scorer);
  }
  EXPECT_EQ(ScorerFromName("SPHERICITY"), Scorer::kSphericity);
  EXPECT_FALSE(ScorerFromName("best"));
  EXPECT_EQ(DefaultThreshold(Scorer::kKit), 80.0);
  EXPECT_EQ(DefaultThreshold(Scorer::kSphericity), 80.0);
}

// A working folder of the caller's: the engine writes its files there too.
TEST_F(KitTest, OpensAWorkingFolderOfTheCallersChoosing) {
  KitOptions options;
  options.model_list = VP_MODEL_LIST;
  options.working_folder = home_.Path("elsewhere/Vocaproof");
  Result<std::unique_ptr<Kit>> kit = Kit::Open(options);
  ASSERT_TRUE(kit.ok()) << kit.error().reason;
  EXPECT_EQ((*kit)->working_folder(), options.working_folder);
  const std::vector<std::string> take{Speech("demo-abouttotry")};
  const Result<std::vector<EnrolResult>> enrolled = (*kit)->Enrol("alice", take);
  ASSERT_TRUE(enrolled.ok()) << enrolled.error().reason;
  ASSERT_EQ(enrolled->front().outcome, Outcome::kEnrolled) << enrolled->front().reason;
  EXPECT_EQ(TrainFiles(options.working_folder).size(), 3u);  // copy, features, model
  // The fixture's own kit is open at the same time; it must see neither the files nor the user,
  // which shows that two kits in different folders share no state.
  EXPECT_TRUE(TrainFiles(kit_->working_folder()).empty());
  EXPECT_TRUE(kit_->Users()->empty());

  // Only the last part of the path differs from the folder that opened above, and that alone makes
  // the open fail as an invalid argument.
  options.working_folder = home_.Path("elsewhere/kit");
  EXPECT_EQ(Kit::Open(options).error().kind, Error::Kind::kInvalidArgument);
}

// Returning false from the callback cancels the run between recordings: the call as a whole
// becomes an error, yet a recording finished before the stop remains enrolled.
TEST_F(KitTest, AProgressCallbackThatSaysStopEndsTheEnrolment) {
  std::vector<std::string> tasks;
  const std::vector<std::string> takes{Speech("demo-abouttotry"), Speech("vm-options")};
  const Result<std::vector<EnrolResult>> enrolled =
      kit_->Enrol("alice", takes, [&tasks](const std::string& task, int percent) {
        // A negative percent announces the start of a task, so only those calls are collected.
        // After the first announcement the list holds 1 and the callback returns true; the second
        // makes it 2 and the callback returns false.
        if (percent < 0) tasks.push_back(task);
        return tasks.size() < 2;  // stop before the second recording
      });
  ASSERT_FALSE(enrolled.ok());
  EXPECT_EQ(enrolled.error().kind, Error::Kind::kCancelled);
  // Exactly two entries also shows that no further task was announced once the callback had said
  // stop.
  EXPECT_EQ(tasks, (std::vector<std::string>{"enrolling demo-abouttotry.wav", "enrolling vm-options.wav"}));
  EXPECT_EQ(kit_->User("alice")->recordings.size(), 1u);  // what was done stays
}

// What one enrolment of alice's makes of a recording, after what came before.
struct EnrolCase {
  // Becomes the last part of the test's name, so it has to be unique among the cases and hold only
  // characters GoogleTest accepts there.
  const char* name;
  // This and the next field are functions because the cases are built before any fixture exists;
  // each runs later against the live test, whose folder and kit it needs.
  std::function<void(KitTest&)> before;
  std::function<std::string(KitTest&)> file;
  Outcome outcome;
  // Matched as a substring of the reported reason, so an empty string accepts whatever the result
  // says.
  const char* reason;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const EnrolCase& c, std::ostream* os) { *os << c.name; }

class EnrolOutcomeTest : public KitTest, public ::testing::WithParamInterface<EnrolCase> {};

TEST_P(EnrolOutcomeTest, TellsWhatBecameOfTheRecording) {
  // An ASSERT inside the setup lambda returns only from the lambda, so the wrapper is needed to
  // stop the test here when the setup fails.
  ASSERT_NO_FATAL_FAILURE(GetParam().before(*this));
  const std::vector<std::string> train_before = TrainFiles(kit_->working_folder());
  const std::string file = GetParam().file(*this);
  const Result<std::vector<EnrolResult>> results = Enrol("alice", {file});
  ASSERT_TRUE(results.ok()) << results.error().reason;
  ASSERT_EQ(results->size(), 1u);
  EXPECT_EQ(results->front().outcome, GetParam().outcome) << results->front().reason;
  EXPECT_THAT(results->front().reason, HasSubstr(GetParam().reason));
  if (GetParam().outcome != Outcome::kEnrolled) {
    const Result<UserInfo> alice = kit_->User("alice");
    // Either alice is unknown, as when nothing of hers was enrolled before, or she still has the
    // single recording her setup enrolled, as in NotLikeTheFirstRecording.
    EXPECT_TRUE(!alice.ok() || alice->recordings.size() == 1u) << "nothing of the refused recording is stored";
  }
}

// Refused and failed are different outcomes: a file that cannot be opened is a failure, while one
// that can be read but is unsuitable is refused. The replay case copies bob's recording under a
// new file name, so neither the name nor the owner may matter to the match.
INSTANTIATE_TEST_SUITE_P(
    Kit, EnrolOutcomeTest,
    ::testing::Values(
        EnrolCase{"Enrolled", [](KitTest&) {}, [](KitTest&) { return Speech("demo-abouttotry"); }, Outcome::kEnrolled,
                  ""},
        EnrolCase{"NotLikeTheFirstRecording",
                  [](KitTest& t) { ASSERT_EQ(t.Enrol("alice", {Speech("demo-abouttotry")})->front().outcome, Outcome::kEnrolled); },
                  [](KitTest&) { return Speech("tt-monkeys"); }, Outcome::kRefused,
                  "not similar enough to the user's first recording"},
        EnrolCase{"ReplayOfAnotherUsersRecording",
                  [](KitTest& t) { ASSERT_EQ(t.Enrol("bob", {Speech("demo-abouttotry")})->front().outcome, Outcome::kEnrolled); },
                  [](KitTest& t) { return t.CopyOf("demo-abouttotry", "mine.wav"); }, Outcome::kRefused,
                  "already enrolled"},
        EnrolCase{"Unreadable", [](KitTest&) {}, [](KitTest& t) { return t.Recording("missing.wav"); },
                  Outcome::kFailed, "cannot read: No such file or directory"},
        EnrolCase{"NotAudio", [](KitTest&) {},
                  [](KitTest& t) {
                    vp::testing::WriteText(t.Recording("notes.wav"), "not a recording");
                    return t.Recording("notes.wav");
                  },
                  Outcome::kRefused, "not audio"}),
    [](const ::testing::TestParamInfo<EnrolCase>& info) { return std::string(info.param.name); });

// A refusal is a successful call whose verdict is not accepted and carries no score; only a file
// that cannot be read makes the call itself an error. Callers must therefore check both the result
// and the verdict.
TEST_F(KitTest, VerificationRefusesAnUnknownUserAndReplaysWithoutAScore) {
  ASSERT_EQ(Enrol("bob", {Speech("demo-abouttotry")})->front().outcome, Outcome::kEnrolled);
  ASSERT_EQ(Enrol("alice", {Speech("vm-options")})->front().outcome, Outcome::kEnrolled);
  struct Case {
    std::string user, file, reason;
  };
  // The second case is a copy of bob's recording offered as alice, the third is alice's own
  // enrolled file: the replay check covers the recordings of other users as well as those of the
  // claimed one.
  for (const Case& c : {Case{"carol", Speech("demo-moreinfo"), "unknown user"},
                        Case{"alice", CopyOf("demo-abouttotry", "bobs.wav"), "this recording is an enrolled training recording"},
                        Case{"alice", Speech("vm-options"), "this recording is an enrolled training recording"}}) {
    SCOPED_TRACE(c.user + " " + c.file);
    const Result<VerifyResult> verdict = kit_->Verify(c.user, c.file);
    ASSERT_TRUE(verdict.ok()) << verdict.error().reason;
    EXPECT_FALSE(verdict->accepted);
    EXPECT_EQ(verdict->reason, c.reason);
    EXPECT_FALSE(verdict->score);
    EXPECT_FALSE(verdict->kit_score);
  }
  const Result<VerifyResult> unreadable = kit_->Verify("alice", Recording("missing.wav"));
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().kind, Error::Kind::kNotFound);
  EXPECT_THAT(unreadable.error().reason, HasSubstr("missing.wav: cannot read"));
}

// One recording of a user goes, named in each way a caller may name it.
TEST_F(KitTest, RemovesOneRecordingByNameModelFileOrSourceFile) {
  using Namer = std::function<std::string(const EnrolResult&, const RecordingInfo&)>;
  const std::vector<std::pair<const char*, Namer>> namers{
      {"name", [](const EnrolResult& e, const RecordingInfo&) { return e.name; }},
      {"model file", [](const EnrolResult&, const RecordingInfo& r) { return r.model_path; }},
      {"model file name", [](const EnrolResult&, const RecordingInfo& r) { return r.name; }},
      {"source file", [](const EnrolResult& e, const RecordingInfo&) { return e.file; }}};
  // Each pass enrols the same two files afresh, removes the second by one kind of name and then
  // removes alice altogether.
  for (const auto& [how, namer] : namers) {
    SCOPED_TRACE(how);
    const Result<std::vector<EnrolResult>> enrolled =
        Enrol("alice", {Speech("demo-abouttotry"), Speech("vm-options")});
    ASSERT_TRUE(enrolled.ok());
    ASSERT_EQ(enrolled->at(1).outcome, Outcome::kEnrolled) << enrolled->at(1).reason;
    // Copied out before the removal, because its model path is needed afterwards to check that the
    // file has gone, and the result it comes from lasts only for this statement.
    const RecordingInfo second = kit_->User("alice")->recordings.at(1);
    ASSERT_TRUE(kit_->Remove("alice", namer(enrolled->at(1), second)).ok());
    const Result<UserInfo> alice = kit_->User("alice");
    ASSERT_TRUE(alice.ok());
    ASSERT_EQ(alice->recordings.size(), 1u);
    EXPECT_FALSE(fs::exists(second.model_path));
    EXPECT_EQ(kit_->Remove("alice", "no-such.text").error().kind, Error::Kind::kNotFound);
    // Clears the first recording too; left in the store, it would make the next pass's enrolment
    // of the same file a replay.
    ASSERT_TRUE(kit_->Remove("alice").ok());
  }
}

// A store that fails every enrolment, in front of a real one.
class FailingEnrolStore final : public UserStore {
 public:
  explicit FailingEnrolStore(std::unique_ptr<UserStore> store) : store_(std::move(store)) {}
  // Only this method fails. Bulk enrolment and the reads go to the real store, so what a test
  // reads back is what was really kept.
  Result<std::vector<std::int64_t>> Enrol(const std::string&, std::span<const Recording>) override {
    return Error{Error::Kind::kStorage, "the store is full"};
  }
  Result<void> EnrolAll(std::span<const Enrolment> e) override { return store_->EnrolAll(e); }
  Result<void> RemoveUser(const std::string& u) override { return store_->RemoveUser(u); }
  Result<void> RemoveRecording(const std::string& u, const std::string& m) override {
    return store_->RemoveRecording(u, m);
  }
  Result<std::vector<std::string>> UserNames() override { return store_->UserNames(); }
  Result<std::vector<StoredRecording>> UserRecordings(const std::string& u) override {
    return store_->UserRecordings(u);
  }
  Result<std::vector<RecordingRef>> FindByContentHash(const ContentHash& h) override {
    return store_->FindByContentHash(h);
  }
  Result<std::int64_t> UserCount() override { return store_->UserCount(); }

 private:
  std::unique_ptr<UserStore> store_;
};

TEST_F(KitTest, AnEnrolmentTheStoreCannotKeepLeavesNoFilesBehind) {
  KitOptions options;
  options.model_list = VP_MODEL_LIST;
  // Preparing the folder and opening the kit are done as separate steps here, which leaves room to
  // put the failing store between them.
  const Result<PreparedFolder> folder = PrepareWorkingFolder(options);
  ASSERT_TRUE(folder.ok()) << folder.error().reason;
  Result<std::unique_ptr<UserStore>> store = OpenSqliteStore(folder->working_folder + "/" + kStoreFileName);
  ASSERT_TRUE(store.ok());
  Result<std::unique_ptr<Kit>> kit = vp::kit::OpenKit(*folder, std::make_unique<FailingEnrolStore>(std::move(*store)));
  ASSERT_TRUE(kit.ok());

  const std::vector<std::string> files{Speech("demo-abouttotry"), Speech("vm-options")};
  const Result<std::vector<EnrolResult>> results = (*kit)->Enrol("alice", files);
  // A storage error does not fail the whole call: it is reported on each recording with the
  // store's own words, and the second recording gets its result even though the first could not be
  // kept.
  ASSERT_TRUE(results.ok()) << results.error().reason;
  for (const EnrolResult& result : *results) {
    EXPECT_EQ(result.outcome, Outcome::kFailed);
    EXPECT_EQ(result.reason, "the store is full");
  }
  // The model files are useless without a record that names them, so a failed enrolment has to
  // take back whatever it wrote.
  EXPECT_TRUE(TrainFiles(folder->working_folder).empty());
  EXPECT_TRUE((*kit)->Users()->empty());
}

// Many users in the store, whose recordings carry the engine's checksums of
// every genuine probe: a verification gives the engine the claimed user alone,
// so no genuine probe is taken for an enrolled recording, while every
// enrolled recording, of any user, is refused as a replay by its content.
TEST_F(KitTest, ManyUsersRefuseEveryReplayAndNoGenuineProbe) {
  ASSERT_EQ(Enrol("alice", {Speech("demo-abouttotry")})->front().outcome, Outcome::kEnrolled);
  // A second connection to the database file the kit already has open, used to add users directly
  // without running the engine for each one.
  Result<std::unique_ptr<UserStore>> store = OpenSqliteStore(kit_->working_folder() + "/" + kStoreFileName);
  ASSERT_TRUE(store.ok());
  const StoredRecording alice = (*store)->UserRecordings("alice")->front();

  // 20 genuine probes of alice's voice, each its own bytes.
  std::vector<std::string> probes;
  // Five prompts at four lengths make the 20 probes, in files such as demo-moreinfo4.wav. The
  // length is part of the file name so that excerpts of one prompt do not overwrite each other.
  for (const char* prompt : {"demo-moreinfo", "vm-options", "conf-usermenu", "vm-msginstruct", "demo-echotest"}) {
    for (const double seconds : {4.0, 5.0, 6.0, 7.0}) {
      probes.push_back(Excerpt(prompt, seconds, prompt + std::to_string(static_cast<int>(seconds)) + ".wav"));
    }
  }
  // Recordings other users enrolled.
  const std::vector<std::string> enrolled_elsewhere{Speech("conf-adminmenu"), Speech("tt-monkeys"),
                                                    Speech("demo-congrats")};

  // 2,000 users named before and after alice, each with a copy of a real model file.
  constexpr int kUsers = 2000;
  std::vector<Enrolment> enrolments;
  for (int i = 0; i < kUsers; ++i) {
    char name[16];
    // Gives a0000, z0001, a0002 and so on up to z1999: five characters and the terminator, well
    // within the buffer. The digit after the a sorts before the l of alice, so half the users come
    // before her and half after.
    std::snprintf(name, sizeof name, "%c%04d", i % 2 == 0 ? 'a' : 'z', i);
    // The type is written in full because the fixture has a member function of the same name,
    // which hides it inside a test body.
    vp::kit::Recording recording = alice;
    recording.model_path = kit_->working_folder() + "/train/" + name + ".text";
    ASSERT_TRUE(CopyFileReplacing(alice.model_path, recording.model_path, kOwnerOnlyFileMode));
    // The copied record still names alice's feature and audio files; clearing both paths keeps
    // these users from pointing at files that belong to her.
    recording.feature_path.clear();
    recording.copy_path.clear();
    // By default the hash is made from the user's name and the checksum from the index, so that
    // each user has a content hash of their own that matches no recording.
    recording.content_hash = HashOfBytes(name);
    recording.checksum = static_cast<std::uint16_t>(i);
    // Users 0 to 19 get the checksum of one probe each, and 20 to 22 the content hash of one
    // recording in enrolled_elsewhere. So z0005 carries the checksum of probes[5], the five-second
    // vm-options excerpt, and z0021 the hash of tt-monkeys, at index 21 - 20 = 1.
    if (i < static_cast<int>(probes.size())) {
      recording.checksum = static_cast<std::uint16_t>(*FileCrc16(probes[static_cast<std::size_t>(i)]));
    } else if (i < static_cast<int>(probes.size() + enrolled_elsewhere.size())) {
      recording.content_hash = *HashOfFile(enrolled_elsewhere[static_cast<std::size_t>(i) - probes.size()]);
    }
    enrolments.push_back(Enrolment{name, std::vector<vp::kit::Recording>{recording}});
  }
  ASSERT_TRUE((*store)->EnrolAll(enrolments).ok());
  // The extra one is alice, enrolled through the kit; the count confirms that both connections
  // work on the same store.
  ASSERT_EQ(*(*store)->UserCount(), kUsers + 1);

  struct Probe {
    std::string file;
    bool replay;
  };
  std::vector<Probe> cases;
  for (const std::string& probe : probes) cases.push_back({probe, false});
  for (const std::string& replay : enrolled_elsewhere) cases.push_back({replay, true});
  // Alice's own recording under another file name, which brings the cases to 20 genuine probes and
  // 4 replays.
  cases.push_back({CopyOf("demo-abouttotry", "alice-again.wav"), true});
  for (const Probe& probe : cases) {
    SCOPED_TRACE(probe.file);
    const Result<VerifyResult> verdict = kit_->Verify("alice", probe.file);
    ASSERT_TRUE(verdict.ok()) << verdict.error().reason;
    if (probe.replay) {
      EXPECT_EQ(verdict->reason, "this recording is an enrolled training recording");
      EXPECT_FALSE(verdict->kit_score);
    } else {
      EXPECT_NE(verdict->reason, "this recording is an enrolled training recording");
      // A genuine probe has to get as far as being scored. Whether it is accepted is left open,
      // since this test is about the replay check alone.
      EXPECT_TRUE(verdict->kit_score) << verdict->reason;
    }
  }
}

}  // namespace
}  // namespace vp::kit::testing
