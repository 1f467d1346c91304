#include "recording_paths.h"

#include <filesystem>

#include "vp/platform/module.h"
#include "vp/platform/system_dir.h"

namespace vp::voxbridge {

RecordingPaths RecordingPathsFor(const std::string& library_folder) {
  RecordingPaths paths;
  paths.recording_folder = NamedSystemDirectory();
  if (paths.recording_folder.empty()) paths.recording_folder = library_folder;
  paths.recording = (std::filesystem::path(paths.recording_folder) / kRecordingName).string();
  paths.copy = (std::filesystem::path(library_folder) / kRecordingName).string();
  return paths;
}

std::string LibraryFolder() {
  const std::string library = ModulePathOf(reinterpret_cast<const void*>(&LibraryFolder));
  return std::filesystem::path(library).parent_path().string();
}

}  // namespace vp::voxbridge
