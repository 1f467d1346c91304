#pragma once
// The names one enrolment or verification call works with, built from the
// engine's working path (always ending with "/") and the caller's recording
// path. Only "/" separates folders.
//
//   file name   the part of the caller's path after its last "/"
//   copy        <working>train/<file name>          (both pipelines)
//   base        enrolment:    the copy without the file name's extension
//               verification: the caller's own path without it
//   feature     <base>.mfc        model   <base>.text
//   list, transition, floor       <working>ml1.text, transition.text, vfloor.text

#include <optional>
#include <string>

#include "vp/model/ModelConfig.h"
#include "vp/model/recording_files.h"

namespace vp {

inline constexpr const char* kTrainingFolderName = "train/";

// The part of path after its last "/"; all of path when it holds none.
std::string FileNameOf(const std::string& path);

struct PipelinePaths {
  std::string copy;   // the caller's recording, copied into the training folder
  ModelConfig model;  // feature, model and shared paths
};

// nullopt when the caller's path names no file that can lie in a folder (the
// file name is empty, "." or ".."), or when the working path is empty (the
// engine has none: the files would land below the current directory).
std::optional<PipelinePaths> EnrolmentPaths(const std::string& working_path, const std::string& wave_file);
std::optional<PipelinePaths> VerificationPaths(const std::string& working_path, const std::string& wave_file);

}  // namespace vp
