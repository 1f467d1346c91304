#pragma once
// The engine's own features of a recording, in memory: the rows the
// enrolment and verification pipelines write to a recording's feature file.

#include <string>
#include <vector>

#include "vp/kit/result.h"

namespace vp::python {

struct FeatureMatrix {
  std::vector<double> values;  // rows * columns, row after row
  int rows = 0;
  int columns = 0;
};

// Runs the pipelines' front-end (vp::PipelineFeatureConfig, FeatureExtractor)
// on a private owner-only copy of the recording, so that the caller's file is
// never converted in place, and reads the rows back in the feature file's
// column order (c1 .. c14, E, then their deltas and accelerations).
// kNotFound / kPermissionDenied when the file cannot be opened,
// kInvalidArgument when it is no recording the engine can analyse.
vp::kit::Result<FeatureMatrix> ExtractFeatures(const std::string& recording);

}  // namespace vp::python
