#pragma once
// Feature rows of an utterance: T rows of `stride` doubles, stored row after
// row in one buffer. Column 0 ... W-1 is the static block (log energy, log
// filterbank, cepstra), W ... 2W-1 the deltas, 2W ... 3W-1 the accelerations.

#include <cstddef>
#include <span>

namespace vp {

struct FeatureRows {
  std::span<double> values;  // row_count * stride
  int row_count = 0;
  int stride = 0;

  double& at(int row, int column) const {
    return values[static_cast<std::size_t>(row) * stride + column];
  }
};

}  // namespace vp
