// vox record through VoxEngine's locked recorder, with ALSA's file plugin as
// the capture device.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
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

// Several vox record at once, each from a capture device of its own and no
// lock program running: every file holds its own device's audio, although
// VoxEngine records all of them through the one <system directory>/vop.wav.
TEST_F(VoxRecordTest, ParallelRecordingsEachKeepTheirOwnDevicesAudio) {
  constexpr int kProcesses = 6;
  ASSERT_NO_FATAL_FAILURE(SetUpKit());
  // Device k hands out the speech from a point of its own on.
  const std::vector<std::int16_t> speech = vp::testing::LoadSpeech(22050, 1);
  std::vector<std::vector<std::int16_t>> sources;
  std::string devices;
  for (int k = 0; k < kProcesses; ++k) {
    sources.emplace_back(speech.begin() + k * 22050, speech.end());
    const std::string raw = home_.Path("home/device" + std::to_string(k) + ".raw");
    vp::testing::WriteText(raw, std::string(reinterpret_cast<const char*>(sources[k].data()),
                                            sources[k].size() * sizeof(std::int16_t)));
    devices += "pcm.vox_test_device" + std::to_string(k) +
               " {\n  type file\n  slave.pcm null\n  file \"/dev/null\"\n  infile \"" + raw +
               "\"\n  format raw\n}\n";
  }
  vp::testing::WriteText(home_.Path("home/.asoundrc"), devices);

  std::vector<std::unique_ptr<VoxProcess>> recorders;
  for (int k = 0; k < kProcesses; ++k) {
    vp::testing::ScopedTestHome::Set("VOCAPROOF_CAPTURE_DEVICE", ("vox_test_device" + std::to_string(k)).c_str());
    recorders.push_back(Start({"record", "--seconds", "1", Recording("take" + std::to_string(k) + ".wav")}));
  }
  vp::testing::ScopedTestHome::Set("VOCAPROOF_CAPTURE_DEVICE", nullptr);
  for (int k = 0; k < kProcesses; ++k) {
    SCOPED_TRACE("device " + std::to_string(k));
    const VoxResult result = recorders[k]->Wait();
    ASSERT_EQ(result.status, 0) << result.err;
    const vp::testing::Wave wave = vp::testing::ReadWave(Recording("take" + std::to_string(k) + ".wav"));
    ASSERT_GE(wave.samples.size(), 22050u);
    EXPECT_TRUE(std::equal(wave.samples.begin(), wave.samples.begin() + 22050, sources[k].begin()))
        << "the file holds another device's audio";
  }
}

}  // namespace
}  // namespace vox::testing
