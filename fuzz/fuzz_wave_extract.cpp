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
#include "fuzz_home.h"
#include "pipelines.h"

namespace {

// The engine is to refuse recordings outside 4000 ... 192000 Hz or longer
// than 30 minutes before converting them. Until it does, such a header (a
// rate of 1 Hz over a few thousand frames converts to millions) costs minutes
// per input and each smoke run would stop at its first one. They are skipped
// here unless VP_FUZZ_KEEP_SLOW is set, which is how they are hunted for.
constexpr int kLowestRateHz = 4000;
constexpr int kHighestRateHz = 192000;
constexpr double kLongestSeconds = 30.0 * 60.0;

bool KeepSlowInputs() {
  const char* keep = std::getenv("VP_FUZZ_KEEP_SLOW");
  return keep != nullptr && *keep != '\0';
}

bool ObviouslyHugeWork(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return false;
  sf_close(file);
  if (info.samplerate < kLowestRateHz || info.samplerate > kHighestRateHz) return true;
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
