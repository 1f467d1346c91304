#pragma once
// Mean and variance of every feature component over the lines of a feature
// file, in one pass.
//
// For N lines (frames) and every component k:
//   mean[k]     = sum[k] / N
//   variance[k] = sumSquares[k] / (N - 1) - mean[k] * mean[k]
// (sumSquares is divided by N - 1 and the squared mean subtracted unscaled:
// this exact formula, not a textbook estimate).
//
// A line is split at runs of spaces; its first D numbers (C atof rules) go to
// components 0 .. D-1, further numbers are ignored. The frame buffer carries
// over: a component a line does not carry keeps the previous line's value (0
// before any line carried it), and every line, the empty one included, adds
// the square of every component of the buffer to sumSquares.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vp {

// Fewer frames divide by N - 1 = 0: no statistics.
inline constexpr std::int64_t kMinTrainingFrames = 2;

struct FeatureSums {
  explicit FeatureSums(std::size_t dimension)
      : frame(dimension), sum(dimension), sum_squares(dimension), changes(dimension, 0) {}
  std::vector<double> frame;        // x, the last value of every component
  std::vector<double> sum;          // sum[k]
  std::vector<double> sum_squares;  // sumSquares[k]
  std::vector<char> changes;        // whether component k ever differed from its first frame's value
  std::vector<double> first;        // every component's value in the first frame
  std::int64_t frame_count = 0;     // N
};

struct GaussianStatistics {
  std::vector<double> mean;
  std::vector<double> variance;
};

// Adds one line (without its line end) as one frame.
void AccumulateLine(std::string_view line, FeatureSums& sums);

// Mean and variance from the sums; nullopt when there are fewer than
// kMinTrainingFrames frames, any result is not a finite number, or a component
// holds the same value in every frame. Such a component is degenerate: the
// formula above still gives it a variance (x^2 / (N - 1) for a constant x),
// but the recording carries no voice in it (silence, a constant level, a
// steady tone), and comparing it with speech means nothing.
std::optional<GaussianStatistics> FinishStatistics(const FeatureSums& sums);

// Reads every line of the open stream (not closed here) with D = dimension.
// nullopt on a read error, for fewer than two frames, for statistics that
// are not finite or for a component that never changes.
std::optional<GaussianStatistics> EstimateGaussian(std::FILE* features, std::size_t dimension);

}  // namespace vp
