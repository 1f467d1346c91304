/*
 * Derives the feature file's path from the model's by exchanging the extension.
 */
#include "vp/model/recording_files.h"

#include "vp/model/ModelConfig.h"

namespace vp {

std::string WithoutExtension(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto name_start = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so "a.b/rec" stays whole.
  if (dot == std::string::npos || dot < name_start) return path;
  return path.substr(0, dot);
}

std::string FeaturePathOfModel(const std::string& model_path) {
  return WithoutExtension(model_path) + kFeatureFileExtension;
}

}  // namespace vp
