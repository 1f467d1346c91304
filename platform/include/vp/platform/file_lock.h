#pragma once
// The kit's one way of taking a whole-file advisory lock: flock on an open
// descriptor, held for as long as a FileLock owns that descriptor. The kernel
// drops the lock when the descriptor is closed, however the process ends.
//
//   std::string why;
//   auto lock = vp::FileLock::OpenAndTake(folder + "/users.xml.lock", vp::FileLock::Kind::kExclusive, &why);
//   if (!lock) return Fail(why);
//   ...   // read, change and write the file the lock guards

#include <optional>
#include <string>

#include "vp/platform/file_handle.h"

namespace vp {

class FileLock {
 public:
  enum class Kind { kShared, kExclusive };

  // Waits until the lock is held (an interrupted wait is resumed) and keeps
  // fd. Empty (errno set) when flock fails; fd then stays with the caller.
  static std::optional<FileLock> Take(UniqueFd&& fd, Kind kind);

  // The lock only when nobody else holds a conflicting one, without waiting.
  // Empty otherwise: errno EWOULDBLOCK when another holder has it; fd then
  // stays with the caller (to ask it who holds the lock, say).
  static std::optional<FileLock> TryTake(UniqueFd&& fd, Kind kind);

  // Opens the lock file at path, creating it owner-only (kOwnerOnlyFileMode
  // of file_io.h) and never through a symbolic link, and waits for the lock. A shared lock
  // falls back to opening an existing file read-only, so a reader may lock a
  // folder it cannot write once a writer made the file. Empty, with why
  // ("cannot open <path>: ..." or "cannot lock <path>: ...") when given.
  static std::optional<FileLock> OpenAndTake(const std::string& path, Kind kind, std::string* why);

  // Holds nothing.
  FileLock() = default;
  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() = default;  // closing the descriptor releases the lock

  // The locked descriptor; -1 when nothing is held.
  int fd() const { return fd_.get(); }
  bool held() const { return fd_.valid(); }
  // Releases the lock now by closing the descriptor.
  void Release() { fd_.Close(); }

 private:
  explicit FileLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace vp
