/*
 * Builds the transition matrices for a model list and formats the model texts: mean and covariance
 * blocks, the floor line and the transition file. The functions share no state. EmitTransitionFile
 * expects the matrices from MakeTransitions in list order, one per state count, and hands its text
 * to a sink piece by piece, stopping when the sink returns false. FormatTransitionFile uses a sink
 * that collects those pieces in a string.
 */
#include "vp/model/model_files.h"

#include <cassert>
#include <charconv>

#include "vp/model/number_text.h"

namespace vp {
namespace {

constexpr double kEntryToFirstState = 1.0;
constexpr double kStayProbability = 0.5;
constexpr double kMoveProbability = 0.5;
static_assert(kStayProbability + kMoveProbability == 1.0, "an emitting state's row must sum to 1");
// Entries with this state count (no emitting state) after the first are not written.
constexpr std::int32_t kSkippedStateCount = 2;

void AppendInteger(std::string& out, std::int64_t value) {
  // A 64-bit integer needs at most 19 digits and a sign, so 24 bytes suffice and the error code
  // needs no check.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace

std::vector<TransitionMatrix> MakeTransitions(std::span<const std::int32_t> state_counts) {
  std::vector<TransitionMatrix> matrices;
  matrices.reserve(state_counts.size());
  for (const std::int32_t side : state_counts) {
    assert(side >= 2 && "a state count holds at least the entry and exit states");
    const auto n = static_cast<std::size_t>(side);
    matrices.push_back(TransitionMatrix{side, std::vector<double>(n * n, 0.0)});
  }
  // Entry 0 keeps its all-zero matrix; the transition file has a fixed block in its place.
  for (std::size_t i = 1; i < matrices.size(); ++i) {
    TransitionMatrix& t = matrices[i];
    t.at(0, 1) = kEntryToFirstState;
    // States 1 to side - 2 emit. For side 4, rows 1 and 2 are filled, and the second of them moves
    // into exit state 3, whose own row stays zero.
    for (std::int32_t j = 1; j <= t.side - 2; ++j) {
      t.at(j, j) = kStayProbability;
      t.at(j, j + 1) = kMoveProbability;
    }
  }
  return matrices;
}

std::string FormatModelBlock(std::span<const double> mean, std::span<const double> variance) {
  std::string block;
  block.reserve(16 * (mean.size() + variance.size()) + 16);
  block += "mean ";
  for (const double value : mean) {
    AppendScientific(block, value);
    block += ' ';
  }
  block += "\ncovar ";
  for (const double value : variance) {
    AppendScientific(block, value);
    block += ' ';
  }
  block += '\n';
  return block;
}

std::string FormatFloorLine(std::span<const double> variance, double floor_scale) {
  std::string line;
  line.reserve(16 * variance.size() + 1);
  // No separator is added: three values of 0.012 come out as one run of 36 characters.
  for (const double value : variance) AppendScientific(line, floor_scale * value);
  line += '\n';
  return line;
}

bool EmitTransitionFile(std::span<const std::int32_t> state_counts, std::span<const TransitionMatrix> matrices,
                        const std::function<bool(std::string_view)>& sink) {
  assert(state_counts.size() == matrices.size() && "one matrix per model-list entry");
  std::int64_t skipped = 0;
  // The loop starts at 1, so a first entry with two states is still counted. State counts 5, 2, 3,
  // 2, 4 give 5 - 2 = 3.
  for (std::size_t i = 1; i < state_counts.size(); ++i) {
    if (state_counts[i] == kSkippedStateCount) ++skipped;
  }
  std::string text = "num_transitions = ";
  AppendInteger(text, static_cast<std::int64_t>(state_counts.size()) - skipped);
  text += "\n0. 2\n 0.0 0.0\n 0.0 0.0\n\n";
  if (!sink(text)) return false;

  std::int64_t skipped_before = 0;
  for (std::size_t i = 1; i < state_counts.size(); ++i) {
    const std::int32_t side = state_counts[i];
    if (side == kSkippedStateCount) {
      ++skipped_before;
      continue;
    }
    text.clear();
    AppendInteger(text, static_cast<std::int64_t>(i) - skipped_before);  // numbered 1, 2, 3 ... without gaps
    text += ". ";
    AppendInteger(text, side);
    text += '\n';
    const TransitionMatrix& t = matrices[i];
    for (std::int32_t row = 0; row < side; ++row) {
      for (std::int32_t column = 0; column < side; ++column) {
        text += ' ';
        AppendScientific(text, t.at(row, column));
      }
      text += '\n';
    }
    text += '\n';
    if (!sink(text)) return false;
  }
  return true;
}

std::string FormatTransitionFile(std::span<const std::int32_t> state_counts,
                                 std::span<const TransitionMatrix> matrices) {
  std::string text;
  // This sink never refuses a piece, so the returned bool carries no news.
  EmitTransitionFile(state_counts, matrices, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace vp
