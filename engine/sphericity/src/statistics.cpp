// Pooling of statistics and the statistics of rows held in memory.
#include <cmath>

#include "row_accumulator.h"

namespace vp::sphericity {

// Finish() has already moved each side's sums from its own origin back to zero, so they can be
// added term by term.
RecordingStatistics& RecordingStatistics::operator+=(const RecordingStatistics& other) {
  for (int b = 0; b < kBlockCount; ++b) {
    BlockStatistics& mine = blocks[b];
    const BlockStatistics& theirs = other.blocks[b];
    mine.frames += theirs.frames;
    for (std::size_t i = 0; i < mine.sum.size(); ++i) mine.sum[i] += theirs.sum[i];
    for (std::size_t i = 0; i < mine.sum_outer.size(); ++i) mine.sum_outer[i] += theirs.sum_outer[i];
  }
  return *this;
}

RowAccumulator::RowAccumulator() : chunk_(kChunkRows, kRowWidth) {
  // Eigen leaves fixed-size matrices uninitialised, and Flush() adds onto these. The chunk needs
  // no clearing, since only its filled rows are read.
  for (auto& sum : sum_) sum.setZero();
  for (auto& outer : outer_) outer.setZero();
}

void RowAccumulator::Add(const double* row) {
  // The origin must stay fixed once rows are stored, because all sums are taken about it.
  if (frames_ == 0) std::copy(row, row + kRowWidth, origin_.begin());
  // The chunk is row-major, so a row's values are contiguous and can be written through a plain
  // pointer.
  double* out = chunk_.row(rows_in_chunk_).data();
  for (int k = 0; k < kRowWidth; ++k) out[k] = row[k] - origin_[k];
  ++frames_;
  if (++rows_in_chunk_ == kChunkRows) Flush();
}

void RowAccumulator::Flush() {
  // Happens in Finish() when no row was added or the count is a multiple of 256.
  if (rows_in_chunk_ == 0) return;
  const auto rows = chunk_.topRows(rows_in_chunk_);
  for (int b = 0; b < kBlockCount; ++b) {
    const auto block = rows.middleCols(b * kBlockWidth, kBlockWidth);
    sum_[b] += block.colwise().sum().transpose();
    // Only the lower triangle is updated; Finish() reads just that half and mirrors it.
    outer_[b].selfadjointView<Eigen::Lower>().rankUpdate(block.transpose());
  }
  rows_in_chunk_ = 0;
}

RecordingStatistics RowAccumulator::Finish() {
  Flush();
  RecordingStatistics stats;
  const auto n = static_cast<long double>(frames_);
  for (int b = 0; b < kBlockCount; ++b) {
    BlockStatistics& block = stats.blocks[b];
    block.frames = static_cast<double>(frames_);
    const double* origin = origin_.data() + b * kBlockWidth;
    for (int i = 0; i < kBlockWidth; ++i) {
      const long double oi = origin[i];
      const long double s1i = sum_[b](i);
      block.sum[i] = static_cast<double>(s1i + n * oi);
      for (int j = 0; j <= i; ++j) {
        const long double oj = origin[j];
        const long double s1j = sum_[b](j);
        // For a single component with values 3 and 5, o = 3, S1 = 2, S2 = 4 and n = 2: 4 + 6 + 6 +
        // 18 = 34 = 9 + 25.
        const long double raw = static_cast<long double>(outer_[b](i, j)) + oi * s1j + s1i * oj + n * oi * oj;
        block.sum_outer[i * kBlockWidth + j] = static_cast<double>(raw);
        block.sum_outer[j * kBlockWidth + i] = static_cast<double>(raw);
      }
    }
  }
  return stats;
}

// A range of 30 gives 1 - 6.908, about -5.908; a wider range lowers the floor and keeps more rows.
double SpeechEnergyFloor(double range_db) { return 1.0 - std::log(10.0) * range_db / 10.0; }

RecordingStatistics StatisticsOfRows(std::span<const double> rows) {
  RowAccumulator accumulator;
  // Values after the last whole row are ignored: 100 values make two rows of 45 and the last 10
  // are left out.
  for (std::size_t at = 0; at + kRowWidth <= rows.size(); at += kRowWidth) accumulator.Add(rows.data() + at);
  return accumulator.Finish();
}

}  // namespace vp::sphericity
