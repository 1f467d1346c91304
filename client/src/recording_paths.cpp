#include "recording_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "vp/platform/module.h"
#include "vp/platform/system_dir.h"

namespace vp::voxbridge {
namespace {

namespace fs = std::filesystem;

// path with links and "..", "." resolved as far as it exists.
fs::path Resolved(const std::string& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(path, error);
  return error ? fs::path(path).lexically_normal() : resolved;
}

// True when inner is folder itself or lies below it.
bool IsWithin(const fs::path& inner, const fs::path& folder) {
  const auto folder_end = std::mismatch(folder.begin(), folder.end(), inner.begin(), inner.end()).first;
  // A trailing "/" of folder is an empty last element.
  return folder_end == folder.end() || (std::next(folder_end) == folder.end() && folder_end->empty());
}

}  // namespace

bool IsUsersOwnFolder(const std::string& folder) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return false;
  const fs::path home_folder = Resolved(home);
  // A home of "/" would make every system folder the user's own.
  if (home_folder == home_folder.root_path()) return false;
  if (!IsWithin(Resolved(folder), home_folder)) return false;
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

RecordingPaths RecordingPathsFor(const std::string& library_folder) {
  RecordingPaths paths;
  paths.recording_folder = NamedSystemDirectory();
  if (paths.recording_folder.empty()) paths.recording_folder = library_folder;
  paths.recording = (fs::path(paths.recording_folder) / kRecordingName).string();
  if (paths.recording_folder == library_folder || IsUsersOwnFolder(library_folder)) {
    paths.copy = (fs::path(library_folder) / kRecordingName).string();
  } else {
    paths.copy = (fs::path(paths.recording_folder) / kDataFolderName / kRecordingName).string();
  }
  return paths;
}

std::string LibraryFolder() {
  const std::string library = ModulePathOf(reinterpret_cast<const void*>(&LibraryFolder));
  return fs::path(library).parent_path().string();
}

}  // namespace vp::voxbridge
