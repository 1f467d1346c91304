// The feature-file readers of the model on arbitrary bytes: the statistics of
// a training run (EstimateGaussian), the trajectory segmentation and the
// trajectory similarity of two files.
//
// Input: the first feature file, optionally followed by a NUL byte and the
// second one (front-end feature files never hold a NUL). Without a NUL both
// files are the whole input.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "vp/model/ModelConfig.h"
#include "vp/model/feature_statistics.h"
#include "fuzz_home.h"
#include "vp/model/trajectory.h"
#include "vp/platform/file_handle.h"

namespace {

void CheckStatistics(const std::string& path) {
  vp::FilePtr file = vp::OpenFile(path, "rb");
  if (!file) vp::fuzz::Finding("cannot open the input");
  const auto stats = vp::EstimateGaussian(file.get(), vp::kModelDimension);
  if (!stats) return;
  if (stats->mean.size() != vp::kModelDimension || stats->variance.size() != vp::kModelDimension) {
    vp::fuzz::Finding("statistics of another dimension");
  }
  for (std::size_t k = 0; k < stats->mean.size(); ++k) {
    if (!std::isfinite(stats->mean[k]) || !std::isfinite(stats->variance[k])) {
      vp::fuzz::Finding("statistics that are not finite");
    }
  }
}

void CheckSegmentation(const std::string& path) {
  const auto frames = vp::SegmentTrajectories(path, vp::kTrajectoryCoefficients, vp::kSpreadLimit);
  if (!frames) return;
  for (const vp::FeatureFrame& frame : *frames) {
    if (frame.values.size() != vp::kTrajectoryCoefficients || frame.flags.size() != vp::kTrajectoryCoefficients) {
      vp::fuzz::Finding("a frame of another width");
    }
    for (const std::uint8_t flag : frame.flags) {
      if (flag > 1) vp::fuzz::Finding("a flag other than 0 or 1");
    }
  }
}

void CheckSimilarity(const std::string& first, const std::string& second) {
  int calls = 0;
  const auto similarity = vp::TrajectorySimilarity(first, second, [&calls](long) { ++calls; });
  if (!similarity) return;
  if (calls != 2) vp::fuzz::Finding("a similarity without both progress calls");
  if (!(*similarity >= 0.0 && *similarity <= 100.0)) vp::fuzz::Finding("a similarity outside 0 ... 100");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vp::fuzz::ScratchFolder scratch;
  const std::span<const std::uint8_t> input(data, size);
  std::size_t split = 0;
  while (split < size && data[split] != 0) ++split;
  const std::string first = scratch.Path("first.mfc");
  const std::string second = scratch.Path("second.mfc");
  if (split < size) {
    vp::fuzz::WriteBytes(first, input.first(split));
    vp::fuzz::WriteBytes(second, input.subspan(split + 1));
  } else {
    vp::fuzz::WriteBytes(first, input);
    vp::fuzz::WriteBytes(second, input);
  }

  const std::string whole = scratch.Path("whole.mfc");
  vp::fuzz::WriteBytes(whole, input);
  CheckStatistics(whole);
  CheckSegmentation(whole);
  CheckSimilarity(first, second);
  return 0;
}
