#pragma once
// File primitives of the whole kit: folders, whole-file reading, replacing a
// file as a whole so that nobody ever sees it half-written, and the rule of
// which writes are synced.
//
//   auto out = vp::ReplacementFile::Create("/data/a.mfc", vp::ModeForReplacing("/data/a.mfc", vp::NewFileMode()));
//   if (!out || !out->WriteAll(bytes) || !out->Commit()) return 0;   // target unchanged

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vp/platform/file_handle.h"  // UniqueFd and FilePtr

namespace vp {

// The kit's privacy rule: every file it creates that holds a voice (a
// recording or a copy of one), features, a model, a registry or a password is
// created with exactly kOwnerOnlyFileMode, and every folder it creates with
// kOwnerOnlyFolderMode, whatever the process umask: another local user can
// neither read a voice nor put one of their own in its place.
constexpr mode_t kOwnerOnlyFileMode = 0600;
constexpr mode_t kOwnerOnlyFolderMode = 0700;

// The kit's durability rule: what a power cut may take back.
//
// Every file is replaced as a whole (a ReplacementFile renamed over its
// target), so no reader ever sees one half-written. Whether the new version
// also survives a power cut depends on what the file is:
//
//   - A record: a file the kit keeps and cannot make again from others (a
//     settings store, the class registry, the engine's user registry and
//     configuration, a user's model, a calibration, a recording or a copy of
//     one, a model list). Its data is synced (fsync) before the rename, and
//     its folder is synced after the rename, so once the write has returned
//     true the new version is what a power cut leaves. Records are written
//     with ReplacementFile::CommitDurably, WriteFileAtomically or
//     CopyFileReplacing.
//   - A derived file: one the kit makes again from a record when it is
//     missing or unreadable (features, caches of models, features and
//     statistics). Nothing is synced (ReplacementFile::Commit): after a power
//     cut the old version, the new one or, on some file systems, an empty
//     file may stand there, and readers take it for missing.
//   - A batch of new files that nothing names yet (an import's models and
//     features) is written unsynced and then made durable at once with
//     SyncFileSystemOf, before anything names the files.

// Syncs the folder that holds path (ParentFolder), so that a rename or a new
// name in it survives a power cut. False (errno set) when the folder cannot
// be opened or synced.
bool SyncFolderOf(const std::string& path);

// Syncs every file written on the file system that holds folder (syncfs).
// False (errno set) when folder cannot be opened or the sync fails.
bool SyncFileSystemOf(const std::string& folder);

// A new version of a file, written beside it and put in its place in one step.
//
// The content goes to a unique temporary file created exclusively (mkostemp)
// in the folder of the target (".<name>.tmp<pid>.XXXXXX", the name cut to 100
// characters, <pid> the writing process), never to a fixed name and never
// through a link someone else placed there. Commit() renames it over the target. Until then the target is
// untouched; a ReplacementFile destroyed without a successful Commit()
// removes its temporary file. When the target is a symbolic link, the link
// itself is replaced.
class ReplacementFile {
 public:
  // Whether Finish() makes the data durable (fsync) before closing.
  enum class Sync { kNone, kToDisk };

  // Creates the temporary beside `target` with exactly the permission bits
  // `mode`. Empty (errno set) when the folder does not exist or is not
  // writable, or when target has no file name ("", "a/", "a/.", "a/..").
  static std::optional<ReplacementFile> Create(const std::string& target, mode_t mode);

  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&&) = delete;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  // The open descriptor of the temporary file (owned by this object); -1
  // once finished.
  int fd() const;
  // The temporary as a buffered stream over fd(), opened on the first call
  // and owned by this object; null when it cannot be opened. Write either
  // through the stream or through WriteAll, not both.
  std::FILE* stream();
  const std::string& temp_path() const { return temp_path_; }

  // Appends all bytes through the descriptor, retrying short and
  // interrupted writes. False (errno set) on error.
  bool WriteAll(std::string_view bytes);

  // Flushes the stream, checks it for earlier write errors, syncs the data
  // when asked to and closes the temporary. False (errno kept, the temporary
  // removed) on any error. Calling it again after success does nothing.
  bool Finish(Sync sync);

  // Finishes (without a sync unless Finish(kToDisk) came first) and renames
  // the temporary over the target. False (errno kept, the temporary removed,
  // the target as it was) when anything fails, and when the target is neither
  // a regular file nor a symbolic link (a device, a named pipe, a socket, a
  // folder: EINVAL or EISDIR). Without Finish(kToDisk) first, this is the
  // write of a derived file under the durability rule above.
  bool Commit();

  // The write of a record under the durability rule above: Finish(kToDisk),
  // Commit(), then the folder of the target is synced (SyncFolderOf). False
  // as Commit. A failure of the folder sync alone is not reported: the new
  // file is then in place, and only its survival of a power cut is less sure.
  bool CommitDurably();

 private:
  ReplacementFile(std::string target, std::string temp_path, UniqueFd fd)
      : target_(std::move(target)), temp_path_(std::move(temp_path)), fd_(std::move(fd)) {}
  void Discard() noexcept;

  std::string target_;
  std::string temp_path_;
  UniqueFd fd_;                                        // until stream() takes it over
  FilePtr stream_;  // owns the descriptor once opened
  bool finished_ = false;
  bool done_ = false;  // committed or discarded
};

// Permission bits a new file gets from open(..., 0666): 0666 less the umask.
mode_t NewFileMode();

// The permission bits of `path` when it is an existing regular file, else
// mode_if_new: a replacement keeps the access rights of the file it replaces.
mode_t ModeForReplacing(const std::string& path, mode_t mode_if_new);

// The folder part of path ("." when it has none, "/" for a name in the root).
std::string ParentFolder(const std::string& path);

// Creates folder and missing parents with mode 0700. True when it exists as
// a folder afterwards; otherwise *why (when given) says what failed.
bool MakeFolders(const std::string& folder, std::string* why);

// "what: <strerror of errno>".
std::string ErrnoMessage(std::string_view what);

// Opens path for reading without blocking (a FIFO would wait for a writer)
// and checks that it is a regular file; info receives its status. Invalid
// otherwise, errno telling why (EISDIR for a folder, EINVAL for another file
// that is not regular, or what open reports).
UniqueFd OpenRegularFile(const std::string& path, struct stat& info);

// The whole contents of the regular file at path, or nothing when path is
// missing, unreadable or not a regular file (a folder, a FIFO, a device). The
// file is opened without blocking and closed before the call returns. On
// failure errno tells why (EISDIR for a folder, EINVAL for another file that
// is not regular).
std::optional<std::string> ReadRegularFile(const std::string& path);

// At most this many bytes of the regular file at path, read as in
// ReadRegularFile. A file whose size (from fstat on the opened descriptor)
// is above max_bytes is refused before any byte is read, and a file that
// grows past max_bytes while it is read is refused too; errno is then EFBIG.
std::optional<std::string> ReadRegularFileAtMost(const std::string& path, std::size_t max_bytes);

// Most symbolic links ResolveWritableTarget follows in one chain, as Linux
// does when it opens a path.
constexpr int kMaxSymlinkHops = 40;

// The path that writing `path` as a whole should replace, so that writing
// changes only a file we may write and never turns something else into a
// regular file:
//   - a regular file we may write, or a new name in an existing folder:
//     path itself;
//   - a symbolic link: the end of its chain under the same rules, so that the
//     link stays a link and its final target gets the new contents (a relative
//     link is read from the folder that holds it; the result names the final
//     target in its own folder).
// Empty, errno set, for everything else: ENOENT (the folder of a new name is
// missing, a dangling link included), EISDIR (a folder), EINVAL (a FIFO, a
// device, a socket, or no file name), EACCES or EROFS (a file we may not
// write; a file without any write permission bit counts as read-only even
// for root, which access() would let through), ELOOP (more than
// kMaxSymlinkHops links), or what lstat reports. The answer is a check, not a
// lock: what stands at the path may change before it is written.
std::optional<std::string> ResolveWritableTarget(const std::string& path);

// Replaces a file as a whole: readers of path see either its old contents or
// the complete new ones, never a truncated or half-written file.
//
// write_contents receives the stream of a ReplacementFile for path (an empty
// temporary in path's own folder, created with mode 0600); it returns false
// to abandon the write. The temporary is then flushed, synced, closed and
// renamed over path, and path's folder is synced: the write of a record under
// the durability rule (ReplacementFile::CommitDurably). A file that already
// stood at path lends its permission bits to the new one; a new file stays
// owner-only.
//
// Returns true when the new file is in place. On any failure (path's folder
// missing or not writable, path without a file name, a write, flush, sync or
// close error, path naming a folder) returns false, removes the temporary and
// leaves path as it was. No folder is created.
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write_contents);

// A new empty file with a unique name in folder, created exclusively with
// exactly the permission bits mode: "<folder>/.<stem>.tmp<pid>.XXXXXX<suffix>"
// (stem cut to 100 characters, suffix to 16). It carries the temporary naming
// pattern, so RemoveStaleTemporaries takes it once its process has gone.
// Empty (errno set) when it cannot be created.
struct UniqueFile {
  std::string path;
  UniqueFd fd;
};
std::optional<UniqueFile> CreateUniqueFile(const std::string& folder, std::string_view stem, std::string_view suffix,
                                           mode_t mode);

// True when name has the pattern of the temporaries above and the process
// whose number it carries no longer exists.
bool IsStaleTemporaryName(std::string_view name);

// Removes the temporaries of the naming pattern above that a process which no
// longer runs (killed, or stopped by a power cut) left in folder. Only
// regular files (not links) directly in folder are removed. Returns how many.
int RemoveStaleTemporaries(const std::string& folder);

// A new folder with a unique name in folder, created with mode 0700:
// "<folder>/.<stem>.tmp<pid>.XXXXXX" (stem cut to 100 characters). It carries
// the temporary naming pattern, so RemoveStaleTemporaryFolders takes it, with
// everything in it, once its process has gone. Empty (errno set) when it
// cannot be created.
std::optional<std::string> CreateUniqueFolder(const std::string& folder, std::string_view stem);

// Removes, with everything in them, the folders that CreateUniqueFolder made
// in folder with this stem for a process which no longer runs. Only folders
// (not links) directly in folder that the current user owns are taken, so a
// shared folder such as /tmp may be swept. Returns how many.
int RemoveStaleTemporaryFolders(const std::string& folder, std::string_view stem);

// Copies the regular file from over to, replacing to as a whole (see
// WriteFileAtomically; a copy is a record under the durability rule). The
// copy is read and written in blocks. When both name the same file, nothing
// is written and the result is true. False when
// from is missing, unreadable or not a regular file, or to cannot be written;
// to is then as it was. Without mode the copy keeps the permission bits of a
// file it replaces (a new one is owner-only); with mode it gets exactly those
// bits whatever stood there (a copy of a voice: kOwnerOnlyFileMode).
bool CopyFileReplacing(const std::string& from, const std::string& to, std::optional<mode_t> mode = std::nullopt);

// As CopyFileReplacing, and every block of from is also given to observe, in
// order, as it is read: when the result is true, observe has seen exactly the
// bytes the copy holds (from is read once, for both). When both name the same
// file, the file is read for observe alone.
bool CopyFileReplacing(const std::string& from, const std::string& to, std::optional<mode_t> mode,
                       const std::function<void(std::string_view)>& observe);

}  // namespace vp
