#pragma once
// Whole-file reading and writing for the engine's own files.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace vp {

// The whole contents of the regular file at path, or nothing when path is
// missing, unreadable or not a regular file (a folder, a FIFO, a device). The
// file is opened without blocking and closed before the call returns.
std::optional<std::string> ReadRegularFile(const std::string& path);

// Replaces a file as a whole: readers of path see either its old contents or
// the complete new ones, never a truncated or half-written file.
//
// Writes a new file at path through write_contents and puts it in place of
// whatever path named before.
//
// write_contents receives an empty temporary file, opened for writing, that
// lives in path's own folder (".<name>.XXXXXX", created exclusively with mode
// 0600); it returns false to abandon the write. The temporary is then flushed,
// synced, closed and renamed over path. A file that already stood at path
// lends its permission bits to the new one; a new file stays owner-only.
//
// Returns true when the new file is in place. On any failure (path's folder
// missing or not writable, path without a file name, a write, flush, sync or
// close error, path naming a folder) returns false, removes the temporary and
// leaves path as it was. No folder is created. When path is a symbolic link,
// the link itself is replaced.
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write_contents);

// Copies the regular file from over to, replacing to as a whole (see
// WriteFileAtomically). The copy is read and written in blocks. When both
// name the same file, nothing is written and the result is true. False when
// from is missing, unreadable or not a regular file, or to cannot be written;
// to is then as it was.
bool CopyFileReplacing(const std::string& from, const std::string& to);

}  // namespace vp
