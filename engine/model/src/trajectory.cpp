#include "vp/model/trajectory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "vp/platform/file_handle.h"
#include "vp/model/line_reader.h"
#include "vp/model/number_text.h"
#include "vp/model/token_splitter.h"

namespace vp {
namespace {

constexpr std::int64_t kFullTermPercent = 100;
constexpr std::int64_t kNoTermPercent = 0;
constexpr std::int64_t kTermPenaltyPercent = 150;
// Truncation to int32 is defined for values strictly between these two.
constexpr double kBelowInt32Min = -2147483649.0;
constexpr double kAboveInt32Max = 2147483648.0;
// The quick spread test decides only when the exact variance lies at least
// this far (relative) from the squared limit; closer calls use the literal
// floating-point formula, so the result is always that formula's.
constexpr long double kQuickTestMargin = 1e-6L;
// Keeps the window's double sums exact, so that the literal formula and the
// exact integer variance agree up to rounding.
constexpr std::int64_t kExactSumLimit = std::int64_t{1} << 50;

// Wide enough for n * sum v^2 of any window of 32-bit values.
__extension__ typedef __int128 WideInt;

// Feature lines are split at runs of ':' and ' '.
using FrameTokens = TokenSplitter<' ', ':'>;

// Parses the first count numbers of line into frame. False when the line holds
// fewer or a number cannot be truncated to int32.
bool ParseFrame(std::string_view line, int count, FeatureFrame& frame) {
  frame.values.reserve(static_cast<std::size_t>(count));
  FrameTokens tokens(line);
  while (static_cast<int>(frame.values.size()) < count) {
    double value = 0.0;
    if (!tokens.NextNumber(value)) return false;
    if (!(value > kBelowInt32Min && value < kAboveInt32Max)) return false;  // NaN fails too
    frame.values.push_back(static_cast<std::int32_t>(value));              // toward zero
  }
  frame.flags.assign(static_cast<std::size_t>(count), 0);
  return true;
}

// Running sums of the window [start, end) of one coefficient.
struct WindowSums {
  std::int64_t sum = 0;
  std::int64_t abs_sum = 0;
  WideInt square_sum = 0;

  void Add(std::int32_t v) {
    sum += v;
    abs_sum += std::llabs(static_cast<long long>(v));
    square_sum += static_cast<WideInt>(v) * v;
  }
};

// Whether the sample standard deviation of values (n >= 2) exceeds limit, as
// the literal formula decides it; sums speed up the clear cases.
bool SpreadExceeds(std::span<const double> values, const WindowSums& sums, double limit) {
  const auto n = static_cast<std::int64_t>(values.size());
  if (limit > 0.0 && sums.abs_sum < kExactSumLimit) {
    // Exact: variance = (n * sum v^2 - (sum v)^2) / (n (n - 1)).
    const WideInt numerator = static_cast<WideInt>(n) * sums.square_sum - static_cast<WideInt>(sums.sum) * sums.sum;
    const long double variance = static_cast<long double>(numerator) / (static_cast<long double>(n) * (n - 1));
    const long double limit_squared = static_cast<long double>(limit) * limit;
    if (variance > limit_squared * (1.0L + kQuickTestMargin)) return true;
    if (variance < limit_squared * (1.0L - kQuickTestMargin)) return false;
  }
  return SampleStandardDeviation(values) > limit;
}

// Flags the change points of coefficient c over all frames.
void FlagCoefficient(std::vector<FeatureFrame>& frames, std::size_t c, double limit, std::vector<double>& window) {
  window.clear();
  std::size_t start = 0;  // frame position of window[0]; the window is contiguous
  WindowSums sums;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (window.size() >= 2 && SpreadExceeds(window, sums, limit)) {
      double total = 0.0;
      for (const double v : window) total += v;
      const double mean = total / static_cast<double>(window.size());
      std::size_t closest = 0;
      for (std::size_t d = 1; d < window.size(); ++d) {
        if (std::fabs(mean - window[d]) < std::fabs(mean - window[closest])) closest = d;  // earliest wins ties
      }
      frames[start + closest].flags[c] = 1;
      window.clear();
      sums = WindowSums{};
      start = i;
    }
    const std::int32_t value = frames[i].values[c];
    window.push_back(static_cast<double>(value));
    sums.Add(value);
  }
}

std::vector<std::int32_t> CountFlags(const std::vector<FeatureFrame>& frames, int coefficient_count) {
  std::vector<std::int32_t> counts(static_cast<std::size_t>(coefficient_count), 0);
  for (const FeatureFrame& frame : frames) {
    for (std::size_t c = 0; c < counts.size(); ++c) counts[c] += frame.flags[c];
  }
  return counts;
}

}  // namespace

double SampleStandardDeviation(std::span<const double> values) {
  double total = 0.0;
  for (const double v : values) total += v;
  const double n = static_cast<double>(values.size());
  const double mean = total / n;
  double squares = 0.0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / (n - 1.0));
}

std::optional<std::vector<FeatureFrame>> SegmentTrajectories(const std::string& path, int coefficient_count,
                                                             double spread_limit) {
  if (coefficient_count < 0) return std::nullopt;
  FilePtr file = OpenFile(path, "rb");
  if (!file) return std::nullopt;
  std::vector<FeatureFrame> frames;
  LineReader reader(file.get());
  std::string_view line;
  while (reader.Next(line)) {
    FeatureFrame frame;
    if (!ParseFrame(line, coefficient_count, frame)) return std::nullopt;
    frames.push_back(std::move(frame));
  }
  if (reader.Failed()) return std::nullopt;

  std::vector<double> window;
  for (std::size_t c = 0; c < static_cast<std::size_t>(coefficient_count); ++c) {
    FlagCoefficient(frames, c, spread_limit, window);
  }
  return frames;
}

std::int32_t TrajectoryTerm(std::int32_t count1, std::int32_t count2) {
  const std::int64_t total = std::int64_t{count1} + count2;
  if (total == 0) return static_cast<std::int32_t>(kFullTermPercent);  // neither file changes: they agree
  const std::int64_t difference = std::llabs(std::int64_t{count1} - count2);
  const std::int64_t term = kFullTermPercent - (kTermPenaltyPercent * difference) / total;
  return static_cast<std::int32_t>(std::max<std::int64_t>(term, kNoTermPercent));
}

std::optional<double> TrajectorySimilarity(const std::string& first_feature_path,
                                           const std::string& second_feature_path,
                                           const std::function<void(long)>& progress) {
  const auto frames1 = SegmentTrajectories(first_feature_path, kTrajectoryCoefficients, kSpreadLimit);
  if (!frames1) return std::nullopt;
  if (progress) progress(kProgressFirstFileRead);
  const auto frames2 = SegmentTrajectories(second_feature_path, kTrajectoryCoefficients, kSpreadLimit);
  if (!frames2) return std::nullopt;
  if (progress) progress(kProgressSecondFileRead);

  const std::vector<std::int32_t> counts1 = CountFlags(*frames1, kTrajectoryCoefficients);
  const std::vector<std::int32_t> counts2 = CountFlags(*frames2, kTrajectoryCoefficients);
  std::int64_t sum = 0;
  for (std::size_t c = 0; c < counts1.size(); ++c) sum += TrajectoryTerm(counts1[c], counts2[c]);
  return static_cast<double>(sum) / static_cast<double>(kTrajectoryCoefficients);
}

}  // namespace vp
