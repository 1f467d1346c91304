#include "vp/model/SpeakerModel.h"

#include <cassert>

#include "vp/platform/file_handle.h"
#include "vp/platform/file_io.h"
#include "vp/model/model_list.h"

namespace vp {

int SpeakerModel::Configure(const ModelConfig& config) {
  featurePath = config.featurePath;
  modelPath = config.modelPath;
  listPath = config.listPath;
  transitionPath = config.transitionPath;
  floorPath = config.floorPath;
  dimension = config.dimension;
  floorScale = config.floorScale;
  // Drops what an earlier list left behind, so a reused object starts empty.
  lastCount = 0;
  entries.clear();
  entryCount = 0;
  return 1;
}

int SpeakerModel::Train() {
  if (dimension < 1 || dimension > kMaxModelDimension) return 0;
  std::optional<GaussianStatistics> stats;
  {
    const FilePtr features = OpenFile(featurePath, "rb");
    if (!features) return 0;
    const FilePtr list = OpenFile(listPath, "rb");
    if (!list) return 0;
    const std::optional<ModelList> model_list = ReadModelList(list.get());
    if (!model_list) return 0;
    entries = model_list->state_counts;
    entryCount = static_cast<std::int32_t>(entries.size());
    lastCount = model_list->last_count;
    stats = AccumulateStatistics(features.get());
    if (!stats) return 0;
  }
  const std::vector<TransitionMatrix> matrices = InitTransitions();

  // Owner-only whatever the umask and whatever mode an older file had: the
  // files describe a voice.
  auto model = ReplacementFile::Create(modelPath, kOwnerOnlyFileMode);
  auto floor = ReplacementFile::Create(floorPath, kOwnerOnlyFileMode);
  auto transition = ReplacementFile::Create(transitionPath, kOwnerOnlyFileMode);
  if (!model || !floor || !transition) return 0;
  if (!model->stream() || !floor->stream() || !transition->stream()) return 0;
  if (WriteModelFile(model->stream(), floor->stream(), stats->mean, stats->variance) != 1) return 0;
  if (WriteTransitionFile(transition->stream(), matrices) != 1) return 0;
  // A model is a record: each file is synced before any takes its place.
  if (!model->Finish(ReplacementFile::Sync::kToDisk) || !floor->Finish(ReplacementFile::Sync::kToDisk) ||
      !transition->Finish(ReplacementFile::Sync::kToDisk)) {
    return 0;
  }
  // The model file last: a model under its final name means the run is whole.
  return floor->CommitDurably() && transition->CommitDurably() && model->CommitDurably() ? 1 : 0;
}

std::optional<GaussianStatistics> SpeakerModel::AccumulateStatistics(std::FILE* features) const {
  return EstimateGaussian(features, static_cast<std::size_t>(dimension));
}

std::vector<TransitionMatrix> SpeakerModel::InitTransitions() const { return MakeTransitions(entries); }

int SpeakerModel::WriteModelFile(std::FILE* model, std::FILE* floor, std::span<const double> mean,
                                 std::span<const double> variance) const {
  assert(lastCount >= 0 && "model lists with a negative count are refused when read");
  const std::string block = FormatModelBlock(mean, variance);
  // The bound is inclusive: n = 3 in the last entry gives 4 identical blocks, and an empty list,
  // with lastCount 0, still gives one, so ReadVariances finds a covar line.
  for (std::int32_t r = 0; r <= lastCount; ++r) {
    if (!WriteText(model, block)) return 0;
  }
  return WriteText(floor, FormatFloorLine(variance, floorScale)) ? 1 : 0;
}

int SpeakerModel::WriteTransitionFile(std::FILE* transition, std::span<const TransitionMatrix> matrices) const {
  // A false from WriteText ends the emission at that piece and becomes the 0 on which Train
  // returns before any Commit.
  const bool written = EmitTransitionFile(entries, matrices,
                                          [transition](std::string_view piece) { return WriteText(transition, piece); });
  return written ? 1 : 0;
}

}  // namespace vp
