#pragma once
// Names of the files that belong to one recording: they share the
// recording's path without its extension.

#include <string>

namespace vp {

// path without its file name's extension: when the file name holds a ".", its
// last "." and everything after it are removed; otherwise path unchanged (a
// "." in a folder name is no extension).
std::string WithoutExtension(const std::string& path);

// The feature file written beside a recording's model file.
std::string FeaturePathOfModel(const std::string& model_path);

}  // namespace vp
