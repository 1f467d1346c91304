// What vox verify and vox enrol show besides their decisions: the parts of
// the kit's score, the recordings' lengths, the second scorer, and how close
// each further enrolment recording came to the first one.

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "vox_fixture.h"

namespace vox::testing {
namespace {

// The length comes from the header alone: frames over sample rate, with the cast keeping the
// fraction (20000 frames at 8000 Hz give 2.5). A file that cannot be opened gives -1, which no
// real length comes within 0.03 of, so the comparison that uses it fails.
double SecondsOf(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return -1;
  sf_close(file);
  return static_cast<double>(info.frames) / info.samplerate;
}

// EnrolAlice must come before the first Verify, which names alice and expects nothing on standard
// error.
class VoxExplainTest : public VoxTest {
 protected:
  // A fatal failure in here only leaves this function, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well. Order matters: demo-abouttotry goes first and becomes
  // the reference that enrol_seconds is checked against. Status 0 means that neither recording was
  // refused.
  void EnrolAlice() {
    ASSERT_NO_FATAL_FAILURE(SetUpKit());
    const VoxResult enrolled = Vox({"--quiet", "enrol", "alice", Speech("demo-abouttotry"), Speech("demo-moreinfo")});
    ASSERT_EQ(enrolled.status, 0) << enrolled.err;
  }

  // The result object of vox --json verify alice FILE ARGS...
  nlohmann::json Verify(const std::string& file, const std::vector<std::string>& more, int* status) {
    std::vector<std::string> args{"--json", "verify", "alice", file};
    args.insert(args.end(), more.begin(), more.end());
    const VoxResult result = Vox(args);
    *status = result.status;
    // A refusal is a decision and leaves standard error empty too. The check is not fatal because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(result.err, "");
    // The verdict is the last line of the output, so at least one line is needed.
    return result.JsonLines().back();
  }
};

// The sphericity field holds a score in [0, 100], or null with the scorer's
// reason; never both, never neither.
::testing::AssertionResult HasSphericityOrItsRefusal(const nlohmann::json& result) {
  // A missing field makes at() throw, so it fails the test and is not taken for the null of a
  // refusal.
  const nlohmann::json& score = result.at("sphericity");
  if (score.is_number()) {
    if (result.contains("sphericity_refused")) return ::testing::AssertionFailure() << "a score and a refusal";
    if (score.get<double>() < 0 || score.get<double>() > 100) return ::testing::AssertionFailure() << score;
    return ::testing::AssertionSuccess();
  }
  if (!score.is_null()) return ::testing::AssertionFailure() << "sphericity is " << score;
  // An empty reason counts as no reason. The contains test goes first because at() would throw on
  // a missing key.
  if (!result.contains("sphericity_refused") || result.at("sphericity_refused").get<std::string>().empty()) {
    return ::testing::AssertionFailure() << "null without a reason";
  }
  return ::testing::AssertionSuccess();
}

TEST_F(VoxExplainTest, VerifyShowsThePartsThatMakeTheScore) {
  ASSERT_NO_FATAL_FAILURE(EnrolAlice());
  ASSERT_NO_FATAL_FAILURE(WriteSpeechExcerpt("conf-usermenu", 2.5, Recording("short.wav")));
  WriteGsmAsWav(FrenchSpeechGsm("vm-options"), Recording("armelle.wav"));
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"HeldOutEnglish", Speech("conf-usermenu")},
      {"SameSpeakerInSpanish", SpanishSpeech("vm-options")},
      {"ShortExcerpt", Recording("short.wav")},
      {"AnotherSpeaker", Recording("armelle.wav")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    const nlohmann::json result = Verify(c.file, {"--scorer", "kit"}, &status);
    // V weighs five times as much as T: V 90 and T 60 give (450 + 60) / 6 = 85, which is accepted
    // at 80.
    const double score = result.at("score").get<double>();
    const double v = result.at("V").get<double>();
    const double t = result.at("T").get<double>();
    // vox recomputes V and T from the files the engine used: they give the
    // engine's score back.
    EXPECT_NEAR((5 * v + t) / 6, score, 1e-9);
    EXPECT_GT(v, 0);
    EXPECT_LE(v, 100);
    EXPECT_GE(t, 0);
    EXPECT_LE(t, 100);
    // Frames of 25 ms every 10 ms: the analysed length is the recording's,
    // less the last part frame.
    EXPECT_NEAR(result.at("test_seconds").get<double>(), SecondsOf(c.file), 0.03);
    // Two recordings are enrolled, but this length is that of the first one alone, not their sum.
    EXPECT_NEAR(result.at("enrol_seconds").get<double>(), SecondsOf(Speech("demo-abouttotry")), 0.03);
    EXPECT_EQ(result.at("enrol_recordings"), 2);
    EXPECT_TRUE(HasSphericityOrItsRefusal(result));
    EXPECT_EQ(result.at("scorer"), "kit");
    EXPECT_EQ(result.at("threshold"), 80.0);
    // The expected decision is worked out from the reported score, so the test does not fix which
    // of these voices pass. A score of exactly 80 is accepted.
    EXPECT_EQ(result.at("accepted"), score >= 80.0);
    EXPECT_EQ(status, score >= 80.0 ? 0 : 1);
  }

  // The same in words.
  const VoxResult text = Vox({"verify", "alice", Speech("conf-usermenu"), "--scorer", "kit"});
  // The pattern must match the whole output, so these lines have to come in this order. The
  // sphericity line has two forms, a number or "none" with the reason, because that scorer may
  // refuse.
  EXPECT_THAT(text.out, ::testing::MatchesRegex(
                            ".*: alice: score [0-9.]+ by the kit scorer \\(threshold 80.00\\): (accepted|refused)\n"
                            "  kit score [0-9.]+ = \\(5 x V [0-9.]+ \\+ T [0-9.]+\\) / 6\n"
                            "    V: likeness of the variances .*\n"
                            "    T: likeness of how often the coefficients change level .*\n"
                            "  recordings: first enrolled [0-9.]+ s, test [0-9.]+ s\n"
                            "  sphericity score( [0-9.]+|: none \\(.+\\))\n"
                            "  calibrated score [0-9.]+\n"
                            "  the engine's score .*\n"));
}

TEST_F(VoxExplainTest, TheChosenScorerDecides) {
  ASSERT_NO_FATAL_FAILURE(EnrolAlice());
  const std::string probe = Speech("conf-usermenu");
  int status = -1;
  // The "score" field is the kit's score even though no scorer is chosen here and the calibrated
  // one decides.
  const double kit = Verify(probe, {}, &status).at("score").get<double>();
  // Rounding down keeps the two-digit threshold from passing the score: 83.4567 gives 83.45, which
  // accepts, and 83.46, which refuses. Rounding to nearest would give 83.46 for the first and turn
  // the expected acceptance into a refusal.
  const double at_or_below = std::floor(kit * 100) / 100;
  char below[32];
  char above[32];
  std::snprintf(below, sizeof below, "%.2f", at_or_below);
  std::snprintf(above, sizeof above, "%.2f", at_or_below + 0.01);
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool accepted;
  } kit_cases[] = {
      {"KitAtItsScore", {"--scorer", "kit", "--threshold", below}, true},
      {"KitAboveItsScore", {"--scorer", "kit", "--threshold", above}, false},
  };
  for (const auto& c : kit_cases) {
    SCOPED_TRACE(c.name);
    const nlohmann::json result = Verify(probe, c.args, &status);
    EXPECT_EQ(result.at("scorer"), "kit");
    EXPECT_EQ(result.at("accepted"), c.accepted);
    EXPECT_EQ(status, c.accepted ? 0 : 1);
    // A score below the threshold is refused without a "reason"; the field is expected further
    // down, when the scorer itself refuses.
    EXPECT_FALSE(result.contains("reason"));
  }

  // By default the calibrated score decides, at 60 unless told otherwise.
  for (const char* threshold : {"", "0", "100"}) {
    SCOPED_TRACE(threshold);
    std::vector<std::string> args;
    // The option is passed only when the entry has text; otherwise the limit expected below is the
    // default 60.
    if (*threshold != '\0') args = {"--threshold", threshold};
    const nlohmann::json result = Verify(probe, args, &status);
    EXPECT_EQ(result.at("scorer"), "calibrated");
    // Unlike sphericity, the calibrated score may not be null here. The check is fatal because
    // reading null as a double would throw.
    ASSERT_TRUE(result.at("calibrated").is_number()) << result;
    const double limit = *threshold != '\0' ? std::stod(threshold) : 60.0;
    EXPECT_EQ(result.at("threshold").get<double>(), limit);
    const bool accepted = result.at("calibrated").get<double>() >= limit;
    EXPECT_EQ(result.at("accepted"), accepted);
    EXPECT_EQ(status, accepted ? 0 : 1);
  }

  // With the sphericity scorer its score decides; when it refuses, so does
  // vox, with its reason, whatever the kit's score.
  for (const char* threshold : {"0", "100"}) {
    SCOPED_TRACE(threshold);
    const nlohmann::json result = Verify(probe, {"--scorer", "sphericity", "--threshold", threshold}, &status);
    EXPECT_EQ(result.at("scorer"), "sphericity");
    // Choosing another scorer changes who decides, not this field: it must equal the first run's
    // kit score exactly.
    EXPECT_EQ(result.at("score").get<double>(), kit);
    ASSERT_TRUE(HasSphericityOrItsRefusal(result));
    // Either outcome is valid for this recording, so both are checked. A refusal holds even at
    // threshold 0, which any score in range would meet.
    if (result.at("sphericity").is_null()) {
      EXPECT_EQ(result.at("accepted"), false);
      EXPECT_EQ(status, 1);
      EXPECT_EQ(result.at("reason"), "the sphericity scorer refused: " + result.at("sphericity_refused").get<std::string>());
      const VoxResult text = Vox({"verify", "alice", probe, "--scorer", "sphericity"});
      EXPECT_EQ(text.status, 1);
      EXPECT_THAT(text.out, ::testing::HasSubstr(": alice: refused: the sphericity scorer refused: " +
                                                 result.at("sphericity_refused").get<std::string>() + "\n"));
    } else {
      const bool accepted = result.at("sphericity").get<double>() >= std::stod(threshold);
      EXPECT_EQ(result.at("accepted"), accepted);
      EXPECT_EQ(status, accepted ? 0 : 1);
    }
  }
}

TEST_F(VoxExplainTest, EnrolShowsEachFurtherRecordingsSimilarityAndTheLimit) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  // tt-monkeys (monkey noises) is unlike the first recording.
  const std::vector<std::string> files{Speech("demo-abouttotry"), Speech("demo-moreinfo"), Speech("tt-monkeys"),
                                       SpanishSpeech("vm-options")};
  std::vector<std::string> args{"--json", "enrol", "alice"};
  args.insert(args.end(), files.begin(), files.end());
  const VoxResult result = Vox(args);
  std::vector<nlohmann::json> results;
  for (const nlohmann::json& line : result.JsonLines()) {
    // Output lines without a "command" field are not results and are skipped. One result per file
    // must remain, in the order given, since results[i] is paired with files[i] below.
    if (line.contains("command")) results.push_back(line);
  }
  ASSERT_EQ(results.size(), files.size()) << result.out;
  // The first recording is the reference: nothing to compare it with.
  EXPECT_EQ(results[0].at("enrolled"), true);
  EXPECT_FALSE(results[0].contains("V"));
  EXPECT_FALSE(results[0].contains("limit"));
  bool refused_any = false;
  for (std::size_t i = 1; i < results.size(); ++i) {
    SCOPED_TRACE(files[i]);
    ASSERT_TRUE(results[i].contains("V")) << results[i];
    const double v = results[i].at("V").get<double>();
    // The limit is strict, unlike verify's threshold: a V of exactly 80 is not enrolled, while a
    // score of exactly 80 is accepted.
    EXPECT_EQ(results[i].at("limit"), 80.0);
    // Enrolled exactly when V is above the limit.
    EXPECT_EQ(results[i].at("enrolled"), v > 80.0);
    refused_any = refused_any || v <= 80.0;
  }
  // Without a refused recording the loop would have checked only the accepting side of the limit.
  EXPECT_TRUE(refused_any) << "tt-monkeys was expected below the limit";
  // One refused recording is enough for exit 1, even when the others of the same call were
  // enrolled.
  EXPECT_EQ(result.status, refused_any ? 1 : 0);

  // The words say the same (alice goes first: a replay of her recordings is refused for anyone).
  ASSERT_EQ(Vox({"remove", "alice"}).status, 0);
  const VoxResult text = Vox({"enrol", "bob", Speech("demo-abouttotry"), Speech("vm-options"), Speech("tt-monkeys")});
  EXPECT_THAT(text.out, ::testing::MatchesRegex(".*demo-abouttotry.wav: enrolled as bob\n"
                                                ".*vm-options.wav: enrolled as bob \\(V [0-9.]+ against the first "
                                                "recording, limit 80\\)\n"
                                                ".*tt-monkeys.wav: refused: not similar enough to the user's first "
                                                "recording \\(V [0-9.]+, enrolled only above 80\\)\n"));
}

}  // namespace
}  // namespace vox::testing
