// The model's file readers on arbitrary bytes: the variance line of a model
// file (ReadVariances, then the variance similarity it feeds) and the model
// list (ReadModelList, then the transition file made from it).

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_home.h"
#include "vp/model/model_files.h"
#include "vp/model/model_list.h"
#include "vp/model/model_reader.h"
#include "vp/model/scoring.h"
#include "vp/platform/file_handle.h"

namespace {

// The reader caps a list at 2^24 transition cells, seconds of formatting per
// input; the transition file is made only for lists far below that, so that
// the fuzzer spends its time on the readers.
constexpr std::int64_t kLargestTransitionCellsFormatted = std::int64_t{1} << 16;

void CheckVariances(const std::string& path) {
  const auto variances = vp::ReadVariances(path);
  if (!variances) return;
  const auto self = vp::VarianceSimilarity(*variances, *variances);
  if (self && *self != 100.0) vp::fuzz::Finding("a model is not 100 % similar to itself");
}

void CheckModelList(const std::string& path) {
  vp::FilePtr file = vp::OpenFile(path, "rb");
  if (!file) vp::fuzz::Finding("cannot open the input");
  const auto list = vp::ReadModelList(file.get());
  if (!list) return;
  if (list->state_counts.size() > vp::kModelListCapacity) vp::fuzz::Finding("a list above its capacity");
  if (list->state_counts.empty() ? list->last_count != 0
                                 : list->last_count + vp::kNonEmittingStates != list->state_counts.back()) {
    vp::fuzz::Finding("the last count does not match the last entry");
  }
  std::int64_t cells = 0;
  for (const std::int32_t states : list->state_counts) {
    if (states < vp::kNonEmittingStates) vp::fuzz::Finding("an entry with fewer than two states");
    cells += std::int64_t{states} * states;
  }
  if (cells > vp::kMaxTransitionCells) vp::fuzz::Finding("a list above the transition cell cap");
  if (cells > kLargestTransitionCellsFormatted) return;

  const auto matrices = vp::MakeTransitions(list->state_counts);
  if (matrices.size() != list->state_counts.size()) vp::fuzz::Finding("a matrix count other than the entry count");
  std::size_t bytes = 0;
  const bool emitted = vp::EmitTransitionFile(list->state_counts, matrices, [&bytes](std::string_view piece) {
    bytes += piece.size();
    return true;
  });
  if (!emitted || bytes == 0) vp::fuzz::Finding("no transition file for a list that was read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vp::fuzz::ScratchFolder scratch;
  const std::string path = scratch.Path("input.text");
  vp::fuzz::WriteBytes(path, std::span(data, size));
  CheckVariances(path);
  CheckModelList(path);
  return 0;
}
