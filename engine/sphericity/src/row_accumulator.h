#pragma once
// Gathers the sufficient statistics of feature rows one row at a time.
//
// Rows are copied, less the first row (the origin), into a chunk of
// kChunkRows rows; a full chunk X_b (rows x 15 per block) is folded into the
// sums at once, Σ(x - o) += column sums of X_b and Σ(x - o)(x - o)ᵀ += X_bᵀ X_b
// (a symmetric rank-k update of the lower triangle, which Eigen runs as a
// blocked matrix product). Finish() moves the sums to the origin:
//
//   Σx    = S1 + n o
//   Σxxᵀ  = S2 + o S1ᵀ + S1 oᵀ + n o oᵀ        (in long double)
//
// Sums about a point near the mean keep their terms at the size of the
// spread, not of the mean: a component of mean 100 and spread 0.01 would
// otherwise add squares of 10^4 whose rounding, summed over 10^5 frames, can
// reach the size of the variance itself.

#include <array>
#include <cstdint>

#include <Eigen/Dense>

#include "vp/sphericity/sphericity.h"

namespace vp::sphericity {

class RowAccumulator {
 public:
  static constexpr int kChunkRows = 256;

  RowAccumulator();
  RowAccumulator(const RowAccumulator&) = delete;
  RowAccumulator& operator=(const RowAccumulator&) = delete;

  // Adds one row of kRowWidth values.
  void Add(const double* row);
  // The statistics of every row added so far.
  RecordingStatistics Finish();

 private:
  using Chunk = Eigen::Matrix<double, Eigen::Dynamic, kRowWidth, Eigen::RowMajor>;
  using Square = Eigen::Matrix<double, kBlockWidth, kBlockWidth>;
  using Column = Eigen::Matrix<double, kBlockWidth, 1>;

  void Flush();

  Chunk chunk_;
  int rows_in_chunk_ = 0;
  std::int64_t frames_ = 0;
  std::array<double, kRowWidth> origin_{};
  std::array<Column, kBlockCount> sum_;    // Σ(x - o)
  std::array<Square, kBlockCount> outer_;  // Σ(x - o)(x - o)ᵀ, lower triangle
};

}  // namespace vp::sphericity
