#include "vp/model/feature_statistics.h"

#include <cmath>

#include "vp/model/line_reader.h"
#include "vp/model/number_text.h"
#include "vp/model/token_splitter.h"

namespace vp {

void AccumulateLine(std::string_view line, FeatureSums& sums) {
  const std::size_t dimension = sums.frame.size();
  sums.frame_count += 1;
  SpaceTokens tokens(line);
  for (std::size_t k = 0; k < dimension && tokens.NextNumber(sums.frame[k]); ++k) sums.sum[k] += sums.frame[k];
  for (std::size_t c = 0; c < dimension; ++c) sums.sum_squares[c] += sums.frame[c] * sums.frame[c];
  if (sums.frame_count == 1) {
    sums.first = sums.frame;
  } else {
    for (std::size_t c = 0; c < dimension; ++c) {
      if (sums.frame[c] != sums.first[c]) sums.changes[c] = 1;
    }
  }
}

std::optional<GaussianStatistics> FinishStatistics(const FeatureSums& sums) {
  if (sums.frame_count < kMinTrainingFrames) return std::nullopt;
  const auto n = static_cast<double>(sums.frame_count);
  GaussianStatistics stats;
  stats.mean.resize(sums.sum.size());
  stats.variance.resize(sums.sum.size());
  for (std::size_t k = 0; k < sums.sum.size(); ++k) {
    stats.mean[k] = sums.sum[k] / n;
    stats.variance[k] = sums.sum_squares[k] / (n - 1.0) - stats.mean[k] * stats.mean[k];
    if (!std::isfinite(stats.mean[k]) || !std::isfinite(stats.variance[k])) return std::nullopt;
    // A constant 7 over three frames gives 147 / 2 - 49 = 24.5, so only this flag reveals that
    // nothing changed.
    if (!sums.changes[k]) return std::nullopt;
  }
  return stats;
}

std::optional<GaussianStatistics> EstimateGaussian(std::FILE* features, std::size_t dimension) {
  FeatureSums sums(dimension);
  LineReader reader(features);
  std::string_view line;
  while (reader.Next(line)) AccumulateLine(line, sums);
  if (reader.Failed()) return std::nullopt;
  return FinishStatistics(sums);
}

}  // namespace vp
