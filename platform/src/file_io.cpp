/*
 * Replaces, reads, copies and cleans up files, reporting failures through errno. A replacement is
 * written to a temporary beside its target: Create makes it, WriteAll or stream() fills it, Finish
 * closes it and Commit renames it over the target, so others see the old contents or the new.
 * CommitDurably also syncs the file and its folder. A ReplacementFile that goes before its commit
 * removes its temporary. Temporary names carry the process id, by which the functions for stale
 * ones recognise what a dead process left behind.
 */
#include "vp/platform/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "vp/platform/text.h"

namespace vp {
namespace {

constexpr std::size_t kMaxTempStemChars = 100;  // keeps the temporary's name below NAME_MAX
// The longest name is 138 bytes: a dot, 100 of the stem, 4 for the mark, a pid of 10 digits, a
// dot, 6 random characters and this suffix.
constexpr std::size_t kMaxTempSuffixChars = 16;
constexpr std::string_view kTempPidMark = ".tmp";
constexpr std::string_view kTempRandomPart = "XXXXXX";
constexpr mode_t kDefaultUmask = 022;
constexpr mode_t kPermissionBits = 07777;
constexpr mode_t kFolderMode = kOwnerOnlyFolderMode;
constexpr std::size_t kReadChunkBytes = 64 * 1024;
constexpr std::size_t kLinkBufferBytes = 256;  // grows when a link is longer
constexpr mode_t kAnyWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Restores errno when it goes, so that cleaning up after a failure does not
// hide the reason for it.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : saved_(errno) {}
  ~ErrnoKeeper() { errno = saved_; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int saved_;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The process umask, read without changing it (Linux reports it in
// /proc/self/status); the usual 022 when that is not available.
mode_t CurrentUmask() {
  // umask() can be read only by setting it, which would change the mask for other threads for a
  // moment.
  const FilePtr status(std::fopen("/proc/self/status", "re"));
  if (!status) return kDefaultUmask;
  char line[256];
  while (std::fgets(line, sizeof line, status.get()) != nullptr) {
    std::string_view text(line);
    constexpr std::string_view kKey = "Umask:";
    if (text.substr(0, kKey.size()) != kKey) continue;
    text.remove_prefix(kKey.size());
    text = TrimAsciiBlanks(text);
    unsigned value = 0;
    // The number is octal: "0022" gives 18, which is 022.
    if (std::from_chars(text.data(), text.data() + text.size(), value, 8).ec == std::errc{}) {
      return static_cast<mode_t>(value) & 0777;
    }
    break;
  }
  return kDefaultUmask;
}

// Reads from fd until its end, handing each block to consume (which returns
// false to stop). False on a read error or when consume stops.
template <typename Consume>
bool ReadBlocks(int fd, Consume consume) {
  std::vector<char> chunk(kReadChunkBytes);
  for (;;) {
    const ssize_t count = ::read(fd, chunk.data(), chunk.size());
    // A read may return less than a full chunk before the end, so only a count of 0 means the end.
    if (count == 0) return true;
    if (count < 0) {
      // A signal came before any data was read, so nothing is lost by trying again.
      if (errno == EINTR) continue;
      return false;
    }
    // The caller sees the same false as for a read error, and has to note for itself that it asked
    // to stop.
    if (!consume(std::string_view(chunk.data(), static_cast<std::size_t>(count)))) return false;
  }
}


// Gives a folder this process has just created exactly kFolderMode, which
// mkdir and mkdtemp would have narrowed by the umask (0500 under umask 0277,
// a folder its owner could not write). The folder is opened without following
// a link, so only the folder itself changes.
bool SetFolderMode(const std::string& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return fd.valid() && ::fchmod(fd.get(), kFolderMode) == 0;
}

// "<folder>/.<stem>.tmp<pid>.XXXXXX": the pattern every temporary of the kit
// follows, so that one left by a killed process can be recognised.
std::string TemporaryPattern(const std::string& folder, std::string_view stem) {
  std::string pattern = folder;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += '.';
  pattern += stem.substr(0, kMaxTempStemChars);
  pattern += kTempPidMark;
  pattern += std::to_string(::getpid());
  pattern += '.';
  // mkostemp and mkdtemp replace these six characters in place and need them last.
  // CreateUniqueFile adds a suffix after them and passes its length to mkostemps.
  pattern += kTempRandomPart;
  return pattern;
}

// Plain ranges, because the answer of std::isalnum depends on the locale.
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The part of path after its last slash ("" when path ends with one).
std::string_view FileNameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The contents of the symbolic link at path, however long. Empty (errno set)
// when it cannot be read.
std::optional<std::string> ReadLink(const std::string& path) {
  std::string target(kLinkBufferBytes, '\0');
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    // readlink cuts a long target without saying so. A result that fills the buffer may be
    // incomplete, so 256 bytes returned lead to another try with 512.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);  // possibly cut short: read again
  }
}

// Where the link at link_path, holding target, points: target itself when it
// is absolute, else target in the folder that holds the link.
std::string LinkTargetPath(const std::string& link_path, const std::string& target) {
  // For a link /a/b, the target "/x" stays "/x" and "../x" becomes "/a/../x"; the dots are left
  // for the system to resolve.
  if (!target.empty() && target.front() == '/') return target;
  const auto slash = link_path.rfind('/');
  return slash == std::string::npos ? target : link_path.substr(0, slash + 1) + target;
}

}  // namespace

std::optional<ReplacementFile> ReplacementFile::Create(const std::string& target, mode_t mode) {
  const auto slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // These names cannot stand for a file to be replaced. A path that ends in a slash gives the
  // empty one.
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return std::nullopt;
  }
  // The temporary goes into the target's own folder, because rename works only within one file
  // system.
  std::string pattern = TemporaryPattern(ParentFolder(target), name);
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  ReplacementFile file(target, std::move(pattern), std::move(fd));
  // mkostemp creates the file as 0600. fchmod ignores the umask, so the file gets exactly the mode
  // asked for.
  if (::fchmod(file.fd(), mode & kPermissionBits) != 0) return std::nullopt;  // destructor removes it
  return file;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_path_(std::move(other.temp_path_)),
      fd_(std::move(other.fd_)),
      stream_(std::move(other.stream_)),
      finished_(other.finished_),
      done_(other.done_) {
  // The temporary now belongs to the new object. Without this the destructor of the old one would
  // try to unlink it.
  other.done_ = true;
}

ReplacementFile::~ReplacementFile() { Discard(); }

// Closes whichever of stream_ and fd_ holds the descriptor and removes the temporary unless it was
// renamed. It may be called again: done_ then prevents a second unlink.
void ReplacementFile::Discard() noexcept {
  const ErrnoKeeper keep;
  stream_.reset();
  fd_.Close();
  if (!done_) ::unlink(temp_path_.c_str());
  done_ = true;
}

int ReplacementFile::fd() const { return stream_ ? ::fileno(stream_.get()) : fd_.get(); }

std::FILE* ReplacementFile::stream() {
  if (!stream_ && fd_.valid()) {
    stream_.reset(::fdopen(fd_.get(), "wb"));
    // After fdopen the stream owns the descriptor, so fd_ must let go of it or it would be closed
    // twice. If fdopen fails, fd_ still owns it.
    if (stream_) fd_.release();
  }
  return stream_.get();
}

bool ReplacementFile::WriteAll(std::string_view bytes) {
  // Also the case once stream() has been used or Finish has closed the file, so one replacement is
  // written either through WriteAll or through the stream, not both.
  if (!fd_.valid()) {
    errno = EBADF;
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool ReplacementFile::Finish(Sync sync) {
  if (done_) {
    errno = EBADF;
    return false;
  }
  // CommitDurably depends on this: it finishes with a sync, and the Finish inside Commit then
  // returns at once. The sync choice of the first successful call is the one that counts.
  if (finished_) return true;
  bool ok = true;
  if (stream_) {
    // Buffered data has to reach the kernel before fsync can put it on disk, hence flush, sync,
    // close in this order.
    ok = std::fflush(stream_.get()) == 0;
    if (ok && std::ferror(stream_.get()) != 0) {
      errno = EIO;  // an earlier buffered write failed
      ok = false;
    }
    ok = ok && (sync == Sync::kNone || ::fsync(::fileno(stream_.get())) == 0);
    // fclose frees the stream even when it fails, so stream_ gives it up beforehand.
    ok = ok && std::fclose(stream_.release()) == 0;
  } else {
    ok = sync == Sync::kNone || ::fsync(fd_.get()) == 0;
    ok = ok && fd_.Close();
  }
  if (!ok) {
    Discard();
    return false;
  }
  finished_ = true;
  return true;
}

bool ReplacementFile::Commit() {
  if (!Finish(Sync::kNone)) return false;
  // Only a file or a link is ever replaced: a device, a named pipe or a
  // socket at the target's name stays what it is (run as root, a rename would
  // otherwise turn /dev/full into a plain file).
  struct stat existing {};
  // When lstat fails, usually because there is no target yet, the rename below decides.
  if (::lstat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
    Discard();
    // Set after Discard, which puts back the errno it found.
    errno = S_ISDIR(existing.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  // The temporary's name is gone now, so the destructor must not unlink it.
  done_ = true;
  return true;
}

bool ReplacementFile::CommitDurably() {
  // The data is synced before the rename. The other way round, a crash could leave the target's
  // name on a file whose contents never reached the disk.
  if (!Finish(Sync::kToDisk) || !Commit()) return false;
  SyncFolderOf(target_);  // the new file is in place whatever this gives
  return true;
}

// The rename is a change to the folder, so the folder itself needs an fsync before the new name is
// sure to survive a crash.
bool SyncFolderOf(const std::string& path) {
  const UniqueFd folder(::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder.valid() && ::fsync(folder.get()) == 0;
}

// Writes out the whole file system that holds folder, so one call covers any number of files
// written there.
bool SyncFileSystemOf(const std::string& folder) {
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::syncfs(fd.get()) == 0;
}

// With the usual umask 022 this gives 0644.
mode_t NewFileMode() { return 0666 & ~CurrentUmask(); }

// stat follows links, so a link to a regular file yields that file's mode. A missing path or
// anything else gets mode_if_new.
mode_t ModeForReplacing(const std::string& path, mode_t mode_if_new) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & kPermissionBits;
  return mode_if_new;
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/". A trailing slash is not skipped: "a/b/" gives
// "a/b".
std::string ParentFolder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

UniqueFd OpenRegularFile(const std::string& path, struct stat& info) {
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fd;
  if (::fstat(fd.get(), &info) != 0) return UniqueFd();
  // Checked on the open descriptor, so the file tested is the file that will be read. The
  // destructor that closes fd on return keeps this errno.
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return UniqueFd();
  }
  return fd;
}

bool MakeFolders(const std::string& folder, std::string* why) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    if (why != nullptr) *why = ErrnoMessage(folder);
    return false;
  }
  // Creates missing parents first. The recursion ends at the first folder that exists, or at "/"
  // and ".", which are their own parents. Folders already there keep their mode.
  if (const auto parent = ParentFolder(folder); parent != folder && !MakeFolders(parent, why)) return false;
  if (::mkdir(folder.c_str(), kFolderMode) != 0) {
    // Also reached for "a/b/", whose parent "a/b" was made by the recursive call just before.
    if (errno == EEXIST) return true;  // made by another process meanwhile
    if (why != nullptr) *why = ErrnoMessage("cannot create folder " + folder);
    return false;
  }
  if (!SetFolderMode(folder)) {
    if (why != nullptr) *why = ErrnoMessage("cannot make folder " + folder + " owner-only");
    return false;
  }
  return true;
}

// Reads errno at the time of the call, so call it before anything else can change errno.
std::string ErrnoMessage(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

std::optional<std::string> ReadRegularFile(const std::string& path) {
  return ReadRegularFileAtMost(path, std::numeric_limits<std::size_t>::max());
}

std::optional<std::string> ReadRegularFileAtMost(const std::string& path, std::size_t max_bytes) {
  struct stat info {};
  const UniqueFd fd = OpenRegularFile(path, info);
  if (!fd.valid()) return std::nullopt;
  // Refuses a file known to be too large before reading any of it. The check in the loop is still
  // needed, since a file can grow and some, as in /proc, report size 0.
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    errno = EFBIG;
    return std::nullopt;
  }
  std::string contents;
  contents.reserve(static_cast<std::size_t>(info.st_size));
  bool too_big = false;
  if (!ReadBlocks(fd.get(), [&](std::string_view block) {
        // contents never exceeds max_bytes, so the subtraction cannot wrap. Adding the sizes
        // instead could overflow when max_bytes is the largest size_t.
        if (block.size() > max_bytes - contents.size()) {
          too_big = true;
          return false;
        }
        contents.append(block);
        return true;
      })) {
    if (too_big) errno = EFBIG;
    return std::nullopt;
  }
  return contents;
}

// Follows links one by one and returns the path at their end. Commit renames over the name it is
// given, so with a link's own path it would replace the link and not the file.
std::optional<std::string> ResolveWritableTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    const std::string_view name = FileNameOf(current);
    if (name.empty() || name == "." || name == "..") {
      errno = EINVAL;
      return std::nullopt;
    }
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) return std::nullopt;
      struct stat folder {};
      if (::stat(ParentFolder(current).c_str(), &folder) != 0) return std::nullopt;
      if (!S_ISDIR(folder.st_mode)) {
        errno = ENOTDIR;
        return std::nullopt;
      }
      // A link to a file that does not exist ends here too, with the path the link points to.
      return current;  // a new name in an existing folder
    }
    if (S_ISLNK(info.st_mode)) {
      // Up to kMaxSymlinkHops links are followed, and one more is an error, which also ends a loop
      // of links.
      if (hops == kMaxSymlinkHops) {
        errno = ELOOP;
        return std::nullopt;
      }
      const std::optional<std::string> link = ReadLink(current);
      if (!link) return std::nullopt;
      current = LinkTargetPath(current, *link);
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
      errno = EINVAL;
      return std::nullopt;
    }
    // Root passes the access check below even for mode 0444, so a file without a single write bit
    // is refused here.
    if ((info.st_mode & kAnyWriteBits) == 0) {
      errno = EACCES;
      return std::nullopt;
    }
    // AT_EACCESS tests the effective user and group, which are the ones that count when a file is
    // opened.
    if (::faccessat(AT_FDCWD, current.c_str(), W_OK, AT_EACCESS) != 0) return std::nullopt;
    return current;
  }
}

// An existing regular file keeps its permissions, and a new one is owner-only. write_contents must
// not close the stream. If it returns false the target stays unchanged and the temporary is
// removed.
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write_contents) {
  auto file = ReplacementFile::Create(path, ModeForReplacing(path, kOwnerOnlyFileMode));
  if (!file) return false;
  std::FILE* stream = file->stream();
  if (stream == nullptr || !write_contents(stream)) return false;
  return file->CommitDurably();
}

std::optional<UniqueFile> CreateUniqueFile(const std::string& folder, std::string_view stem, std::string_view suffix,
                                           mode_t mode) {
  // Cut to the length that IsStaleTemporaryName accepts; a longer suffix would keep a leftover
  // file from being recognised.
  suffix = suffix.substr(0, kMaxTempSuffixChars);
  std::string pattern = TemporaryPattern(folder, stem);
  pattern += suffix;
  UniqueFd fd(::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  UniqueFile file{std::move(pattern), std::move(fd)};
  if (::fchmod(file.fd.get(), mode & kPermissionBits) != 0) {
    // The caller should see why fchmod failed, and unlink may set errno as well.
    const ErrnoKeeper keep;
    ::unlink(file.path.c_str());
    return std::nullopt;
  }
  return file;
}

bool IsStaleTemporaryName(std::string_view name) {
  // ".<stem>.tmp<pid>.<6 letters or digits><suffix>"; the stem may itself
  // hold ".tmp", so every occurrence of the mark is tried.
  if (name.size() < 2 || name.front() != '.') return false;
  for (auto mark = name.find(kTempPidMark, 1); mark != std::string_view::npos;
       mark = name.find(kTempPidMark, mark + 1)) {
    std::size_t i = mark + kTempPidMark.size();
    long long pid = 0;
    const auto digits = std::from_chars(name.data() + i, name.data() + name.size(), pid);
    if (digits.ec != std::errc{} || digits.ptr == name.data() + i || pid <= 0 || pid > INT32_MAX) continue;
    i = static_cast<std::size_t>(digits.ptr - name.data());
    // The length is tested first, so that name[i] and the six characters after it lie inside the
    // name.
    if (i + 1 + kTempRandomPart.size() > name.size() || name[i] != '.') continue;
    bool random_part = true;
    for (std::size_t k = 0; k < kTempRandomPart.size(); ++k) random_part = random_part && IsAlnum(name[i + 1 + k]);
    if (!random_part) continue;
    // In ".a.tmp12.AbC123.txt" the pid is 12, the random part AbC123 and the suffix ".txt".
    const std::string_view suffix = name.substr(i + 1 + kTempRandomPart.size());
    if (suffix.size() > kMaxTempSuffixChars || (!suffix.empty() && suffix.front() != '.')) continue;
    // Signal 0 only asks whether the process exists. EPERM means it runs under another user, so
    // just ESRCH counts as gone. If the pid is in use again, the file is kept.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  }
  return false;
}

int RemoveStaleTemporaries(const std::string& folder) {
  const ErrnoKeeper keep;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!IsStaleTemporaryName(name)) continue;
    struct stat info {};
    // Links are not followed, and folders are left to RemoveStaleTemporaryFolders.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    // Works relative to the open folder, so the file comes from the folder that was listed even if
    // its path has changed meanwhile.
    if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) ++removed;
  }
  return removed;
}

std::optional<std::string> CreateUniqueFolder(const std::string& folder, std::string_view stem) {
  std::string pattern = TemporaryPattern(folder, stem);
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  if (!SetFolderMode(pattern)) {
    const ErrnoKeeper keep;
    ::rmdir(pattern.c_str());
    return std::nullopt;
  }
  return pattern;
}

int RemoveStaleTemporaryFolders(const std::string& folder, std::string_view stem) {
  const ErrnoKeeper keep;
  // The stem is cut as in TemporaryPattern; otherwise one above 100 characters would match
  // nothing.
  const std::string start = "." + std::string(stem.substr(0, kMaxTempStemChars)) + std::string(kTempPidMark);
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return 0;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, start.size()) != start || !IsStaleTemporaryName(name)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    // Names are collected first and removed after the listing, so the folder does not change while
    // readdir walks it.
    stale.emplace_back(name);
  }
  int removed = 0;
  for (const std::string& name : stale) {
    std::error_code error;
    // remove_all takes links inside as links, never what they point to.
    std::filesystem::remove_all(std::filesystem::path(folder) / name, error);
    if (!error) ++removed;
  }
  return removed;
}

bool CopyFileReplacing(const std::string& from, const std::string& to, std::optional<mode_t> mode) {
  return CopyFileReplacing(from, to, mode, nullptr);
}

bool CopyFileReplacing(const std::string& from, const std::string& to, std::optional<mode_t> mode,
                       const std::function<void(std::string_view)>& observe) {
  struct stat source_info {};
  const UniqueFd source = OpenRegularFile(from, source_info);
  if (!source.valid()) return false;

  struct stat target_info {};
  // Same device and inode mean that both paths lead to one file, perhaps through a link. Nothing
  // needs copying, but observe still receives the contents.
  if (::stat(to.c_str(), &target_info) == 0 && target_info.st_dev == source_info.st_dev &&
      target_info.st_ino == source_info.st_ino) {
    if (!observe) return true;
    return ReadBlocks(source.get(), [&](std::string_view block) {
      observe(block);
      return true;
    });
  }

  auto file = ReplacementFile::Create(to, mode ? *mode : ModeForReplacing(to, kOwnerOnlyFileMode));
  if (!file) return false;
  const bool copied = ReadBlocks(source.get(), [&](std::string_view block) {
    // observe gets each block before it is written, so having seen all the data does not mean that
    // the copy succeeded.
    if (observe) observe(block);
    return file->WriteAll(block);
  });
  // After a failed read or write nothing is committed: the target keeps its old contents and the
  // temporary goes with file.
  return copied && file->CommitDurably();
}

}  // namespace vp
