// The front-end on arbitrary bytes as a waveform file: open it with
// libsndfile, convert its rate in place, analyse it and write the feature
// file, with the settings of the enrolment and verification pipelines.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "vp/frontend/FeatureExtractor.h"
#include "fuzz_home.h"
#include "vp/pipelines/pipelines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vp::fuzz::ScratchFolder scratch;
  const std::string wave = scratch.Path("input.wav");
  const std::string features = scratch.Path("input.mfc");
  vp::fuzz::WriteBytes(wave, std::span(data, size));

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
