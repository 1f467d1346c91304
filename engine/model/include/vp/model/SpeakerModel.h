#pragma once
// SpeakerModel: turns one feature file into the model of one recording.
//
// The model is a single Gaussian with diagonal covariance: the mean and the
// variance of every feature component over all frames. One object serves one
// training run:
//
//   vp::SpeakerModel model;
//   model.Configure(vp::PipelineModelConfig("/w/train/alice1", "/w/"));
//   int ok = model.Train();   // 1 written, 0 failed
//
// Train reads the feature file and the model list and writes three text files:
// the model file (R = n + 1 identical blocks of a "mean" and a "covar" line,
// with n the count of the list's last entry), the floor file (floorScale *
// variance, one line) and the transition file (one left-to-right matrix per
// list entry). The formats are drawn in model_files.h.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vp/model/ModelConfig.h"
#include "vp/model/feature_statistics.h"
#include "vp/model/model_files.h"

namespace vp {

// Largest feature dimension a model accepts.
inline constexpr std::int32_t kMaxModelDimension = 1 << 16;

class SpeakerModel {
 public:
  SpeakerModel() = default;
  SpeakerModel(const SpeakerModel&) = delete;
  SpeakerModel& operator=(const SpeakerModel&) = delete;

  // Copies the settings; lastCount and entryCount become 0. Always 1.
  int Configure(const ModelConfig& config);

  // 1 when the model, floor and transition files were all written; 0 otherwise.
  // The feature file and the model list are read and the statistics computed
  // before anything is written; each output is then written to a temporary
  // beside it and renamed into place (floor, transition, then the model file)
  // only when all three were written whole. So a failed run leaves every
  // output as it was:
  // - feature file missing or unreadable, dimension outside
  //   1 .. kMaxModelDimension, model list missing or malformed (see
  //   model_list.h), fewer than two frames, a mean or variance that is not a
  //   finite number, or a component that never changes (a recording without
  //   a voice: silence, a constant level): 0, nothing written;
  // - an output that cannot be created or written (a missing folder, a full
  //   disk): 0, no output replaced.
  // A symbolic link standing at an output's name is replaced, never written
  // through. Every output is owner-only (vp::kOwnerOnlyFileMode) whatever the
  // umask and whatever mode a file it replaces had.
  int Train();

  // Mean and variance over every line of the open feature stream (see
  // feature_statistics.h); nullopt on a read error, for fewer than two frames
  // or for statistics that are not finite.
  std::optional<GaussianStatistics> AccumulateStatistics(std::FILE* features) const;

  // One matrix per model-list entry; every entry after the first holds the
  // left-to-right pattern, entry 0 stays all zero.
  std::vector<TransitionMatrix> InitTransitions() const;

  // Writes lastCount + 1 model blocks to model and the floor line to floor.
  // 1, or 0 on a write error.
  int WriteModelFile(std::FILE* model, std::FILE* floor, std::span<const double> mean,
                     std::span<const double> variance) const;

  // Writes the transition file for the entries read by Train. 1, or 0 on a
  // write error.
  int WriteTransitionFile(std::FILE* transition, std::span<const TransitionMatrix> matrices) const;

  // Model-list results of the last Train (0 and empty before).
  std::int32_t GetLastCount() const { return lastCount; }
  std::int32_t GetEntryCount() const { return entryCount; }
  const std::vector<std::int32_t>& GetEntries() const { return entries; }

 private:
  std::string featurePath;
  std::string modelPath;
  std::string listPath;
  std::string transitionPath;
  std::string floorPath;
  std::int32_t lastCount = 0;         // n of the most recent model-list entry
  std::vector<std::int32_t> entries;  // state count n + 2 per model-list entry
  std::int32_t entryCount = 0;        // number of entries
  double floorScale = 0.0;
  std::int32_t dimension = 0;
};

}  // namespace vp
