/*
 * Ties a folder's life to an object: creation clears stale folders of the same stem first, and
 * destruction deletes the folder with its contents.
 */
#include "private_folder.h"

#include <cstdlib>
#include <filesystem>

#include "vp/platform/file_io.h"

namespace vp::kit {

std::string TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

std::optional<PrivateFolder> PrivateFolder::Create(const std::string& parent, const std::string& stem,
                                                   std::string* why) {
  vp::RemoveStaleTemporaryFolders(parent, stem);
  std::optional<std::string> path = vp::CreateUniqueFolder(parent, stem);
  if (!path) {
    if (why != nullptr) *why = vp::ErrnoMessage("cannot create a private folder in " + parent);
    return std::nullopt;
  }
  return PrivateFolder(std::move(*path));
}

std::optional<PrivateFolder> PrivateFolder::CreateTemporary(const std::string& stem, std::string* why) {
  const std::string parent = TemporaryFolder();
  // Create clears only the stem it is given; this covers both kinds, whichever is asked for.
  for (const char* kind : {kVerifyFolderStem, kEvaluateFolderStem}) vp::RemoveStaleTemporaryFolders(parent, kind);
  return Create(parent, stem, why);
}

PrivateFolder::~PrivateFolder() {
  // Moving empties the source's path, so only the last holder deletes the folder.
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vp::kit
