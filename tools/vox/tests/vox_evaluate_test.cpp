// vox evaluate on a small list of real recordings: the report's shape, the
// DET plot, and that the user's own kit is left alone; vox calibrate on the
// same list, and evaluate with the calibration it writes.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vox_fixture.h"

namespace vox::testing {
namespace {

namespace fs = std::filesystem;

// TMPDIR names folder while the object lives (vox makes its private folders
// there).
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    fs::create_directories(folder);
    vp::testing::ScopedTestHome::Set("TMPDIR", folder.c_str());
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;
  ~ScopedTmpdir() { vp::testing::ScopedTestHome::Set("TMPDIR", saved_ ? saved_->c_str() : nullptr); }

 private:
  std::optional<std::string> saved_;
};

int CountOf(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

class VoxEvaluateTest : public VoxTest {
 protected:
  // Two speakers, six trials; line 6 tests an enrolment recording.
  void WriteTrialList() {
    fs::create_directories(Recording("audio"));
  ASSERT_NO_FATAL_FAILURE(WriteGsmAsWav(FrenchSpeechGsm("conf-usermenu"), Recording("audio/armelle1.wav")));
  ASSERT_NO_FATAL_FAILURE(WriteGsmAsWav(FrenchSpeechGsm("vm-options"), Recording("audio/armelle2.wav")));
  const std::string allison = Speech("demo-abouttotry") + "," + Speech("demo-moreinfo");
  vp::testing::WriteText(Recording("trials.tsv"),
                         "# enrolment\ttest\tlabel\n" +
                         allison + "\t" + Speech("conf-usermenu") + "\ttarget\n" +
                         allison + "\t" + SpanishSpeech("vm-options") + "\ttarget\n" +
                         allison + "\taudio/armelle1.wav\tnontarget\n"
                         "\n" +
                         // A test recording that is one of the enrolment recordings: refused.
                         allison + "\t" + Speech("demo-moreinfo") + "\ttarget\n"
                         "audio/armelle1.wav\taudio/armelle2.wav\ttarget\n"
                         "audio/armelle1.wav\t" + Speech("conf-usermenu") + "\tnontarget\n");
  }
};

TEST_F(VoxEvaluateTest, EvaluateScoresAListWithEveryScorerInPrivateKits) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  ASSERT_EQ(Vox({"--quiet", "enrol", "alice", Speech("vm-options")}).status, 0);
  const std::vector<std::string> kit_before = vp::testing::ListTree(Work());
  const std::vector<nlohmann::json> users_before = Users();
  ASSERT_NO_FATAL_FAILURE(WriteTrialList());

  const ScopedTmpdir tmpdir(home_.Path("tmp"));
  const VoxResult result = Vox({"--json", "evaluate", Recording("trials.tsv"), "--det", Recording("det.svg")});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<nlohmann::json> lines = result.JsonLines();
  ASSERT_EQ(lines.size(), 1u) << "one object, no progress events";
  const nlohmann::json& report = lines[0];
  EXPECT_EQ(report.at("command"), "evaluate");
  EXPECT_EQ(report.at("trials"), 6);
  EXPECT_EQ(report.at("targets"), 4);
  EXPECT_EQ(report.at("nontargets"), 2);
  EXPECT_EQ(report.at("enrolments"), 2);  // each enrolment made once for all its trials
  EXPECT_EQ(report.at("threshold"), 80.0);

  // Every trial in list order, with the kit's score taken apart.
  const std::vector<int> list_lines{2, 3, 4, 6, 7, 8};
  const nlohmann::json& results = report.at("results");
  ASSERT_EQ(results.size(), list_lines.size());
  int missed = 0;
  int false_alarms = 0;
  for (std::size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& trial = results[i];
    EXPECT_EQ(trial.at("line"), list_lines[i]);
    const bool target = trial.at("label") == "target";
    if (i == 3) {
      EXPECT_TRUE(trial.at("kit").is_null());
      EXPECT_EQ(trial.at("kit_refused"), "the test recording is one of the enrolment recordings");
      EXPECT_EQ(trial.at("sphericity_refused"), "the test recording is one of the enrolment recordings");
    } else {
      const double kit = trial.at("kit").get<double>();
      EXPECT_NEAR((5 * trial.at("V").get<double>() + trial.at("T").get<double>()) / 6, kit, 1e-9);
      EXPECT_GT(trial.at("test_seconds").get<double>(), 1.0);
      EXPECT_EQ(trial.at("sphericity").is_null(), trial.contains("sphericity_refused"));
      // Two speakers: too few for a cohort of their own, the shipped one is added.
      EXPECT_TRUE(trial.at("calibrated").is_number()) << trial;
      EXPECT_TRUE(trial.at("normalised_divergence").is_number()) << trial;
    }
    const bool accepted = trial.at("kit").is_number() && trial.at("kit").get<double>() >= 80.0;
    missed += target && !accepted ? 1 : 0;
    false_alarms += !target && accepted ? 1 : 0;
  }

  // The kit's rates at the threshold count the refused target as a miss.
  const nlohmann::json& kit = report.at("scorers").at("kit");
  EXPECT_NEAR(kit.at("miss_percent").get<double>(), 100.0 * missed / 4, 1e-9);
  EXPECT_NEAR(kit.at("false_alarm_percent").get<double>(), 100.0 * false_alarms / 2, 1e-9);
  EXPECT_GE(kit.at("eer_percent").get<double>(), 0);
  EXPECT_LE(kit.at("eer_percent").get<double>(), 100);
  EXPECT_TRUE(kit.at("eer_threshold").is_number());
  EXPECT_EQ(kit.at("refused_trials"), 1);
  EXPECT_EQ(kit.at("refusals"), (nlohmann::json{{"the test recording is one of the enrolment recordings", 1}}));
  // The second scorer: rates, or why there are none; its refusals counted.
  const nlohmann::json& sphericity = report.at("scorers").at("sphericity");
  EXPECT_NE(sphericity.contains("eer_percent"), sphericity.contains("error"));
  EXPECT_GE(sphericity.at("refused_trials").get<int>(), 1);

  const nlohmann::json& calibrated = report.at("scorers").at("calibrated");
  EXPECT_EQ(calibrated.at("threshold"), 60.0);
  EXPECT_EQ(calibrated.at("refusals"), (nlohmann::json{{"the test recording is one of the enrolment recordings", 1}}));
  EXPECT_EQ(report.at("calibrated_threshold"), 60.0);

  // One curve per scorer with rates, in a well-formed document.
  const std::string svg = vp::testing::ReadText(Recording("det.svg"));
  int curves = 0;
  for (const auto& [name, rates] : report.at("scorers").items()) curves += rates.contains("eer_percent") ? 1 : 0;
  EXPECT_EQ(report.at("det"), Recording("det.svg"));
  EXPECT_EQ(std::system(("xmllint --noout '" + Recording("det.svg") + "'").c_str()), 0)
      << "xmllint (package libxml2-utils) finds det.svg malformed";
  EXPECT_EQ(CountOf(svg, "<polyline"), curves);
  EXPECT_THAT(svg, ::testing::HasSubstr(">kit (EER "));

  // The same report in words.
  const VoxResult text = Vox({"evaluate", Recording("trials.tsv")});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_THAT(text.out, ::testing::HasSubstr("trials: 6 (4 target, 2 nontarget), 2 enrolments\n"));
  EXPECT_THAT(text.out, ::testing::ContainsRegex("\nkit: EER [0-9.]+ % at threshold [0-9.]+; at threshold 80.00: "
                                                 "miss [0-9.]+ %, false alarm [0-9.]+ %\n"
                                                 "  refused trials \\(counted as rejected\\): 1\n"
                                                 "    1 x the test recording is one of the enrolment recordings\n"));
  EXPECT_THAT(text.out, ::testing::HasSubstr("\nsphericity: "));
  EXPECT_THAT(text.out, ::testing::ContainsRegex("\ncalibrated: EER [0-9.]+ % at threshold [0-9.]+; at threshold "
                                                 "60.00: miss [0-9.]+ %, false alarm [0-9.]+ %\n"));

  // The user's own kit is as it was, and no private kit is left behind.
  EXPECT_EQ(vp::testing::ListTree(Work()), kit_before);
  EXPECT_EQ(Users(), users_before);
  EXPECT_TRUE(fs::is_empty(home_.Path("tmp")));

  // A private kit scores as the user's kit does for the same enrolment.
  ASSERT_EQ(Vox({"--quiet", "enrol", "carol", Speech("demo-abouttotry"), Speech("demo-moreinfo")}).status, 0);
  const VoxResult verified = Vox({"--json", "verify", "carol", Speech("conf-usermenu")});
  EXPECT_EQ(verified.JsonLines().back().at("score"), results[0].at("kit"));
}

// vox calibrate writes an owner-only calibration whose offset and slope
// evaluate --calibration then scores with; a file that is not a calibration
// is an error.
TEST_F(VoxEvaluateTest, CalibrateWritesACalibrationThatEvaluateUses) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  ASSERT_NO_FATAL_FAILURE(WriteTrialList());
  const ScopedTmpdir tmpdir(home_.Path("tmp"));
  const std::string file = Recording("mine.calibration");
  const VoxResult fitted = Vox({"--json", "calibrate", Recording("trials.tsv"), "-o", file});
  ASSERT_EQ(fitted.status, 0) << fitted.out << fitted.err;
  const nlohmann::json fit = fitted.JsonLines().back();
  EXPECT_EQ(fit.at("command"), "calibrate");
  EXPECT_EQ(fit.at("trials"), 5);   // the refused trial is left out
  EXPECT_EQ(fit.at("cohort"), 2);   // one entry per speaker of the list
  EXPECT_LT(fit.at("slope").get<double>(), 0);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const VoxResult result = Vox({"--json", "evaluate", Recording("trials.tsv"), "--calibration", file});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const nlohmann::json report = result.JsonLines().back();
  EXPECT_EQ(report.at("calibration"), file);
  const double offset = fit.at("offset").get<double>();
  const double slope = fit.at("slope").get<double>();
  for (const nlohmann::json& trial : report.at("results")) {
    if (!trial.at("calibrated").is_number()) continue;
    const double n = trial.at("normalised_divergence").get<double>();
    EXPECT_NEAR(trial.at("calibrated").get<double>(), 100 / (1 + std::exp(-(offset + slope * n))), 1e-9);
  }
  // With the installed calibration's cohort filling in, as calibrate had it,
  // evaluate's own fit on the list is the one calibrate wrote.
  const VoxResult installed = Vox({"--json", "evaluate", Recording("trials.tsv")});
  ASSERT_EQ(installed.status, 0) << installed.err;
  const nlohmann::json refit = installed.JsonLines().back().at("calibration_fitted_on_list");
  EXPECT_NEAR(refit.at("offset").get<double>(), offset, 1e-9);
  EXPECT_NEAR(refit.at("slope").get<double>(), slope, 1e-9);

  vp::testing::WriteText(Recording("bad.calibration"), "offset 1\n");
  const VoxResult bad = Vox({"evaluate", Recording("trials.tsv"), "--calibration", Recording("bad.calibration")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, ::testing::HasSubstr("the calibration cannot be read: " + Recording("bad.calibration") +
                                            ": line 1: not a calibration file"));
}

}  // namespace
}  // namespace vox::testing
