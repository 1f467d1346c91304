/*
 * Checks the derived names and the front-end layout on their own, then runs enrolment and
 * verification on recordings in a temporary home. The fixture's Enrol and Verify work on users_
 * and working_ and leave the latest call's progress in events_, which shows how far a call got: 0
 * alone means that it ended before features were extracted, 20 or 30 that they were, 40 or 70 that
 * a model was trained. Several tests depend on registry order, which follows the enrolments and
 * changes when a user gains a recording.
 */
#include "vp/pipelines/pipelines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vp/frontend/FeatureExtractor.h"
#include "vp/model/ModelConfig.h"
#include "vp/model/crc16.h"
#include "vp/layout/pipeline_layout.h"
#include "vp/pipelines/pipeline_paths.h"
#include "vp/testing/pipeline_fixture.h"
#include "vp/model/scoring.h"
#include "vp/model/trajectory.h"
#include "vp/testing/scoped_test_home.h"

namespace vp {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PipelinePathsTest, NamesFollowTheCallersFileName) {
  struct Case {
    const char* wave_file;
    const char* enrol_model;   // "" when refused
    const char* verify_model;  // "" when refused
  };
  // Only the last extension goes, so "a.b.wav" keeps "a.b", and a dot in a folder name does not
  // count. "/in/.wav" is accepted although nothing is left before the extension; an empty name,
  // "." and ".." are refused.
  const Case cases[] = {
      {"/in/a.wav", "/w/train/a.text", "/in/a.text"},
      {"a.b.wav", "/w/train/a.b.text", "a.b.text"},
      {"/in.d/noext", "/w/train/noext.text", "/in.d/noext.text"},
      {"/in/a.WAV", "/w/train/a.text", "/in/a.text"},
      {"/in/.wav", "/w/train/.text", "/in/.text"},
      {"/in/", "", ""},
      {"/in/.", "", ""},
      {"..", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wave_file);
    const auto enrol = EnrolmentPaths("/w/", c.wave_file);
    const auto verify = VerificationPaths("/w/", c.wave_file);
    // A refusal is an empty optional, turned into "" here so that accepted and refused names share
    // one comparison.
    EXPECT_EQ(enrol ? enrol->model.modelPath : "", c.enrol_model);
    EXPECT_EQ(verify ? verify->model.modelPath : "", c.verify_model);
  }
  const auto paths = EnrolmentPaths("/w/", "/in/a.wav");
  EXPECT_EQ(paths->copy, "/w/train/a.wav");
  EXPECT_EQ(paths->model.featurePath, "/w/train/a.mfc");
  EXPECT_EQ(paths->model.listPath, "/w/ml1.text");
  // Verification too gets a copy path in the training folder, although its model goes beside the
  // recording; Verify uses only the folder part of it, for its uniquely named copy.
  EXPECT_EQ(VerificationPaths("/w/", "/in/a.wav")->copy, "/w/train/a.wav");
  EXPECT_FALSE(EnrolmentPaths("", "/in/a.wav").has_value()) << "no working path, no relative files";
  EXPECT_FALSE(VerificationPaths("", "/in/a.wav").has_value());
  // The dot in "/w.x" must survive: only the extension of the file name is replaced.
  EXPECT_EQ(FeaturePathOfModel("/w.x/train/a.text"), "/w.x/train/a.mfc");
}

// The front-end settings give the rows that the model and the scores expect.
TEST(PipelineLayoutTest, FrontEndSettingsGiveTheRowsTheModelReads) {
  // Extract is not called: the test compares the widths that Configure works out with the
  // constants the other stages are built on.
  FeatureExtractor extractor;
  ASSERT_EQ(extractor.Configure(PipelineFeatureConfig("in.wav", "in.mfc")), 1);
  EXPECT_EQ(extractor.m_nCepstrumCount, kPipelineCepstrumCount);
  EXPECT_EQ(extractor.m_nEnergyCount, kPipelineEnergyCount);
  EXPECT_EQ(extractor.m_nFilterbankCount, 0);
  EXPECT_EQ(extractor.staticWidth, kPipelineStaticWidth);
  EXPECT_EQ(extractor.vectorWidth, kPipelineRowWidth);
  // The model takes one feature row as one vector, so its dimension has to be the full row width.
  EXPECT_EQ(PipelineModelConfig("/w/train/a", "/w/").dimension, extractor.vectorWidth);
  // The two comparison lengths are constants of their own, not derived from the extractor; a
  // change to the cepstrum or energy count that misses them fails here.
  EXPECT_EQ(static_cast<int>(kComparedComponents), extractor.staticWidth);
  EXPECT_EQ(kTrajectoryCoefficients, extractor.staticWidth);
}

using testing::PipelineTest;

TEST_F(PipelineTest, EnrolsAndVerifiesRealSpeech) {
  ASSERT_EQ(Enrol("alice", In("alice1.wav")), 1);
  // A first recording has no reference to resemble, so the run goes straight from the trained
  // model (70) to registration (100).
  EXPECT_THAT(events_, ElementsAre(0, 30, 70, 100));
  ASSERT_EQ(users_.size(), 1);
  // The registry stores the path of the model, not that of the recording; the feature file's path
  // is derived from it when needed.
  EXPECT_THAT(users_[0].m_arrFilename, ElementsAre(working_ + "train/alice1.text"));
  // The first recording's checksum is that of the training copy.
  EXPECT_EQ(users_[0].m_arrCrc[0], *FileChecksumText(working_ + "train/alice1.wav"));
  EXPECT_TRUE(fs::exists(working_ + "train/alice1.mfc"));
  EXPECT_TRUE(fs::exists(working_ + "transition.text"));
  EXPECT_TRUE(fs::exists(working_ + "vfloor.text"));

  // Puts bob behind alice, so that her next enrolment visibly moves her from index 0 to 1.
  ASSERT_EQ(Enrol("bob", In("armelle1.wav")), 1);
  // This one must also resemble the model of alice's first recording, or it would return 0.
  ASSERT_EQ(Enrol("alice", In("alice2.wav")), 1);
  EXPECT_THAT(events_, ElementsAre(0, 30, 70, 100));
  // A user who gains a recording moves to the end; later checksums are the caller's file's.
  EXPECT_EQ(users_[1].m_strId, "alice");
  // Checksums and file names are parallel lists: index 1 belongs to alice2 in both.
  EXPECT_EQ(users_[1].m_arrCrc[1], *FileChecksumText(In("alice2.wav")));

  // alice4.wav is not enrolled by this test; an enrolled recording would return -1 instead of a
  // score.
  const double same = Verify("alice", In("alice4.wav"));
  EXPECT_THAT(events_, ElementsAre(0, 20, 40, 60, 80, 100));
  const double other = Verify("alice", In("armelle1.wav"));
  const double other_user = Verify("bob", In("alice4.wav"));
  // Measured: about 92 for the same speaker, 76 to 81 for the other one.
  EXPECT_GT(same, other) << "the same speaker scores higher than another one";
  EXPECT_GT(same, other_user);
  EXPECT_TRUE(fs::exists(In("alice4.mfc"))) << "the tested recording's files lie beside it";
  EXPECT_TRUE(fs::exists(In("alice4.text")));
}

// Enrol and Verify call the sink in the middle of their work, so neither may rely on a reference
// or an index into the registry taken before the call.
TEST_F(PipelineTest, ProgressHandlersMayChangeTheRegistryMidCall) {
  ASSERT_EQ(Enrol("alice", In("alice1.wav")), 1);
  // Grows (and so reallocates) the registry and moves alice away from the
  // front while a recording is being analysed.
  const auto churn = [this](long value) {
    // 20 is Verify's report that the features are done and 30 is Enrol's, so one handler serves
    // both and acts once in each call.
    if (value != 20 && value != 30) return;
    for (int i = 0; i < 64; ++i) users_.AppendUser(CUserEntry{"u" + std::to_string(i), {}, {}});
    // Moves the first entry to the end. During the enrolment that is alice, from index 0 to 64;
    // during the verification it is u0, which shifts alice from 64 to 63.
    users_.AppendUser(users_[0]);
    users_.RemoveUserAt(0);
  };
  // Qualified because the fixture's own Enrol hides the free function and takes no progress
  // handler.
  EXPECT_EQ(vp::Enrol(working_, users_, "alice", In("alice2.wav"), churn), 1);
  const int alice = users_.FindUser("alice");
  // Registration takes the entry out and appends it again, so alice ends up last, behind the 64
  // added users.
  ASSERT_EQ(alice, users_.size() - 1);
  // Both recordings in one entry show that it was found again after the move and not replaced by a
  // new one.
  EXPECT_THAT(users_[alice].m_arrFilename,
              ElementsAre(working_ + "train/alice1.text", working_ + "train/alice2.text"));
  // The reference model's path was copied before the analysis, so the score still refers to
  // alice's first recording.
  EXPECT_GT(vp::Verify(working_, users_, "alice", In("alice4.wav"), churn), 50.0);
}

TEST_F(PipelineTest, RefusesRecordingsAlreadyEnrolled) {
  ASSERT_EQ(Enrol("alice", In("alice1.wav")), 1);
  ASSERT_EQ(Enrol("alice", In("alice2.wav")), 1);

  // The name alone decides: the model path derived from it is already in the entry, which is
  // tested before the checksum.
  EXPECT_EQ(Enrol("alice", In("alice2.wav")), -1);
  EXPECT_THAT(events_, ElementsAre(0));
  fs::copy_file(In("alice2.wav"), In("renamed.wav"));
  // A new name gives a new model path, so here the checksum decides. It matches at once because
  // later recordings are stored with the checksum of the caller's file.
  EXPECT_EQ(Enrol("alice", In("renamed.wav")), -1) << "same content, other name";
  EXPECT_EQ(Verify("alice", In("alice2.wav")), -1.0);
  EXPECT_THAT(events_, ElementsAre(0));
  // alice3.wav is not registered, so the search runs through all entries, finds no user of that
  // name and ends without a reference.
  EXPECT_EQ(Verify("Alice", In("alice3.wav")), 0.0) << "identifiers are case-sensitive";
  EXPECT_EQ(Verify("carol", In("alice3.wav")), 0.0);
  EXPECT_THAT(events_, ElementsAre(0));
}

TEST_F(PipelineTest, ChecksumsOfTheClaimedUserAndThoseBeforeItAreRefusedThoseAfterItScored) {
  ASSERT_EQ(Enrol("alice", In("alice1.wav")), 1);
  ASSERT_EQ(Enrol("bob", In("armelle1.wav")), 1);
  // The cases below depend on this order, since Verify searches entries only up to the claimed
  // user's.
  ASSERT_EQ(users_[0].m_strId, "alice");
  ASSERT_EQ(users_[1].m_strId, "bob");
  // A first recording is registered with the checksum of its training copy
  // (rewritten at the working rate): copies of those carry the stored checksums.
  fs::copy_file(working_ + "train/alice1.wav", In("alice_enrolled.wav"));
  fs::copy_file(working_ + "train/armelle1.wav", In("bob_enrolled.wav"));

  struct Case {
    const char* claimed;
    const char* recording;
    const char* same_audio;  // "" when refused; else a recording of the same audio unknown to the registry
  };
  const Case cases[] = {
      {"alice", "alice_enrolled.wav", ""},
      {"bob", "alice_enrolled.wav", ""},  // alice comes before bob
      {"bob", "bob_enrolled.wav", ""},
      {"alice", "bob_enrolled.wav", "armelle1.wav"},  // bob comes after alice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.claimed) + " " + c.recording);
    const double score = Verify(c.claimed, In(c.recording));
    // An empty same_audio marks the cases where the checksum lies at or before the claimed user's
    // entry; they end before any analysis.
    if (std::string(c.same_audio).empty()) {
      EXPECT_EQ(score, -1.0);
      EXPECT_THAT(events_, ElementsAre(0));
    } else {
      // Checked before the second Verify below, which replaces the recorded values. bob's checksum
      // is not collected when alice is claimed, so the later test of the converted copy does not
      // match either.
      EXPECT_THAT(events_, ElementsAre(0, 20, 40, 60, 80, 100));
      EXPECT_GT(score, 0.0);
      // bob_enrolled.wav is the converted form of armelle1.wav, so both calls analyse the same
      // audio and the scores must be exactly equal.
      EXPECT_EQ(score, Verify(c.claimed, In(c.same_audio))) << "scored like any recording";
    }
  }
}

TEST_F(PipelineTest, FailuresEnrolNothing) {
  fs::create_directories(home_.root() / "in" / "sub");
  {
    std::FILE* text = std::fopen(In("text.wav").c_str(), "wb");
    std::fputs("not audio at all\n", text);
    std::fclose(text);
  }
  struct Case {
    const char* name;
    std::string user;
    std::string file;
  };
  // Each row spoils one argument. "sub/" leaves an empty file name and "sub/.." leaves "..",
  // neither of which can name a training copy.
  const Case cases[] = {
      {"empty user", "", In("alice1.wav")},
      {"empty file", "alice", ""},
      {"missing file", "alice", In("missing.wav")},
      {"not audio", "alice", In("text.wav")},
      {"a folder", "alice", In("sub")},
      {"no file name", "alice", In("sub/")},
      {"dot dot", "alice", In("sub/..")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Enrol(c.user, c.file), 0);
    // The start value is reported before the arguments are examined, so even an empty user or file
    // name produces it.
    EXPECT_EQ(events_.front(), 0);
    EXPECT_TRUE(users_.empty());
    EXPECT_EQ(Verify(c.user, c.file), 0.0);
  }
  EXPECT_FALSE(fs::exists(working_ + "train/text.mfc")) << "a file that is not audio gets no feature file";

  // From here the recording is good and the working folder is at fault: first the model list is
  // gone, then the training folder.
  fs::remove(working_ + "ml1.text");
  EXPECT_EQ(Enrol("alice", In("alice1.wav")), 0) << "no model list";
  EXPECT_TRUE(users_.empty());

  fs::remove_all(working_ + "train");
  // Puts the list back, so that the missing training folder is the only cause left.
  fs::copy_file(VP_DEFAULT_MODEL_LIST, working_ + "ml1.text");
  EXPECT_EQ(Enrol("alice", In("alice1.wav")), 0) << "no training folder";
  EXPECT_TRUE(users_.empty());
}

TEST_F(PipelineTest, RecordingOfAnotherUsersNameIsRefusedAndTheirFilesKept) {
  ASSERT_EQ(Enrol("alice", In("alice1.wav")), 1);
  const std::string model = working_ + "train/alice1.text";
  const std::string before = testing::ReadText(model);
  const std::string copy_before = testing::ReadText(working_ + "train/alice1.wav");

  fs::create_directories(home_.root() / "in" / "other");
  fs::copy_file(In("armelle1.wav"), In("other/alice1.wav"));
  // mallory has no entry, so no duplicate or resemblance test applies. The refusal comes from the
  // derived path, train/alice1.text, being in alice's entry, and it comes before the copy that
  // would replace her files.
  EXPECT_EQ(Enrol("mallory", In("other/alice1.wav")), 0);
  EXPECT_EQ(users_.size(), 1);
  EXPECT_EQ(testing::ReadText(model), before);
  EXPECT_EQ(testing::ReadText(working_ + "train/alice1.wav"), copy_before);
}

TEST_F(PipelineTest, DissimilarFurtherRecordingIsRefusedAfterTheFullRun) {
  ASSERT_EQ(Enrol("alice", In("alice1.wav")), 1);
  // A recording of near-silence has variances far from speech.
  const std::string quiet = In("quiet.wav");
  {
    SF_INFO info{.frames = 0, .samplerate = 8000, .channels = 1, .format = SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                 .sections = 0, .seekable = 0};
    SNDFILE* out = sf_open(quiet.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    std::vector<short> samples(8000);
    // The remainders run 0, 4, 3, 2, 1 and repeat, as 7919 leaves 4 when divided by 5; the samples
    // are therefore -2, 2, 1, 0, -1, close to silence without being constant.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>((i * 7919) % 5) - 2;
    sf_write_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);
  }
  EXPECT_EQ(Enrol("alice", quiet), 0);
  // The resemblance is known only once the model exists, and this refusal still reports 100,
  // unlike one caused by an error. Only the return value tells it from a success.
  EXPECT_THAT(events_, ElementsAre(0, 30, 70, 100));
  // The refused recording is not registered, though its files stay in the training folder.
  EXPECT_EQ(users_[0].m_arrFilename.size(), 1u);
}

}  // namespace
}  // namespace vp
