#pragma once
// ModelConfig: the settings of one training run of SpeakerModel.

#include <cstdint>
#include <string>

#include "vp/layout/pipeline_layout.h"

namespace vp {

// Names of the shared files directly under the working path.
inline constexpr const char* kModelListFileName = "ml1.text";
inline constexpr const char* kTransitionFileName = "transition.text";
inline constexpr const char* kFloorFileName = "vfloor.text";
// Extensions of a recording's feature and model files (appended to the
// recording's path without its extension).
inline constexpr const char* kFeatureFileExtension = ".mfc";
inline constexpr const char* kModelFileExtension = ".text";

// The pipelines' model settings: one component per value of a feature row
// (static values, deltas and accelerations), floor at 0.2 % of the variance.
inline constexpr std::int32_t kModelDimension = kPipelineRowWidth;
inline constexpr double kFloorScale = 0.002;

struct ModelConfig {
  std::string featurePath;     // feature file to read (text layout, one frame per line)
  std::string modelPath;       // model file to write
  std::string listPath;        // model list to read ("ml1.text")
  std::string transitionPath;  // transition file to write ("transition.text")
  std::string floorPath;       // floor file to write ("vfloor.text")
  std::int32_t dimension = kModelDimension;  // D, feature components per frame
  double floorScale = kFloorScale;           // factor of every variance in the floor file
};

// The settings both pipelines use for one recording. base is the recording's
// path without its extension; working_path ends with "/".
inline ModelConfig PipelineModelConfig(const std::string& base, const std::string& working_path) {
  return ModelConfig{base + kFeatureFileExtension,       base + kModelFileExtension,
                     working_path + kModelListFileName,  working_path + kTransitionFileName,
                     working_path + kFloorFileName,      kModelDimension,
                     kFloorScale};
}

}  // namespace vp
