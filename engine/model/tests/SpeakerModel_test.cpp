/*
 * Runs the whole training, from feature file and model list to the model, floor and transition
 * files, and compares the resulting text. The fixture keeps inputs and outputs in one temporary
 * folder; a test writes its inputs there, trains and reads the outputs back. The failure tests
 * first plant old outputs, so that they can show a refused run leaves them as they were. The last
 * test checks MakeTransitions directly, without files.
 */
#include "vp/model/SpeakerModel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "vp/model/model_reader.h"
#include "vp/testing/test_folder.h"

namespace vp {
namespace {

constexpr const char* kTwoFrames = "1.000  1.000  1.000  \n3.000  3.000  3.000  \n";  // mean 2, variance 6
constexpr const char* kTwoFrameBlock =
    "mean 2.000000e+00 2.000000e+00 2.000000e+00 \n"
    "covar 6.000000e+00 6.000000e+00 6.000000e+00 \n";
constexpr const char* kFixedTransitionBlock = "0. 2\n 0.0 0.0\n 0.0 0.0\n\n";

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

class SpeakerModelTest : public testing::TestFolder {
 protected:
  // The paths derive from the recording name "rec", which is why the tests write rec.mfc and read
  // rec.text. The default of three components matches the width of kTwoFrames.
  ModelConfig Config(int dimension = 3) const {
    ModelConfig config = PipelineModelConfig(Path("rec"), root_.string() + "/");
    config.dimension = dimension;
    return config;
  }
  // Each call uses a new model, so no counters carry over between the cases of a loop.
  int Train(const ModelConfig& config) {
    SpeakerModel model;
    EXPECT_EQ(model.Configure(config), 1);
    return model.Train();
  }
  std::string ModelText() const { return Read(Path("rec.text")); }
  std::string FloorText() const { return Read(Path("vfloor.text")); }
  std::string TransitionText() const { return Read(Path("transition.text")); }
};

TEST_F(SpeakerModelTest, ModelListFixesBlocksAndTransitions) {
  const std::string matrix3 =
      " 0.000000e+00 1.000000e+00 0.000000e+00\n"
      " 0.000000e+00 5.000000e-01 5.000000e-01\n"
      " 0.000000e+00 0.000000e+00 0.000000e+00\n\n";
  // Side 4 belongs to n = 2: two emitting states plus entry and exit.
  const std::string matrix4 =
      " 0.000000e+00 1.000000e+00 0.000000e+00 0.000000e+00\n"
      " 0.000000e+00 5.000000e-01 5.000000e-01 0.000000e+00\n"
      " 0.000000e+00 0.000000e+00 5.000000e-01 5.000000e-01\n"
      " 0.000000e+00 0.000000e+00 0.000000e+00 0.000000e+00\n\n";
  struct Case {
    const char* name;
    std::string list;
    int blocks;
    std::string transitions;
  };
  // The number of blocks is the last entry's n plus 1: n = 3 followed by n = 1 gives 2, and an
  // empty list gives 1. The first entry counts towards num_transitions whatever its n, later ones
  // only when n is above 0.
  const Case cases[] = {
      {"no entries", "", 1, std::string("num_transitions = 0\n") + kFixedTransitionBlock},
      {"first entry only: its count fixes the blocks", "2 speaker\n", 3,
       std::string("num_transitions = 1\n") + kFixedTransitionBlock},
      {"two entries n = 3, n = 1", "3 a\n1 b\n", 2,
       std::string("num_transitions = 2\n") + kFixedTransitionBlock + "1. 3\n" + matrix3},
      {"n = 0 after the first is skipped without a gap", "3 a\n0 b\n1 c\n0 d\n2 e\n", 3,
       std::string("num_transitions = 3\n") + kFixedTransitionBlock + "1. 3\n" + matrix3 + "2. 4\n" + matrix4},
      {"first entry n = 0 is counted", "0 a\n1 b\n", 2,
       std::string("num_transitions = 2\n") + kFixedTransitionBlock + "1. 3\n" + matrix3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("rec.mfc", kTwoFrames);
    Write("ml1.text", c.list);
    ASSERT_EQ(Train(Config()), 1);
    EXPECT_EQ(ModelText(), Repeat(kTwoFrameBlock, c.blocks));
    // The variance 6 is scaled to 0.012 and written three times without separators.
    EXPECT_EQ(FloorText(), "1.200000e-021.200000e-021.200000e-02\n");
    EXPECT_EQ(TransitionText(), c.transitions);
  }
}

TEST_F(SpeakerModelTest, ModelSurvivesWriteThenRead) {
  std::string features;
  for (int i = 0; i < 50; ++i) {
    // 7 and 11 share no factor, so each component takes 11 different values in any 11 frames in a
    // row. A constant component would make training fail.
    for (int k = 0; k < kModelDimension; ++k) features += std::to_string((i * 7 + k * 3) % 11 - 5) + ".125  ";
    features += "\r\n";
  }
  Write("rec.mfc", features);
  Write("ml1.text", "1 speaker\n");
  ASSERT_EQ(Train(Config(kModelDimension)), 1);
  // ReadVariances takes only the first of the two blocks, hence one dimension's worth of values.
  const auto variances = ReadVariances(Path("rec.text"));
  ASSERT_TRUE(variances);
  ASSERT_EQ(variances->size(), static_cast<std::size_t>(kModelDimension));
  for (const double v : *variances) EXPECT_GT(v, 0.0);
  const std::string floor = FloorText();
  EXPECT_EQ(floor.size(), 12u * kModelDimension + 1);  // every "%e" of a positive number is 12 wide
}

TEST_F(SpeakerModelTest, FailuresLeaveEveryOutputAsItWas) {
  struct Case {
    const char* name;
    const char* features;  // nullptr: no feature file
    const char* list;      // nullptr: no model list
  };
  // Each case breaks one input. "sil" fails because an entry must start with a number; the column
  // of 7s has a computed variance of 24.5 and is refused only because it never changes.
  const Case cases[] = {
      {"missing feature file", nullptr, "1 a\n"},
      {"missing model list", kTwoFrames, nullptr},
      {"malformed model list", kTwoFrames, "1 a\nsil b\n"},
      {"negative count", kTwoFrames, "-1 a\n"},
      {"single frame", "1 2 3\n", "1 a\n"},
      {"empty feature file", "", "1 a\n"},
      {"feature value not finite", "1 2 3\n1 inf 3\n", "1 a\n"},
      {"a component that never changes (silence)", "0 1 2\n0 3 4\n0 5 6\n", "1 a\n"},
      {"a constant non-zero component", "1 7 2\n3 7 4\n5 7 6\n", "1 a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Inputs of the case before must go, or the cases with nullptr would still find them.
    for (const char* name : {"rec.mfc", "ml1.text"}) std::filesystem::remove(Path(name));
    for (const char* name : {"rec.text", "vfloor.text", "transition.text"}) Write(name, "earlier run\n");
    if (c.features != nullptr) Write("rec.mfc", c.features);
    if (c.list != nullptr) Write("ml1.text", c.list);
    EXPECT_EQ(Train(Config()), 0);
    for (const char* name : {"rec.text", "vfloor.text", "transition.text"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(Read(Path(name)), "earlier run\n");
    }
    if (c.features != nullptr) {
      EXPECT_EQ(Read(Path("rec.mfc")), c.features);
    }
    // Three outputs plus two inputs make 5; no case lacks both inputs, so the other count is 4.
    EXPECT_EQ(testing::ListTree(root_).size(), c.features && c.list ? 5u : 4u) << "no temporary stays behind";
  }
}

TEST_F(SpeakerModelTest, AnOutputThatCannotBeWrittenReplacesNothing) {
  Write("rec.mfc", kTwoFrames);
  Write("ml1.text", "1 a\n");
  for (const char* name : {"rec.text", "vfloor.text", "transition.text"}) Write(name, "earlier run\n");
  ModelConfig config = Config();
  config.floorPath = Path("missing-folder/vfloor.text");
  EXPECT_EQ(Train(config), 0);
  // The configuration is built anew so that each run has a single cause of failure.
  config = Config();
  config.modelPath = Path("missing-folder/rec.text");
  EXPECT_EQ(Train(config), 0);
  config = Config();
  config.dimension = 0;
  EXPECT_EQ(Train(config), 0);
  // The planted text is written once, so this one check covers all three runs.
  for (const char* name : {"rec.text", "vfloor.text", "transition.text"}) EXPECT_EQ(Read(Path(name)), "earlier run\n");
}

TEST_F(SpeakerModelTest, ANamedPipeAtAnOutputIsNeverReplaced) {
  Write("rec.mfc", kTwoFrames);
  Write("ml1.text", "1 a\n");
  Write("rec.text", "earlier run\n");
  ASSERT_EQ(::mkfifo(Path("transition.text").c_str(), 0600), 0);
  EXPECT_EQ(Train(Config()), 0);
  // Only the type is checked, since opening the pipe to read would block without a writer.
  EXPECT_TRUE(std::filesystem::is_fifo(Path("transition.text")));
  EXPECT_EQ(Read(Path("rec.text")), "earlier run\n") << "nothing is replaced when one output cannot be";
  for (const std::string& name : testing::ListTree(root_)) EXPECT_NE(name.front(), '.') << "a temporary stayed";
}

TEST_F(SpeakerModelTest, LinksAtTheOutputsAreReplacedNotWrittenThrough) {
  Write("rec.mfc", kTwoFrames);
  Write("ml1.text", "1 a\n");
  // All three outputs point at one file, so a write through any of the links would alter it.
  const std::string victim = Write("victim", "someone else's file\n");
  for (const char* name : {"rec.text", "vfloor.text", "transition.text"}) {
    std::filesystem::create_symlink(victim, Path(name));
  }
  ASSERT_EQ(Train(Config()), 1);
  EXPECT_EQ(Read(victim), "someone else's file\n");
  EXPECT_FALSE(std::filesystem::is_symlink(Path("rec.text")));
  EXPECT_EQ(ModelText(), kTwoFrameBlock + std::string(kTwoFrameBlock));
}

TEST_F(SpeakerModelTest, ConfigureResetsTheListCounters) {
  Write("rec.mfc", kTwoFrames);
  Write("ml1.text", "3 a\n0 b\n2 c\n");
  SpeakerModel model;
  model.Configure(Config());
  ASSERT_EQ(model.Train(), 1);
  // State counts are n + 2, so 3, 0, 2 become 5, 2, 4, while the last count stays the plain n.
  EXPECT_EQ(model.GetEntries(), (std::vector<std::int32_t>{5, 2, 4}));
  EXPECT_EQ(model.GetEntryCount(), 3);
  EXPECT_EQ(model.GetLastCount(), 2);
  EXPECT_EQ(model.Configure(Config()), 1);
  EXPECT_EQ(model.GetEntryCount(), 0);
  EXPECT_EQ(model.GetLastCount(), 0);
  EXPECT_TRUE(model.GetEntries().empty());
}

TEST(MakeTransitions, LeftToRightRowsForEveryEntryButTheFirst) {
  // Side 5 has three emitting states, 1 to 3; the 16 zeros expected below are the untouched 4 by 4
  // first matrix.
  const std::vector<std::int32_t> counts = {4, 5};
  const auto matrices = MakeTransitions(counts);
  ASSERT_EQ(matrices.size(), 2u);
  EXPECT_EQ(matrices[0].cells, std::vector<double>(16, 0.0));
  EXPECT_EQ(matrices[1].cells, (std::vector<double>{0, 1,   0,   0,   0,    //
                                                    0, 0.5, 0.5, 0,   0,    //
                                                    0, 0,   0.5, 0.5, 0,    //
                                                    0, 0,   0,   0.5, 0.5,  //
                                                    0, 0,   0,   0,   0}));
}

}  // namespace
}  // namespace vp
