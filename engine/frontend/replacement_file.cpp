/*
 * Puts new content into a hidden sibling of the target and swaps it in by rename. Create() makes
 * the temporary and sets its permissions, WriteAll() appends to it, and Commit() closes and
 * renames it. Two fields carry the state: fd_ is -1 once there is nothing left to write to, and
 * done_ stays false while a temporary name still has to be removed. A failure after creation ends
 * in Discard(), directly or through the destructor.
 */
#include "replacement_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

namespace vp {
namespace {

// With the leading dot and the seven characters of ".XXXXXX" the longest temporary name is 108
// characters.
constexpr std::size_t kMaxTempStemChars = 100;  // keeps the name below NAME_MAX
constexpr mode_t kDefaultUmask = 022;
constexpr mode_t kPermissionBits = 07777;

// Folder part of a path ("." for a bare name) and its last component.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The process umask, read without changing it (Linux reports it in
// /proc/self/status); the usual 022 when that is not available.
mode_t CurrentUmask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return kDefaultUmask;
  mode_t mask = kDefaultUmask;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    std::string_view text(line);
    constexpr std::string_view kKey = "Umask:";
    if (text.substr(0, kKey.size()) != kKey) continue;
    text.remove_prefix(kKey.size());
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    unsigned value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value, 8).ec == std::errc{}) {
      mask = static_cast<mode_t>(value) & 0777;
    }
    break;
  }
  std::fclose(status);
  return mask;
}

}  // namespace

std::optional<ReplacementFile> ReplacementFile::Create(const std::string& target, mode_t mode) {
  if (target.empty()) return std::nullopt;
  auto [folder, name] = SplitPath(target);
  if (name.empty()) return std::nullopt;
  // The temporary shares the target's folder because rename() cannot move a file across file
  // systems.
  std::string pattern = folder + "/." + name.substr(0, kMaxTempStemChars) + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  ReplacementFile file(target, std::string(buffer.data()), fd);
  // mkostemp creates the file with mode 0600. fchmod, unlike open, ignores the umask, so the bits
  // come out exactly as asked.
  if (fchmod(fd, mode & kPermissionBits) != 0) return std::nullopt;  // destructor removes it
  return file;
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_path_(std::move(other.temp_path_)),
      fd_(other.fd_),
      done_(other.done_) {
  // The source must become inert, or its destructor would close the descriptor and unlink the
  // temporary that now belong to the new object.
  other.fd_ = -1;
  other.done_ = true;
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!done_) ::unlink(temp_path_.c_str());
  done_ = true;
}

bool ReplacementFile::WriteAll(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool ReplacementFile::Commit() {
  if (done_ || fd_ < 0) return false;
  const int fd = fd_;
  // Cleared before close() so that Discard() cannot close the same number a second time; by then
  // it may belong to another file.
  fd_ = -1;
  if (::close(fd) != 0 || ::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  done_ = true;
  return true;
}

mode_t NewFileMode() { return 0666 & ~CurrentUmask(); }

mode_t ModeForReplacing(const std::string& path) {
  struct stat st {};
  // stat() follows a symbolic link, so the bits are those of the file it leads to. A folder or
  // device gets the default for new files.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & kPermissionBits;
  return NewFileMode();
}

}  // namespace vp
