/*
 * Tests whether folders can take new data by creating a probe file, reserving the asked size and
 * removing it. Several folders are tried in order up to the first problem.
 */
#include "write_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vp/platform/file_io.h"

namespace vp::kit {
std::optional<std::string> CannotWriteIn(const std::string& folder, std::uint64_t bytes) {
  // The probe carries the kit's temporary pattern: a killed process leaves none behind for long.
  std::optional<vp::UniqueFile> probe = vp::CreateUniqueFile(folder, "kit-probe", "", vp::kOwnerOnlyFileMode);
  if (!probe) return vp::ErrnoMessage("cannot write in " + folder);
  // Reserving space makes a full disk show, which creating an empty file might not.
  // posix_fallocate returns the error instead of setting errno and rejects a length of 0, so 0
  // bytes tests creation alone.
  const int error = bytes == 0 ? 0 : ::posix_fallocate(probe->fd.get(), 0, static_cast<off_t>(bytes));
  ::unlink(probe->path.c_str());
  if (error != 0) return "cannot write in " + folder + ": " + std::strerror(error);
  return std::nullopt;
}

std::optional<std::string> CannotWriteInAny(const std::vector<std::string>& folders, std::uint64_t bytes) {
  for (const std::string& folder : folders) {
    if (std::optional<std::string> problem = CannotWriteIn(folder, bytes)) return problem;
  }
  return std::nullopt;
}

}  // namespace vp::kit
