#pragma once
// Which version of a file was read: what the statistics cache is keyed on.

#include <cstdint>
#include <optional>
#include <string>

#include "vp/platform/file_handle.h"

namespace vp::sphericity {

// A file rewritten by the engine (a temporary renamed into place) gets a new
// inode; one rewritten in place gets a new modification time. Size and time
// catch the rest.
struct FileKey {
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  std::uint64_t inode = 0;
  std::uint64_t device = 0;

  bool operator==(const FileKey&) const = default;
};

struct OpenedFile {
  FilePtr file;
  FileKey key;
};

// The regular file at path opened for reading, with its key. nullopt (errno
// set) when it cannot be opened or is not a regular file (a folder, a FIFO:
// opened without blocking, then refused).
std::optional<OpenedFile> OpenForReading(const std::string& path);

// The key of an open file; nullopt when fstat fails.
std::optional<FileKey> KeyOf(std::FILE* file);

}  // namespace vp::sphericity
