// The front-end on arbitrary bytes as a waveform file: open it with
// libsndfile, convert its rate in place, analyse it and write the feature
// file, with the settings of the enrolment and verification pipelines.

#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "FeatureExtractor.h"
#include "c_handles.h"
#include "fuzz_home.h"
#include "pipelines.h"

namespace {

// Inputs that cost far more than their size, skipped here unless
// VP_FUZZ_KEEP_SLOW is set (which is how they are hunted for): otherwise each
// smoke run would stop at the first one it meets, as a timeout.
// - Rates outside 4000 ... 192000 Hz and recordings longer than 30 minutes,
//   which the engine is to refuse before converting them: until it does, a
//   header saying 1 Hz turns 2000 frames into 16 million (minutes per input).
// - Many channels: the conversion designs one high-quality filter per channel
//   (about 13 ms of CPU and 1 MB each), so a 4 KB file of 1024 channels takes
//   over 10 s and 1 GB.
constexpr int kLowestRateHz = 4000;
constexpr int kHighestRateHz = 192000;
constexpr double kLongestSeconds = 30.0 * 60.0;
constexpr int kMostChannels = 32;

bool KeepSlowInputs() {
  const char* keep = std::getenv("VP_FUZZ_KEEP_SLOW");
  return keep != nullptr && *keep != '\0';
}

bool ObviouslyHugeWork(const std::string& path) {
  SF_INFO info{};
  if (!vp::SndfilePtr(sf_open(path.c_str(), SFM_READ, &info))) return false;
  if (info.samplerate < kLowestRateHz || info.samplerate > kHighestRateHz) return true;
  if (info.channels > kMostChannels) return true;
  return static_cast<double>(info.frames) / info.samplerate > kLongestSeconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool keep_slow = KeepSlowInputs();
  const vp::fuzz::ScratchFolder scratch;
  const std::string wave = scratch.Path("input.wav");
  const std::string features = scratch.Path("input.mfc");
  vp::fuzz::WriteBytes(wave, std::span(data, size));
  if (!keep_slow && ObviouslyHugeWork(wave)) return -1;  // -1: not added to the corpus

  FeatureExtractor extractor;
  if (extractor.Configure(vp::PipelineFeatureConfig(wave, features)) != 1) {
    vp::fuzz::Finding("the pipelines' settings were not accepted");
  }
  const int extracted = extractor.Extract();
  const bool written = std::filesystem::exists(features);
  if (extracted == 1 && !written) vp::fuzz::Finding("Extract returned 1 without a feature file");
  if (extracted != 1 && written) vp::fuzz::Finding("Extract failed but left a feature file");
  return 0;
}
