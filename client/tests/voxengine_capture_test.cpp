// VoxEngine's recording methods through the real ALSA path: a capture device
// without a sound card hands out canned speech (vp/testing/file_capture_device.h).
// VoxEngine is linked in here, so the test can ask the process's recorder
// when a capture has ended.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VoxEngine.h"
#include "recording_paths.h"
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

  // A VoxEngine whose library lies in library_folder (the fixture's by default).
  Ref<IVoxEngineDual> CreateLinkedVoxEngine(const std::string& library_folder = "") {
    Ref<IUnknown> object;
    std::string why;
    EXPECT_EQ(VoxEngine::Create(counter_, library_folder.empty() ? LibraryFolder() : library_folder, object, &why),
              Status::kOk)
        << why;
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

  // One short recording by the locked or the plain variant.
  void RecordOnce(IVoxEngineDual& vox, bool locked) {
    if (locked) {
      ASSERT_TRUE(vox.StartRecordX()) << vox.errorreport();
      ASSERT_TRUE(WaitForCapture("mywav"));
      EXPECT_TRUE(vox.StopRecordX());
      EXPECT_EQ(vox.errorreport(), "");
    } else {
      EXPECT_TRUE(vox.StartRecord());
      ASSERT_TRUE(WaitForCapture("wave", 500));
      EXPECT_TRUE(vox.StopRecord());
    }
  }

  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }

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

// A recording holds a voice: the recording and its copy are owner-only
// whatever the umask, also where older files of another mode stood.
TEST_F(VoxEngineCaptureTest, TheRecordingAndItsCopyAreOwnerOnlyWhateverTheUmask) {
  UseSpeech(3);
  for (const bool locked : {true, false}) {
    for (const mode_t mask : {mode_t{0}, mode_t{022}}) {
      for (const bool older_files : {false, true}) {
        SCOPED_TRACE(std::string(locked ? "locked" : "plain") + ", umask " + std::to_string(mask) +
                     (older_files ? ", older files of mode 0666" : ""));
        std::filesystem::remove(Recording());
        std::filesystem::remove(Copy());
        if (older_files) {
          vp::testing::WriteText(Recording(), "older");
          vp::testing::WriteText(Copy(), "older");
          ASSERT_EQ(::chmod(Recording().c_str(), 0666), 0);
          ASSERT_EQ(::chmod(Copy().c_str(), 0666), 0);
        }
        const mode_t saved = ::umask(mask);
        Ref<IVoxEngineDual> vox = CreateLinkedVoxEngine();
        RecordOnce(*vox, locked);
        ::umask(saved);
        ExpectSpeech(Recording());
        ExpectSpeech(Copy());
        EXPECT_EQ(ModeOf(Recording()), 0600u);
        EXPECT_EQ(ModeOf(Copy()), 0600u);
      }
    }
  }
}

// The copy goes beside the library only in a folder of the user's own;
// otherwise (a package's library folder, say) into the kit's per-user data
// folder, made owner-only when missing. Nothing is left in the library's folder.
TEST_F(VoxEngineCaptureTest, TheCopyGoesBesideTheLibraryOnlyInAFolderOfTheUsersOwn) {
  UseSpeech(3);
  const std::string data_copy = SystemFolder() + "/" + kDataFolderName + "/vop.wav";
  struct Case {
    const char* label;
    std::string library_folder;
    std::function<void()> prepare;
    bool beside_library;
  };
  const Case cases[] = {
      {"below HOME, the user's", home_.Path("home/own"), [] {}, true},
      {"outside HOME", home_.Path("usr/lib/vocaproof"), [] {}, false},
      {"below HOME, writable by others", home_.Path("home/shared"),
       [&] { ::chmod(home_.Path("home/shared").c_str(), 0777); }, false},
      {"HOME is /", home_.Path("home/own"), [] { ::setenv("HOME", "/", 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(SystemFolder() + "/" + kDataFolderName);
    std::filesystem::create_directories(c.library_folder);
    for (const bool locked : {true, false}) {
      // Where the copy goes is settled when the object is made; ALSA reads
      // its configuration from the test's HOME again for the recording.
      c.prepare();
      EXPECT_EQ(IsUsersOwnFolder(c.library_folder), c.beside_library);
      Ref<IVoxEngineDual> vox = CreateLinkedVoxEngine(c.library_folder);
      ::setenv("HOME", home_.Path("home").c_str(), 1);
      RecordOnce(*vox, locked);
      const std::string copy = c.beside_library ? c.library_folder + "/vop.wav" : data_copy;
      ExpectSpeech(copy);
      EXPECT_EQ(ModeOf(copy), 0600u);
      EXPECT_EQ(std::filesystem::exists(c.library_folder + "/vop.wav"), c.beside_library);
    }
    if (!c.beside_library) {
      EXPECT_EQ(ModeOf(SystemFolder() + "/" + kDataFolderName), 0700u);
    }
    std::filesystem::remove(c.library_folder + "/vop.wav");
  }
}

}  // namespace
}  // namespace vp::voxbridge
