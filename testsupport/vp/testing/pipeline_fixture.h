#pragma once
// Test fixture of the pipelines: a working folder with its training folder
// and model list, the speech fixtures copied into an input folder, and small
// recordings made on the spot.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "vp/pipelines/pipelines.h"
#include "vp/testing/scoped_test_home.h"

namespace vp::testing {

class PipelineTest : public ::testing::Test {
 protected:
  static constexpr std::uintmax_t kLargestHashedFile = 16 << 20;

  void SetUp() override {
    std::filesystem::create_directories(home_.root() / "work" / "train");
    std::filesystem::create_directories(home_.root() / "in");
    std::filesystem::copy_file(VP_DEFAULT_MODEL_LIST, home_.Path("work/ml1.text"));
    for (const char* name : {"alice1.wav", "alice2.wav", "alice3.wav", "alice4.wav", "armelle1.wav"}) {
      std::filesystem::copy_file(std::filesystem::path(VP_TEST_DATA_DIR) / "speech" / name,
                                 home_.root() / "in" / name);
    }
  }

  std::string In(const std::string& name) const { return home_.Path("in/" + name); }

  long Enrol(const std::string& user, const std::string& file) {
    events_.clear();
    return vp::Enrol(working_, users_, user, file, [this](long v) { events_.push_back(v); });
  }
  double Verify(const std::string& user, const std::string& file) {
    events_.clear();
    return vp::Verify(working_, users_, user, file, [this](long v) { events_.push_back(v); });
  }

  // Every file under folder with the size and a hash of its contents (links
  // by their target; large files by their size and time of writing).
  static std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
      const std::string name = std::filesystem::relative(item.path(), folder).string();
      if (item.is_symlink()) {
        files[name] = "-> " + std::filesystem::read_symlink(item.path()).string();
      } else if (item.is_regular_file() && item.file_size() > kLargestHashedFile) {
        files[name] = std::to_string(item.file_size()) + " bytes, written " +
                      std::to_string(item.last_write_time().time_since_epoch().count());
      } else if (item.is_regular_file()) {
        const std::string text = ReadText(item.path().string());
        files[name] = std::to_string(text.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(text));
      }
    }
    return files;
  }

  // A mono recording of samples at rate: 16-bit from shorts, 32-bit floating
  // point from floats.
  static void WriteWave(const std::string& path, int rate, const std::vector<short>& samples) {
    WriteMono(path, rate, SF_FORMAT_PCM_16, samples);
  }
  static void WriteWave(const std::string& path, int rate, const std::vector<float>& samples) {
    WriteMono(path, rate, SF_FORMAT_FLOAT, samples);
  }

  ScopedTestHome home_;
  std::string working_ = home_.Path("work/");
  UserRegistry users_;
  std::vector<long> events_;

 private:
  template <typename Sample>
  static void WriteMono(const std::string& path, int rate, int encoding, const std::vector<Sample>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | encoding;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    if constexpr (std::is_same_v<Sample, short>) {
      sf_write_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    } else {
      sf_write_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    }
    sf_close(out);
  }
};

}  // namespace vp::testing
