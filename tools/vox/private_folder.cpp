/*
 * Creates a uniquely named folder under TMPDIR, or under /tmp when that is unset or empty, and
 * deletes it with its contents on destruction.
 */
#include "private_folder.h"

#include <cstdlib>
#include <filesystem>

#include "vp/platform/file_io.h"

namespace vox {

std::optional<PrivateFolder> PrivateFolder::Create(const std::string& stem, std::string* why) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/" + stem + "-XXXXXX";
  // Replaces the six X in place, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {  // mode 0700
    if (why != nullptr) *why = vp::ErrnoMessage("cannot create a private folder " + pattern);
    return std::nullopt;
  }
  return PrivateFolder(pattern);
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vox
