// vp::kit::Record through VoxEngine's locked recorder, with ALSA's file
// plugin as the capture device: the file holds the device's audio and is
// owner-only, the clock is told the time and can stop the recording, and a
// length out of range starts nothing.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit_fixture.h"
#include "vp/kit/record.h"
#include "vp/testing/file_capture_device.h"

namespace vp::kit::testing {
namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

class KitRecordTest : public KitTest {
 public:
  void SetUp() override {
    KitTest::SetUp();
    // VoxEngine leaves a copy of every recording beside Voxbridge.so: the
    // test registers copies of the modules in a folder of its own.
    const std::string modules = home_.Path("modules");
    fs::create_directories(modules);
    for (const auto& [from, to] : {std::pair{VP_ENGINE_MODULE, "vocaproof.so"}, std::pair{VP_CLIENT_MODULE, "Voxbridge.so"}}) {
      fs::copy_file(from, modules + "/" + to);
      std::shared_ptr<vp::Module> module;
      std::string why;
      ASSERT_EQ(vp::Module::Load(modules + "/" + to, module, &why), vp::Status::kOk) << why;
      ASSERT_EQ(module->RegisterServer(), vp::Status::kOk) << to;
    }
    speech_ = vp::testing::LoadSpeech(22050, 1);
    vp::testing::UseFileDevice(home_, speech_);
  }

  std::vector<std::int16_t> speech_;
};

TEST_F(KitRecordTest, RecordsTheDeviceIntoAnOwnerOnlyFileTellingTheClock) {
  const std::string take = Recording("take.wav");
  // A file already there, readable by others, is replaced by an owner-only one.
  vp::testing::WriteText(take, "old");
  ASSERT_EQ(::chmod(take.c_str(), 0644), 0);
  std::vector<std::pair<double, double>> told;
  RecordOptions options;
  options.seconds = 1;
  options.clock = [&told](double seconds, double total) {
    told.emplace_back(seconds, total);
    return true;
  };
  const Result<void> recorded = Record(take, options);
  ASSERT_TRUE(recorded.ok()) << recorded.error().reason;

  const vp::testing::Wave wave = vp::testing::ReadWave(take);
  EXPECT_EQ(wave.info.samplerate, 22050);
  EXPECT_EQ(wave.info.channels, 1);
  ASSERT_GE(wave.samples.size(), 22050u);
  EXPECT_TRUE(std::equal(wave.samples.begin(), wave.samples.begin() + 22050, speech_.begin()));
  EXPECT_EQ(ModeOf(take), 0600u);
  // Rising times of the one length, the last the whole length.
  ASSERT_GE(told.size(), 2u);
  for (std::size_t i = 1; i < told.size(); ++i) EXPECT_LE(told[i - 1].first, told[i].first);
  for (const auto& [seconds, total] : told) EXPECT_EQ(total, 1.0);
  EXPECT_EQ(told.back().first, 1.0);
}

TEST_F(KitRecordTest, AClockThatAsksToStopCancelsTheRecordingAndWritesNoFile) {
  RecordOptions options;
  options.seconds = 5;
  int calls = 0;
  options.clock = [&calls](double, double) { return ++calls < 3; };
  const Result<void> recorded = Record(Recording("take.wav"), options);
  ASSERT_FALSE(recorded.ok());
  EXPECT_EQ(recorded.error().kind, Error::Kind::kCancelled);
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(fs::exists(Recording("take.wav")));
  // The recorder is free again.
  options.seconds = 1;
  options.clock = {};
  const Result<void> again = Record(Recording("take.wav"), options);
  EXPECT_TRUE(again.ok()) << again.error().reason;
}

TEST_F(KitRecordTest, ALengthOutOfRangeOrNoFileStartsNothing) {
  const struct {
    const char* name;
    double seconds;
    const char* file;
  } cases[] = {
      {"too short", 0.5, "take.wav"},
      {"too long", 60.5, "take.wav"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "take.wav"},
      {"infinite", std::numeric_limits<double>::infinity(), "take.wav"},
      {"no file", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordOptions options;
    options.seconds = c.seconds;
    const std::string file = *c.file == '\0' ? std::string() : Recording(c.file);
    const Result<void> recorded = Record(file, options);
    ASSERT_FALSE(recorded.ok());
    EXPECT_EQ(recorded.error().kind, Error::Kind::kInvalidArgument);
    EXPECT_FALSE(fs::exists(Recording("take.wav")));
  }
  EXPECT_FALSE(fs::exists(home_.Path("system/vop.wav")));
}

}  // namespace
}  // namespace vp::kit::testing
