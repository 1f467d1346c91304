#include "write_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "users_file.h"
#include "vp/platform/file_io.h"

namespace vox {
namespace {

// What a save of the registry may need: room for a copy of it beside it.
constexpr std::uint64_t kRegistrySaveBytes = 64 * 1024;

}  // namespace

std::optional<std::string> CannotWriteIn(const std::string& folder, std::uint64_t bytes) {
  // The probe carries the kit's temporary pattern: a killed vox leaves none behind for long.
  std::optional<vp::UniqueFile> probe = vp::CreateUniqueFile(folder, "vox-probe", "", vp::kOwnerOnlyFileMode);
  if (!probe) return vp::ErrnoMessage("cannot write in " + folder);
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

std::string WhyRegistryNotSaved(const std::string& path) {
  if (!IsRegistryText(path)) {
    return "the user registry " + path + " cannot be saved: its path is not UTF-8 text, which the registry needs "
           "to name the recordings' files";
  }
  const std::optional<std::string> target = vp::ResolveWritableTarget(path);
  if (!target) return vp::ErrnoMessage("cannot save the user registry " + path);
  if (std::optional<std::string> problem = CannotWriteIn(vp::ParentFolder(*target), kRegistrySaveBytes)) {
    return "cannot save the user registry " + path + ": " + *problem;
  }
  return "the engine could not save the user registry " + path;
}

}  // namespace vox
