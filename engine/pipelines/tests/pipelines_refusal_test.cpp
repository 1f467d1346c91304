// What enrolment and verification refuse, and what they leave behind when
// they do: inputs that are not speech, names that would overwrite files that
// matter, links planted where derived files go, and replayed recordings.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vp/frontend/recording_check.h"
#include "vp/testing/pipeline_fixture.h"
#include "vp/testing/wav_header.h"

namespace vp {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::PipelineTest;
using testing::ReadText;
using testing::WriteText;
using testing::WriteWavHeader;

// Gives the same samples on each run: unsigned wraparound in the recurrence is well defined and
// the seed is fixed, so a failing case can be repeated exactly.
std::vector<short> Noise(std::size_t count) {
  std::vector<short> samples(count);
  std::uint32_t state = 12345;
  for (short& s : samples) {
    state = state * 1664525u + 1013904223u;
    // The top 12 bits, 0 to 4095, are shifted to -2048 to 2047, a sixteenth of full scale. The
    // first state is 87628868; its top bits are 83, which gives the sample -1965.
    s = static_cast<short>(static_cast<int>(state >> 20) - 2048);
  }
  return samples;
}

// Each test starts with alice enrolled from alice1.wav, so users_[0] is her entry and holds one
// recording. Tests that count recordings or compare snapshots rely on this.
class RefusalTest : public PipelineTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before anything is enrolled through it. A fatal failure in the
    // next line makes GoogleTest skip the test body, so no test runs without alice.
    PipelineTest::SetUp();
    ASSERT_EQ(Enrol("alice", In("alice1.wav")), 1);
  }
};

TEST_F(RefusalTest, RecordingsWithoutAnalysableSpeechChangeNothing) {
  struct Case {
    const char* name;
    // Writes the case's input at the path it is given; called inside the loop, so one file exists
    // at a time.
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"1 sample", [](const std::string& p) { WriteWave(p, 8005, Noise(1)); }},
      {"199 samples", [](const std::string& p) { WriteWave(p, 8005, Noise(199)); }},
      {"200 samples (one frame)", [](const std::string& p) { WriteWave(p, 8005, Noise(200)); }},
      {"header claims 2 GiB", [](const std::string& p) { WriteWavHeader(p, 8000, 0x80000000u, 4000); }},
      {"header claims 4 GiB", [](const std::string& p) { WriteWavHeader(p, 8000, 0xFFFFFFF0u, 4000); }},
      {"1 Hz", [](const std::string& p) { WriteWavHeader(p, 1, 100000, 100000); }},
      {"31 Hz", [](const std::string& p) { WriteWave(p, 31, Noise(3100)); }},
      {"1 GiB of zeros", [](const std::string& p) { WriteWavHeader(p, 8000, 0x40000000u, 0x40000000u); }},
      {"digital silence", [](const std::string& p) { WriteWave(p, 8000, std::vector<short>(40000, 0)); }},
      {"a DC level", [](const std::string& p) { WriteWave(p, 8000, std::vector<short>(40000, 12000)); }},
      {"a full-scale square wave (every frame alike)",
       [](const std::string& p) {
         std::vector<short> samples(40000);
         // 40 samples up and 40 down: i = 0 to 39 gives 32767, i = 40 to 79 gives -32768, then it
         // repeats every 80 samples.
         for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 40) % 2 == 0 ? 32767 : -32768;
         WriteWave(p, 8005, samples);
       }},
      {"NaN samples", [](const std::string& p) { WriteWave(p, 8000, std::vector<float>(40000, std::nanf(""))); }},
      {"a NaN after a second of signal",
       [](const std::string& p) {
         std::vector<float> samples;
         // Scaled to floats within ±0.0625 (2048 / 32768), the same signal level as the 16-bit
         // cases.
         for (const short s : Noise(40000)) samples.push_back(static_cast<float>(s) / 32768.0f);
         // At 8000 Hz index 8000 is the first sample of the second second, so looking at the
         // beginning of the file alone would not find it.
         samples[8000] = std::nanf("");
         WriteWave(p, 8000, samples);
       }},
      {"random bytes",
       [](const std::string& p) {
         const auto noise = Noise(3000);
         // The length is passed explicitly because the noise holds zero bytes, which would end a C
         // string early.
         WriteText(p, std::string(reinterpret_cast<const char*>(noise.data()), noise.size() * sizeof(short)));
       }},
      {"a PNG", [](const std::string& p) { WriteText(p, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)); }},
      {"a link to a system file", [](const std::string& p) { fs::create_symlink("/etc/passwd", p); }},
  };
  // Taken once, before the loop: each case is held to the same state, so a trace left by one case
  // also fails those after it.
  const auto work_before = Snapshot(working_);
  const UserRegistry users_before = users_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = In("probe.wav");
    // Removes a link itself, not its target, and does nothing when the file is absent. Without it
    // create_symlink would fail on the name left by the previous case.
    fs::remove(file);
    c.make(file);
    // Taken after the input is made, so the input belongs to the baseline and a change to it, or a
    // derived file beside it, shows up.
    const auto in_before = Snapshot(home_.root() / "in");
    // bob is unknown, so a wrong acceptance would add an entry; alice exists, so there it would
    // lengthen her arrays. Comparing entries catches both, checksums included.
    EXPECT_EQ(Enrol("bob", file), 0);
    EXPECT_EQ(Enrol("alice", file), 0);
    EXPECT_EQ(Verify("alice", file), 0.0);
    EXPECT_EQ(users_.entries(), users_before.entries());
    EXPECT_EQ(Snapshot(working_), work_before) << "nothing written, nothing left behind";
    EXPECT_EQ(Snapshot(home_.root() / "in"), in_before);
  }
}

// Paths that would hang a call or keep it busy for long are refused before
// anything reads them (the checksum included): a FIFO without a writer, a
// device that never ends, a folder and a file above the size limit.
TEST_F(RefusalTest, NonFilesAndHugeFilesAreRefusedUnread) {
  ASSERT_EQ(::mkfifo(In("fifo.wav").c_str(), 0600), 0);
  fs::create_directory(In("folder.wav"));
  WriteText(In("huge.wav"), "");
  // One byte over the limit. resize_file needs an existing file, hence the empty one written
  // first.
  fs::resize_file(In("huge.wav"), kMaxRecordingFileBytes + 1);  // sparse: costs no disk
  const UserRegistry users_before = users_;
  const auto work_before = Snapshot(working_);
  for (const std::string& path : {In("fifo.wav"), std::string("/dev/zero"), In("folder.wav"), In("huge.wav")}) {
    SCOPED_TRACE(path);
    // Enrol and Verify return the same 0 for each of these paths, so the reason is asked of the
    // check directly.
    EXPECT_EQ(CheckRecordingFile(path), path == In("huge.wav") ? RecordingCheck::kTooLarge : RecordingCheck::kNotAFile);
    EXPECT_EQ(Enrol("bob", path), 0);
    EXPECT_EQ(Enrol("alice", path), 0);
    EXPECT_EQ(Verify("alice", path), 0.0);
    // A verification that completes reports 0, 20, 40, 60, 80, 100; a lone 0 shows that the call
    // stopped before its first step was done.
    EXPECT_THAT(events_, ElementsAre(0));
    EXPECT_EQ(users_.entries(), users_before.entries());
    EXPECT_EQ(Snapshot(working_), work_before);
  }
}

TEST_F(RefusalTest, ReplayingTheFirstRecordingIsRefusedWhateverItsRate) {
  // alice1.wav is at 8000 Hz: enrolment stored the checksum of its copy at
  // 8005 Hz, not of the file handed in.
  EXPECT_EQ(Verify("alice", In("alice1.wav")), -1.0);
  // Stops at 20, well short of 100. The expectations here also show that events_ holds the last
  // call's progress, not a running list.
  EXPECT_THAT(events_, ElementsAre(0, 20));
  fs::copy_file(In("alice1.wav"), In("again.wav"));
  // The new name makes no difference: the match is on the stored checksum. A replay gives -1,
  // unlike the 0 of an unusable input.
  EXPECT_EQ(Enrol("alice", In("again.wav")), -1);
  EXPECT_THAT(events_, ElementsAre(0, 30));
  EXPECT_EQ(users_[0].m_arrFilename.size(), 1u);
  EXPECT_FALSE(fs::exists(working_ + "train/again.wav")) << "a refused recording leaves nothing";
  // Verification puts its derived files beside the recording, so a missing feature file shows that
  // the refusal came before the analysis wrote anything.
  EXPECT_FALSE(fs::exists(In("alice1.mfc")));
}

TEST_F(RefusalTest, NamesThatWouldOverwriteTheRecordingAreRefusedBeforeWriting) {
  // Verification derives <stem>.mfc and <stem>.text beside the recording; for these names one of
  // the two is the recording itself.
  for (const char* name : {"probe.mfc", "probe.text"}) {
    SCOPED_TRACE(name);
    fs::copy_file(In("alice2.wav"), In(name));
    const auto in_before = Snapshot(home_.root() / "in");
    EXPECT_EQ(Verify("alice", In(name)), 0.0);
    EXPECT_EQ(Enrol("alice", In(name)), 0);
    EXPECT_EQ(Snapshot(home_.root() / "in"), in_before);
    fs::remove(In(name));
  }
  // A recording that is itself its training copy would be converted in place.
  fs::copy_file(In("alice2.wav"), working_ + "train/mine.wav");
  const std::string before = ReadText(working_ + "train/mine.wav");
  EXPECT_EQ(Enrol("alice", working_ + "train/mine.wav"), 0);
  EXPECT_EQ(ReadText(working_ + "train/mine.wav"), before);
  EXPECT_EQ(users_[0].m_arrFilename.size(), 1u);
}

TEST_F(RefusalTest, VerificationNeverReplacesEnrolledFiles) {
  // Maps each file's path below the working folder to its state, so single files can be left out
  // or looked up further down.
  const auto work_before = Snapshot(working_);
  // Another speaker's recording under the enrolled recording's file name.
  fs::create_directories(home_.root() / "in" / "other");
  fs::copy_file(In("armelle1.wav"), In("other/alice1.wav"));
  const double score = Verify("alice", In("other/alice1.wav"));
  EXPECT_GT(score, 0.0);
  EXPECT_THAT(events_, ElementsAre(0, 20, 40, 60, 80, 100));
  auto work_after = Snapshot(working_);
  work_after.erase("vfloor.text");  // shared outputs, rewritten by every run
  work_after.erase("transition.text");
  auto expected = work_before;
  expected.erase("vfloor.text");
  expected.erase("transition.text");
  EXPECT_EQ(work_after, expected) << "the training copy stays, the verification copy is gone";
  // The tested recording's model stays beside it, in its own folder, although its stem is the same
  // as the enrolled one's.
  EXPECT_TRUE(fs::exists(In("other/alice1.text")));

  // A recording in the training folder whose feature and model files would be
  // the enrolled recording's.
  fs::copy_file(In("alice3.wav"), working_ + "train/alice1.flac");
  // The stem alice1 in the training folder leads to train/alice1.mfc and train/alice1.text, which
  // belong to the enrolment, so the call must give 0.
  EXPECT_EQ(Verify("alice", working_ + "train/alice1.flac"), 0.0);
  const auto work_last = Snapshot(working_);
  // Two files are compared instead of whole snapshots, as the .flac copied in above would make
  // those differ. at() throws if a file has gone, which fails the test too.
  EXPECT_EQ(work_last.at("train/alice1.text"), work_before.at("train/alice1.text"));
  EXPECT_EQ(work_last.at("train/alice1.mfc"), work_before.at("train/alice1.mfc"));
}

TEST_F(RefusalTest, LinksPlantedAtDerivedNamesAreReplacedNotWrittenThrough) {
  const std::string victim = home_.Path("victim.txt");
  WriteText(victim, "precious\n");
  // The alice2 links lie where verification writes, the alice3 links where enrolment writes, and
  // vfloor.text is shared by both.
  fs::create_symlink(victim, In("alice2.text"));
  fs::create_symlink(victim, In("alice2.mfc"));
  // The enrolment in SetUp may have left a real file here, and create_symlink fails on an existing
  // name.
  fs::remove(working_ + "vfloor.text");
  fs::create_symlink(victim, working_ + "vfloor.text");
  fs::create_symlink(victim, working_ + "train/alice3.text");
  fs::create_symlink(victim, working_ + "train/alice3.mfc");

  // Both calls must succeed: a refusal would leave the victim intact without showing how the
  // outputs are written.
  EXPECT_GT(Verify("alice", In("alice2.wav")), 0.0);
  EXPECT_EQ(Enrol("alice", In("alice3.wav")), 1);
  EXPECT_EQ(ReadText(victim), "precious\n");
  for (const std::string& path : {In("alice2.text"), In("alice2.mfc"), working_ + "vfloor.text",
                                  working_ + "train/alice3.text", working_ + "train/alice3.mfc"}) {
    // is_symlink looks at the name without following it, so a link still in place is found even
    // when its target is unchanged.
    EXPECT_FALSE(fs::is_symlink(path)) << path;
  }
}

}  // namespace
}  // namespace vp
