// vox record through VoxEngine's locked recorder, with ALSA's file plugin as
// the capture device.

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "vox_fixture.h"
#include "vp/testing/file_capture_device.h"

namespace vox::testing {
namespace {

namespace fs = std::filesystem;

class VoxRecordTest : public VoxTest {
 public:
  VoxRecordTest() {
    // VoxEngine leaves a copy of every recording beside Voxbridge.so: the
    // modules get a folder of the test's own.
    const std::string modules = home_.Path("modules");
    fs::create_directories(modules);
    fs::copy_file(VP_ENGINE_MODULE, modules + "/vocaproof.so");
    fs::copy_file(VP_CLIENT_MODULE, modules + "/Voxbridge.so");
    vp::testing::ScopedTestHome::Set("VOCAPROOF_MODULE_DIR", modules.c_str());
  }
  ~VoxRecordTest() override { vp::testing::ScopedTestHome::Set("VOCAPROOF_MODULE_DIR", nullptr); }
};

TEST_F(VoxRecordTest, RecordsTheCaptureDeviceIntoTheFile) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  const std::vector<std::int16_t> speech = vp::testing::LoadSpeech(22050, 1);
  vp::testing::UseFileDevice(home_, speech);
  const VoxResult result = Vox({"record", "--seconds", "1", Recording("take.wav"), "--json"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const nlohmann::json last = result.JsonLines().back();
  EXPECT_EQ(last.at("command"), "record");
  EXPECT_EQ(last.at("file"), Recording("take.wav"));

  const vp::testing::Wave wave = vp::testing::ReadWave(Recording("take.wav"));
  EXPECT_EQ(wave.info.samplerate, 22050);
  EXPECT_EQ(wave.info.channels, 1);
  ASSERT_GE(wave.samples.size(), 22050u);
  // The recording holds the device's speech from its start.
  EXPECT_TRUE(std::equal(wave.samples.begin(), wave.samples.begin() + 22050, speech.begin()));
  struct stat info {};
  ASSERT_EQ(::stat(Recording("take.wav").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Nothing but the file asked for lands in the recordings folder.
  EXPECT_EQ(vp::testing::ListTree(home_.Path("recordings")), std::vector<std::string>{"take.wav"});
}

TEST_F(VoxRecordTest, ACaptureDeviceThatCannotBeOpenedIsAnError) {
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  vp::testing::ScopedTestHome::Set("VOCAPROOF_CAPTURE_DEVICE", "vox_test_no_such_device");
  const VoxResult result = Vox({"record", "--seconds", "1", Recording("take.wav")});
  EXPECT_EQ(result.status, 2);
  EXPECT_THAT(result.err, ::testing::HasSubstr("vox record: cannot record: "));
  EXPECT_FALSE(fs::exists(Recording("take.wav")));
}

}  // namespace
}  // namespace vox::testing
