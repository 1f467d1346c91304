// VoxEngine's recording methods through the real ALSA path: a capture device
// without a sound card hands out canned speech (vp/testing/file_capture_device.h).
// VoxEngine is linked in here, so the test can ask the process's recorder
// when a capture has ended.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VoxEngine.h"
#include "voxengine_fixture.h"
#include "vp/recorder/command_recorder.h"
#include "vp/testing/file_capture_device.h"

namespace vp::voxbridge {
namespace {

constexpr int kRecordingRateHz = 22050;
constexpr std::int64_t kLockedLimitFrames = 60 * kRecordingRateHz;

class VoxEngineCaptureTest : public testing::VoxEngineFixture {
 protected:
  // The capture device hands out the speech `times` times over.
  void UseSpeech(int times) {
    source_ = vp::testing::LoadSpeech(kRecordingRateHz, times);
    vp::testing::UseFileDevice(home_, source_);
  }

  Ref<IVoxEngineDual> CreateLinkedVoxEngine() {
    Ref<IUnknown> object;
    std::string why;
    EXPECT_EQ(VoxEngine::Create(counter_, LibraryFolder(), object, &why), Status::kOk) << why;
    return object.As<IVoxEngineDual>();
  }

  // Waits until the capture under alias has ended by itself, or has recorded
  // at least min_ms; false after a deadline that only guards against a hang.
  static bool WaitForCapture(const std::string& alias, std::uint64_t min_ms = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::string reply;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string item = min_ms == 0 ? " mode" : " position";
      if (recorder::ProcessRecorder().Send("status " + alias + item, reply) != 0) return false;
      if (min_ms == 0 ? reply == "stopped" : std::stoull(reply) >= min_ms) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // The recording holds the first frames of the source, 16-bit mono at 22050 Hz.
  void ExpectSpeech(const std::string& path, std::int64_t expected_frames = -1) {
    const vp::testing::Wave wave = vp::testing::ReadWave(path);
    EXPECT_EQ(wave.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16) << path;
    EXPECT_EQ(wave.info.samplerate, kRecordingRateHz) << path;
    EXPECT_EQ(wave.info.channels, 1) << path;
    if (expected_frames >= 0) {
      EXPECT_EQ(wave.info.frames, expected_frames) << path;
    }
    ASSERT_GT(wave.info.frames, 0) << path;
    ASSERT_LE(wave.samples.size(), source_.size());
    EXPECT_TRUE(std::equal(wave.samples.begin(), wave.samples.end(), source_.begin())) << path;
  }

  std::string Recording() const { return SystemFolder() + "/vop.wav"; }
  std::string Copy() const { return LibraryFolder() + "/vop.wav"; }

  ModuleCounter counter_;
  std::vector<std::int16_t> source_;
};

TEST_F(VoxEngineCaptureTest, ALockedRecordingOfALongerSourceHoldsExactlySixtySecondsAndIsCopied) {
  UseSpeech(3);  // 90 s
  Ref<IVoxEngineDual> vox = CreateLinkedVoxEngine();
  ASSERT_TRUE(vox->StartRecordX()) << vox->errorreport();
  ASSERT_TRUE(WaitForCapture("mywav"));
  EXPECT_TRUE(vox->StopRecordX());
  EXPECT_EQ(vox->errorreport(), "");
  ExpectSpeech(Recording(), kLockedLimitFrames);
  ExpectSpeech(Copy(), kLockedLimitFrames);
}

TEST_F(VoxEngineCaptureTest, APlainRecordingRunsUntilStoppedAndIsCopied) {
  UseSpeech(3);
  Ref<IVoxEngineDual> vox = CreateLinkedVoxEngine();
  EXPECT_TRUE(vox->StartRecord());
  ASSERT_TRUE(WaitForCapture("wave", 1000));
  EXPECT_TRUE(vox->StopRecord());
  ExpectSpeech(Recording());
  ExpectSpeech(Copy());
  EXPECT_GE(vp::testing::ReadWave(Copy()).info.frames, kRecordingRateHz);
}

TEST_F(VoxEngineCaptureTest, ASecondStartBeforeTheStopFailsWithTheAliasInUse) {
  UseSpeech(1);
  Ref<IVoxEngineDual> vox = CreateLinkedVoxEngine();
  ASSERT_TRUE(vox->StartRecordX());
  EXPECT_FALSE(vox->StartRecordX());
  EXPECT_EQ(vox->errorreport(),
            recorder::ErrorString(static_cast<std::uint32_t>(recorder::RecorderCode::kAliasInUse)));
  ASSERT_TRUE(WaitForCapture("mywav"));
  EXPECT_TRUE(vox->StopRecordX());
  EXPECT_TRUE(vox->StopRecordX());  // gives the second acquisition of the lock back
  EXPECT_EQ(vp::testing::ReadWave(Copy()).info.samplerate, kRecordingRateHz);
}

TEST_F(VoxEngineCaptureTest, WithoutACaptureDeviceStartRecordXReportsItAndTheStopStillEnds) {
  env_.Set("VOCAPROOF_CAPTURE_DEVICE", "no_such_capture_device");
  Ref<IVoxEngineDual> vox = CreateLinkedVoxEngine();
  EXPECT_FALSE(vox->StartRecordX());
  EXPECT_EQ(vox->errorreport(),
            recorder::ErrorString(static_cast<std::uint32_t>(recorder::RecorderCode::kNoCaptureDevice)));
  EXPECT_TRUE(vox->StopRecordX());
  EXPECT_EQ(vox->errorreport().substr(0, 6), "close ");
}

}  // namespace
}  // namespace vp::voxbridge
