// Enrolment, verification, listing and removal on real speech, through
// separate vox processes as users run them.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "vox_fixture.h"

namespace vox::testing {
namespace {

namespace fs = std::filesystem;

// The model paths in the order vox lists them. A user who is not listed gives an empty list, so a
// caller checks the size or uses at() before relying on an element.
std::vector<std::string> ModelFiles(const std::vector<nlohmann::json>& users, const std::string& user) {
  for (const nlohmann::json& line : users) {
    if (line.at("user") == user) return line.at("models").get<std::vector<std::string>>();
  }
  return {};
}

TEST_F(VoxTest, EnrolsVerifiesListsAndRemovesAUser) {
  // A fatal failure inside a helper ends only the helper; this macro ends the test as well.
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  const VoxResult enrolled =
      Vox({"enrol", "alice", Speech("demo-abouttotry"), Speech("demo-moreinfo"), Speech("vm-options")});
  ASSERT_EQ(enrolled.status, 0) << enrolled.out << enrolled.err;
  // Each further recording with its similarity to the first one.
  EXPECT_THAT(enrolled.out,
              ::testing::MatchesRegex(Speech("demo-abouttotry") + ": enrolled as alice\n" + Speech("demo-moreinfo") +
                                      ": enrolled as alice \\(V [0-9.]+ against the first recording, limit 80\\)\n" +
                                      Speech("vm-options") +
                                      ": enrolled as alice \\(V [0-9.]+ against the first recording, limit 80\\)\n"));
  const std::vector<std::string> models = ModelFiles(Users(), "alice");
  // Fatal, because models[0] to models[2] are indexed further down.
  ASSERT_EQ(models.size(), 3u);
  for (const std::string& model : models) EXPECT_TRUE(IsValidModelFile(model));
  // The copies handed to the engine are gone; the engine keeps its own in train/.
  EXPECT_TRUE(fs::is_empty(Work("incoming")));

  // vm-options was the third recording enrolled above, so the check must cover more than the
  // user's first one.
  const VoxResult again = Vox({"enrol", "alice", Speech("vm-options")});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, Speech("vm-options") + ": refused: already enrolled\n");

  // Verification writes nothing beside the user's recording.
  fs::copy_file(Speech("conf-usermenu"), Recording("probe.wav"));
  // The probe is a copy in a folder of its own, so any file written beside it would show in the
  // listing below.
  const VoxResult verified = Vox({"--json", "verify", "alice", Recording("probe.wav")});
  ASSERT_EQ(verified.status, 0) << verified.out << verified.err;
  // Progress events are JSON lines too and come before the result, which is why the last line is
  // taken.
  const nlohmann::json result = verified.JsonLines().back();
  // The score is held against the threshold printed with it, so the test fixes neither number.
  EXPECT_GE(result.at("score").get<double>(), result.at("threshold").get<double>());
  EXPECT_EQ(result.at("accepted"), true);
  EXPECT_EQ(vp::testing::ListTree(home_.Path("recordings")), std::vector<std::string>{"probe.wav"});

  // demo-moreinfo was enrolled second, and is refused as a replay before its score could count.
  const VoxResult training = Vox({"verify", "alice", Speech("demo-moreinfo")});
  EXPECT_EQ(training.status, 1);
  EXPECT_THAT(training.out, ::testing::HasSubstr("refused: this recording is an enrolled training recording"));

  // One recording by its model file's name, then the whole user.
  const VoxResult one = Vox({"remove", "alice", fs::path(models[1]).filename().string()});
  EXPECT_EQ(one.status, 0) << one.err;
  // Removing the middle model must leave the other two in place and in their order.
  EXPECT_EQ(ModelFiles(Users(), "alice"), (std::vector<std::string>{models[0], models[2]}));
  // The same name a second time finds nothing to remove, which is status 1 and not an error.
  const VoxResult missing = Vox({"remove", "alice", fs::path(models[1]).filename().string()});
  EXPECT_EQ(missing.status, 1);
  // Without a model name the command takes both models that are left, and the user with them.
  const VoxResult user = Vox({"remove", "alice"});
  EXPECT_EQ(user.status, 0) << user.err;
  EXPECT_TRUE(Users().empty());
  // The speech accepted above is now refused, since alice no longer exists.
  EXPECT_EQ(Vox({"verify", "alice", Speech("conf-usermenu")}).status, 1);
}

TEST_F(VoxTest, JsonOutputIsOneObjectPerLine) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  // The missing file stands between two good ones, to show that the run goes on after an error and
  // that the later success does not hide it in the exit status. Here --json follows the
  // subcommand, where the other test puts it in front.
  const VoxResult result =
      Vox({"enrol", "alice", Speech("demo-abouttotry"), Recording("missing.wav"), Speech("vm-options"), "--json"});
  // A recording that cannot be read is an error, not a refusal.
  EXPECT_EQ(result.status, 2);
  std::vector<nlohmann::json> lines;
  ASSERT_NO_THROW(lines = result.JsonLines()) << result.out;
  // Each line is cut down to a short string, so that one comparison covers content and order
  // together: event "training" with percent 30 becomes "training 30".
  std::vector<std::string> seen;
  for (const nlohmann::json& line : lines) {
    // Tested before the last branch, whose at("file") would throw on a line without that key.
    if (line.contains("error")) {
      seen.push_back(line.at("command").get<std::string>() + " error " + line.at("error").get<std::string>());
    } else if (line.contains("event")) {
      seen.push_back(line.at("event").get<std::string>() + " " + std::to_string(line.at("percent").get<int>()));
    } else {
      seen.push_back(line.at("command").get<std::string>() + " " + fs::path(line.at("file").get<std::string>()).filename().string() +
                     (line.at("enrolled").get<bool>() ? " enrolled" : " " + line.at("reason").get<std::string>()));
    }
  }
  const std::string missing = Recording("missing.wav") + ": not enrolled: cannot read: No such file or directory";
  // No training events stand before the error: the unreadable file never gets as far as the
  // engine's training.
  EXPECT_EQ(seen, (std::vector<std::string>{"training 0", "training 30", "training 70", "training 100",
                                            "enrol demo-abouttotry.wav enrolled", "enrol error " + missing,
                                            "training 0", "training 30", "training 70", "training 100",
                                            "enrol vm-options.wav enrolled"}));
  // The whole of standard error is compared, so progress or a second message there would fail the
  // test.
  EXPECT_EQ(result.err, "vox enrol: " + missing + "\n");
}

TEST_F(VoxTest, TwoUsersRecordingsWithTheSameFileNameKeepTheirOwnModels) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  fs::create_directories(Recording("a"));
  fs::create_directories(Recording("b"));
  // Different speech under one file name: only the folders tell the two recordings apart.
  fs::copy_file(Speech("demo-abouttotry"), Recording("a/take1.wav"));
  fs::copy_file(Speech("vm-options"), Recording("b/take1.wav"));
  ASSERT_EQ(Vox({"enrol", "alice", Recording("a/take1.wav")}).status, 0);
  const std::string alice_model = ModelFiles(Users(), "alice").at(0);
  // Read before bob enrols. An unchanged path alone would not show that his model had overwritten
  // the contents of hers.
  const std::string before = vp::testing::ReadText(alice_model);
  ASSERT_EQ(Vox({"enrol", "bob", Recording("b/take1.wav")}).status, 0);
  const std::vector<nlohmann::json> users = Users();
  ASSERT_EQ(users.size(), 2u);
  const std::string bob_model = ModelFiles(users, "bob").at(0);
  EXPECT_NE(alice_model, bob_model);
  EXPECT_EQ(ModelFiles(users, "alice"), std::vector<std::string>{alice_model});
  EXPECT_EQ(vp::testing::ReadText(alice_model), before);
  EXPECT_TRUE(IsValidModelFile(bob_model));
  // Each take1.wav is an enrolled training recording: a replay of either is
  // refused, whichever user is claimed; another recording scores.
  EXPECT_THAT(Vox({"verify", "alice", Recording("a/take1.wav")}).out,
              ::testing::HasSubstr("an enrolled training recording"));
  // This is bob's recording with alice claimed, so the replay check has to look beyond the claimed
  // user's own models.
  EXPECT_THAT(Vox({"verify", "alice", Recording("b/take1.wav")}).out,
              ::testing::HasSubstr("an enrolled training recording"));
  // demo-moreinfo is enrolled for nobody in this test. Only the presence of a score is checked,
  // not whether alice is accepted.
  EXPECT_THAT(Vox({"verify", "alice", Speech("demo-moreinfo")}).out, ::testing::HasSubstr(": score "));
}

TEST_F(VoxTest, EightEnrolmentsAtOnceLoseNoUser) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  // All eight processes are started before the first Wait, so that they can overlap; waiting
  // inside the starting loop would run them one after another.
  std::vector<std::unique_ptr<VoxProcess>> running;
  for (int i = 0; i < 8; ++i) {
    running.push_back(Start({"--quiet", "enrol", "user" + std::to_string(i), Speech(LongPrompts().at(i))}));
  }
  for (auto& process : running) {
    const VoxResult result = process->Wait();
    // Not fatal, so the loop still waits for the remaining processes when one has failed.
    EXPECT_EQ(result.status, 0) << result.err;
  }
  const std::vector<nlohmann::json> users = Users();
  ASSERT_EQ(users.size(), 8u);
  std::set<std::string> names;
  for (const nlohmann::json& user : users) {
    names.insert(user.at("user").get<std::string>());
    const std::vector<std::string> models = user.at("models").get<std::vector<std::string>>();
    // A model filed under the wrong user would leave one user with none and another with two.
    ASSERT_EQ(models.size(), 1u);
    EXPECT_TRUE(IsValidModelFile(models[0]));
  }
  // Eight lines could still repeat a name: with user3 listed twice and user4 lost, the set would
  // hold seven.
  EXPECT_EQ(names.size(), 8u);
}

}  // namespace
}  // namespace vox::testing
