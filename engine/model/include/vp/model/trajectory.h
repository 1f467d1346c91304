#pragma once
// Trajectory similarity: how alike two feature files are in how often each
// static coefficient changes its level.
//
// SegmentTrajectories reads the first coefficient_count numbers of every line,
// truncated toward zero to integers, and walks each coefficient c through the
// frames with a window of consecutive frames. Before frame i joins, a window of
// two or more values whose sample standard deviation
//
//   sqrt( sum (v - m)^2 / (n - 1) ),   m = mean of the n values
//
// exceeds the spread limit is closed: the frame whose value is closest to m
// (the earliest on a tie) gets flag c, and the window starts again with frame
// i. The last window is dropped without a flag. Example for one coefficient
// with values 0, 0, 3, x: at the fourth frame the window {0, 0, 3} has spread
// 1.73 > 1.2, so the first frame (distance 1 from m = 1, tied with the second)
// is flagged.
//
// TrajectorySimilarity counts the flags of each coefficient in both files and
// scores each coefficient in integer arithmetic (quotient truncated):
//
//   term = max(0, 100 - (150 * |count1 - count2|) / (count1 + count2))   (100 when both are 0)
//
// so counts 4/2 give 50, 3/2 give 70, 4/1 give 10. A term is a similarity in
// percent, never below 0: the bare formula would go down to -50 for counts
// that differ more than fivefold (1/0, a recording without change points
// against speech), pulling the verification score below 0. The result is the
// mean of the 15 terms, between 0 and 100.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vp/layout/pipeline_layout.h"

namespace vp {

// The static block: c1 .. c14 and log energy.
inline constexpr int kTrajectoryCoefficients = kPipelineComparedColumns;
inline constexpr double kSpreadLimit = 1.2;
// Progress values reported after reading the first and the second file.
inline constexpr long kProgressFirstFileRead = 60;
inline constexpr long kProgressSecondFileRead = 80;

// One line of a feature file as the segmentation sees it.
struct FeatureFrame {
  std::vector<std::int32_t> values;  // the first coefficient_count numbers, truncated
  std::vector<std::uint8_t> flags;   // flag c = 1: change point of coefficient c
};

// The frames of the feature file at path with their flags set. nullopt when
// the file cannot be opened or read, when a line holds fewer than
// coefficient_count numbers (lines are split at runs of ':' and ' '), or when
// a number is not finite or lies outside the 32-bit range (such a file was not
// written by the front-end; it is refused rather than clamped).
std::optional<std::vector<FeatureFrame>> SegmentTrajectories(const std::string& path, int coefficient_count,
                                                             double spread_limit);

// The similarity of the two feature files in percent, as drawn above. Calls
// progress(60) after reading the first file and progress(80) after reading the
// second (progress may be empty). nullopt when either file fails
// SegmentTrajectories; a first file that fails returns at once without a
// progress call, a second one after the 60.
std::optional<double> TrajectorySimilarity(const std::string& first_feature_path,
                                           const std::string& second_feature_path,
                                           const std::function<void(long)>& progress);

// The term of one coefficient from its two flag counts (both >= 0).
std::int32_t TrajectoryTerm(std::int32_t count1, std::int32_t count2);

// sqrt(sum (v - m)^2 / (n - 1)) for n >= 2 values, in this order of operations.
double SampleStandardDeviation(std::span<const double> values);

}  // namespace vp
