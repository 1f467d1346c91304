/*
 * Finds the folder the kit's paths hang from through the process's /proc link and joins paths as
 * plain text, without looking at the disk.
 */
#include "program_folder.h"

#include <filesystem>
#include <system_error>

namespace vp::panel {

std::string ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.has_parent_path()) {
    // A successful current_path clears error, so the next test judges this call alone.
    const std::filesystem::path current = std::filesystem::current_path(error);
    return error ? std::string(".") : current.string();
  }
  return executable.parent_path().string();
}

std::string KitPath(std::string_view folder, std::string_view relative) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  std::string path(folder);
  path += relative;
  return path;
}

}  // namespace vp::panel
