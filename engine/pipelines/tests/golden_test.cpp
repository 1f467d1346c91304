// The numbers of the front-end, the model and the score pinned on real
// speech: the feature file and the model file of an enrolled recording, and
// the score of a second recording against it, byte for byte as stored in
// testdata/golden (see its README.md for how the recordings were made). Any
// change to a number of the analysis (a coefficient, a window, a filter
// position, a rounding) changes these bytes.
//
// After a deliberate change, VP_GOLDEN_UPDATE=1 makes the test write the new
// results into testdata/golden instead of comparing them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vp/pipelines/pipelines.h"
#include "vp/testing/scoped_test_home.h"

namespace vp {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::ScopedTestHome;
using testing::WriteText;

const fs::path kGolden = fs::path(VP_TEST_DATA_DIR) / "golden";

// The score as text that reads back to the same double.
std::string ScoreText(double score) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g\n", score);
  return text;
}

TEST(GoldenTest, FeaturesModelAndScoreOfRealSpeechAreUnchanged) {
  ScopedTestHome home;
  const fs::path work = home.root() / "work";
  const fs::path in = home.root() / "in";
  fs::create_directories(work / "train");
  fs::create_directories(in);
  fs::copy_file(VP_DEFAULT_MODEL_LIST, work / "ml1.text");
  for (const char* name : {"enrolled.wav", "probe.wav"}) fs::copy_file(kGolden / name, in / name);

  UserRegistry users;
  const Progress ignore = [](long) {};
  ASSERT_EQ(Enrol(work.string() + "/", users, "golden", (in / "enrolled.wav").string(), ignore), 1);
  const double score = Verify(work.string() + "/", users, "golden", (in / "probe.wav").string(), ignore);
  ASSERT_GT(score, 0.0);

  const struct {
    const char* name;
    std::string actual;
  } results[] = {
      {"enrolled.mfc", ReadText((work / "train" / "enrolled.mfc").string())},
      {"enrolled.text", ReadText((work / "train" / "enrolled.text").string())},
      {"score.txt", ScoreText(score)},
  };
  const char* update = std::getenv("VP_GOLDEN_UPDATE");
  for (const auto& result : results) {
    SCOPED_TRACE(result.name);
    if (update != nullptr && std::string(update) == "1") {
      WriteText((kGolden / result.name).string(), result.actual);
      continue;
    }
    // Compared byte for byte; a difference is reported by where it starts.
    const std::string expected = ReadText((kGolden / result.name).string());
    if (result.actual == expected) continue;
    std::size_t line = 1;
    std::size_t at = 0;
    while (at < expected.size() && at < result.actual.size() && expected[at] == result.actual[at]) {
      if (expected[at] == '\n') ++line;
      ++at;
    }
    ADD_FAILURE() << "differs from the stored result at line " << line << " (byte " << at << ")";
  }
}

}  // namespace
}  // namespace vp
