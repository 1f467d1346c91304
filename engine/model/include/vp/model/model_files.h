#pragma once
// Text of the three files a training run writes. Numbers use the C "%e" form
// (see AppendScientific); lines end with "\n".
//
// Model file, R identical blocks of two lines, every number followed by a space:
//   mean 1.000000e+00 2.000000e+00 ... \n
//   covar 6.000000e+00 6.000000e+00 ... \n
//
// Floor file, one line, the numbers without any separator:
//   1.200000e-026.000000e-03...\n
//
// Transition file, for state counts {5, 3, 2, 4} (n = 3, 1, 0, 2):
//   num_transitions = 3          <- entries minus skipped ones
//   0. 2                         <- fixed block in place of entry 0
//    0.0 0.0
//    0.0 0.0
//                                <- empty line
//   1. 3                         <- entry 1: number without gaps, side
//    0.000000e+00 1.000000e+00 0.000000e+00
//    ... (side rows)
//                                <- empty line
//   2. 4                         <- entry 3; entry 2 (side 2) is skipped
//   ...

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vp {

// Square matrix of doubles, row-major.
struct TransitionMatrix {
  std::int32_t side = 0;
  std::vector<double> cells;  // side * side values

  double& at(std::int32_t row, std::int32_t column) {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(side) + static_cast<std::size_t>(column)];
  }
  double at(std::int32_t row, std::int32_t column) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(side) + static_cast<std::size_t>(column)];
  }
};

// One all-zero matrix per state count. Every entry after the first then gets
// the left-to-right pattern: T[0][1] = 1 and T[j][j] = T[j][j+1] = 0.5 for
// j = 1 .. side-2; the last row stays 0. For side 5:
//   0 1   0   0   0
//   0 0.5 0.5 0   0
//   0 0   0.5 0.5 0
//   0 0   0   0.5 0.5
//   0 0   0   0   0
// Entry 0 keeps its zero matrix (it is never written). Every count must be >= 2.
std::vector<TransitionMatrix> MakeTransitions(std::span<const std::int32_t> state_counts);

// One block of the model file: the "mean" line and the "covar" line.
std::string FormatModelBlock(std::span<const double> mean, std::span<const double> variance);

// The floor line: floor_scale * variance[k] for every k, no separators.
std::string FormatFloorLine(std::span<const double> variance, double floor_scale);

// The transition file for the given state counts and matrices (one per count,
// as MakeTransitions gives them), handed to sink piece by piece (the header,
// then one piece per written matrix) so that a long list is never held whole.
// Stops and returns false as soon as sink returns false.
bool EmitTransitionFile(std::span<const std::int32_t> state_counts, std::span<const TransitionMatrix> matrices,
                        const std::function<bool(std::string_view)>& sink);

// The same text as one string.
std::string FormatTransitionFile(std::span<const std::int32_t> state_counts,
                                 std::span<const TransitionMatrix> matrices);

}  // namespace vp
