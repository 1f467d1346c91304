/*
 * Reads and changes an application's settings file by loading it whole, parsing it into a KeyFile
 * and working on that copy in memory. Read and View take no lock: a change replaces the file in
 * one step, so they meet either the old version or the new one. Write and Remove are single edits
 * passed to Change, which locks the folder, finds the real target, reads it, runs the edit and
 * writes the result back. Readers turn every failure into a missing value or an empty document,
 * whereas changes refuse and report the reason through why.
 */
#include "vp/settings/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <utility>

#include "key_file.h"
#include "vp/platform/file_io.h"
#include "vp/platform/file_lock.h"
#include "vp/platform/system_dir.h"

namespace vp::settings {
namespace {

using detail::KeyFile;

constexpr std::string_view kFileName = "settings.ini";
// The store holds passwords: a file that group or others may read has let
// them out, one they may write can be made to say anything.
constexpr mode_t kGroupOrOtherAccess = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
constexpr std::size_t kReadChunkBytes = 16 * 1024;

bool Fail(std::string* why, std::string message) {
  if (why != nullptr) *why = std::move(message);
  return false;
}

// The explicit length 2 makes the NUL part of the search set. A name with a NUL inside would
// otherwise be cut short when the path is passed on as a C string.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// What reading the store file found.
struct FileContents {
  enum class State { kMissing, kRead, kRefused };
  // Missing is the default, so a plain {} stands for no file.
  State state = State::kMissing;
  std::string text;  // kRead: the bytes of the file
  std::string why;   // kRefused: the reason
};

FileContents Refused(std::string why) { return {FileContents::State::kRefused, {}, std::move(why)}; }

// Reads the file at path (links followed) through one descriptor whose type,
// owner and permission bits are checked first, so that what is read is what
// was checked.
FileContents ReadTrustedFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check below then
  // refuses it.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return {};
    return Refused(ErrnoMessage("cannot open " + path));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Refused(ErrnoMessage("cannot inspect " + path));
  if (!S_ISREG(info.st_mode)) return Refused(path + " is not a regular file");
  if (info.st_uid != ::geteuid()) return Refused(path + " is not owned by the current user: not trusted");
  if ((info.st_mode & kGroupOrOtherAccess) != 0) {
    return Refused(path + " may be read or written by group or others: not trusted (make it owner-only: chmod 600 " +
                   path + ")");
  }
  FileContents contents{FileContents::State::kRead, {}, {}};
  char chunk[kReadChunkBytes];
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Refused(ErrnoMessage("cannot read " + path));
    }
    if (got == 0) break;
    // Counts the bytes actually read, so a file that grows meanwhile is still held to the limit.
    // Exactly 4194304 bytes pass; one more is refused.
    if (contents.text.size() + static_cast<std::size_t>(got) > kMaxSettingsFileBytes) {
      return Refused(path + " is larger than " + std::to_string(kMaxSettingsFileBytes) + " bytes");
    }
    contents.text.append(chunk, static_cast<std::size_t>(got));
  }
  return contents;
}

// An exclusive lock on a folder, held while the FileLock lives: the changes of
// one application's store run one at a time.
std::optional<FileLock> LockFolder(const std::string& folder, std::string* why) {
  // The lock is on the folder because a change replaces the file: a lock on the old file would not
  // hold off a writer that opened the new one.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    Fail(why, ErrnoMessage("cannot open folder " + folder));
    return std::nullopt;
  }
  std::optional<FileLock> lock = FileLock::Take(std::move(fd), FileLock::Kind::kExclusive);
  if (!lock) Fail(why, ErrnoMessage("cannot lock folder " + folder));
  return lock;
}

// The file a change replaces: path itself, or the final target of the link
// at path, which must exist.
std::optional<std::string> ChangeTarget(const std::string& path, std::string* why) {
  struct stat info {};
  // Catches only a link whose target cannot be reached. When nothing exists at path, lstat fails
  // and the change goes on to create the file.
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) {
    Fail(why, ErrnoMessage(path + " is a link that leads to no file"));
    return std::nullopt;
  }
  auto target = ResolveWritableTarget(path);
  if (!target) Fail(why, ErrnoMessage("cannot write " + path));
  return target;
}

// What one run of an edit came to.
enum class EditOutcome { kDeclined, kUnchanged, kChanged };

// Runs edit on document. kDeclined when edit returned false (why as edit left
// it) or an editor Write was refused (why says so).
EditOutcome RunEdit(KeyFile& document, const std::function<bool(SettingsEditor&)>& edit, std::string* why) {
  SettingsEditor editor(document);
  const bool keep = edit(editor);
  if (!keep) return EditOutcome::kDeclined;
  // A refused Write counts even when edit ignored its result and returned true.
  if (editor.refusal()) {
    Fail(why, *editor.refusal());
    return EditOutcome::kDeclined;
  }
  return editor.changed() ? EditOutcome::kChanged : EditOutcome::kUnchanged;
}

// Only ENOENT counts as missing. After another error, such as a denied search, Change goes on to
// LockFolder, which reports why the folder cannot be opened.
bool FolderIsMissing(const std::string& folder) {
  struct stat info {};
  return ::stat(folder.c_str(), &info) != 0 && errno == ENOENT;
}

// Why a change with these names cannot be made, or nullopt.
std::optional<std::string> NamesProblem(std::string_view application, std::string_view section, std::string_view key) {
  if (!IsPlainFileName(application)) return "the application name is not a plain file name";
  if (auto problem = detail::SectionNameProblem(section)) return problem;
  return detail::KeyNameProblem(key);
}

// Names the store cannot address read as missing.
bool Addressable(std::string_view section, std::string_view key) {
  return !detail::SectionNameProblem(section) && !detail::KeyNameProblem(key);
}

}  // namespace

std::optional<std::string> SettingsView::Read(std::string_view section, std::string_view key) const {
  if (!Addressable(section, key)) return std::nullopt;
  return document_.Get(std::string(section), std::string(key));
}

std::vector<std::string> SettingsView::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (detail::SectionNameProblem(section)) return keys;
  for (std::string& key : document_.Keys(std::string(section))) {
    // A repeated key keeps the place of its first occurrence.
    if (detail::KeyNameProblem(key) || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
  }
  return keys;
}

bool SettingsEditor::Write(std::string_view section, std::string_view key, std::string_view value, std::string* why) {
  std::optional<std::string> problem = detail::SectionNameProblem(section);
  if (!problem) problem = detail::KeyNameProblem(key);
  if (!problem) problem = detail::ValueProblem(value);
  if (problem) {
    // Later refusals do not replace the first, and a later successful Write does not clear it.
    if (!refusal_) refusal_ = *problem;
    return Fail(why, *problem);
  }
  const std::string section_name(section), key_name(key), text(value);
  // Storing the value already there does not set changed_, so on its own it causes no rewrite of
  // the file.
  if (document_.Get(section_name, key_name) == text) return true;
  document_.Set(section_name, key_name, text);
  changed_ = true;
  return true;
}

bool SettingsEditor::Remove(std::string_view section, std::string_view key) {
  if (!Addressable(section, key)) return false;
  const bool removed = document_.Remove(std::string(section), std::string(key));
  changed_ = changed_ || removed;
  return removed;
}

// The application name is joined in unchecked; Read, Change and View test it before they use the
// path.
std::string SettingsFilePath(std::string_view application) {
  std::string path = ConfigHome();
  if (path.empty()) return path;
  if (path.empty() || path.back() != '/') path += '/';
  path += application;
  path += '/';
  path += kFileName;
  return path;
}

// path_ is computed from application_, so application_ must stay declared first in the class.
SettingsStore::SettingsStore(std::string application)
    : application_(std::move(application)), path_(SettingsFilePath(application_)) {}

std::optional<std::string> SettingsStore::Read(std::string_view section, std::string_view key) const {
  if (NamesProblem(application_, section, key)) return std::nullopt;
  const FileContents contents = ReadTrustedFile(path_);
  if (contents.state != FileContents::State::kRead) return std::nullopt;
  const auto document = KeyFile::Parse(contents.text);
  if (!document) return std::nullopt;
  return document->Get(std::string(section), std::string(key));
}

bool SettingsStore::Write(std::string_view section, std::string_view key, std::string_view value, std::string* why) {
  if (auto problem = NamesProblem(application_, section, key)) return Fail(why, *problem);
  return Change(
      [&](SettingsEditor& file) {
        file.Write(section, key, value);  // a refused value refuses the change
        return true;
      },
      why);
}

bool SettingsStore::Remove(std::string_view section, std::string_view key, std::string* why) {
  if (auto problem = NamesProblem(application_, section, key)) return Fail(why, *problem);
  // Removing an absent key leaves the editor unchanged, which Change reports as success without
  // writing.
  return Change(
      [&](SettingsEditor& file) {
        file.Remove(section, key);
        return true;
      },
      why);
}

bool SettingsStore::Change(const std::function<bool(SettingsEditor&)>& edit, std::string* why) {
  if (!IsPlainFileName(application_)) return Fail(why, "the application name is not a plain file name");
  if (path_.empty()) return Fail(why, "no settings store: " + NoBaseFolderMessage());
  const std::string folder = ParentFolder(path_);
  if (FolderIsMissing(folder)) {
    // Try the edit on an empty file first: a change that changes nothing
    // creates no folder.
    KeyFile empty;
    // There is no folder to lock yet, so this run only tells whether one is needed. Removing a key
    // ends here with true; writing a value makes the folder, and the edit runs again below.
    const EditOutcome outcome = RunEdit(empty, edit, why);
    if (outcome != EditOutcome::kChanged) return outcome == EditOutcome::kUnchanged;
    if (!MakeFolders(folder, why)) return false;
  }
  // Held until return, so it spans the read, the edit and the replacement. Reading before taking
  // it could overwrite another writer's change.
  const auto lock = LockFolder(folder, why);
  if (!lock) return false;
  const auto target = ChangeTarget(path_, why);
  if (!target) return false;

  // Reads the resolved target, not path_, so the file checked is the one replaced. If it is
  // missing, document stays empty and the write creates it.
  const FileContents contents = ReadTrustedFile(*target);
  KeyFile document;
  if (contents.state == FileContents::State::kRefused) return Fail(why, contents.why + "; left unchanged");
  if (contents.state == FileContents::State::kRead) {
    auto parsed = KeyFile::Parse(contents.text);
    if (!parsed) return Fail(why, *target + " cannot be parsed as an INI file; left unchanged");
    document = std::move(*parsed);
  }
  const EditOutcome outcome = RunEdit(document, edit, why);
  if (outcome != EditOutcome::kChanged) return outcome == EditOutcome::kUnchanged;

  const std::string text = document.Text();
  if (!WriteFileAtomically(*target, [&](std::FILE* out) {
        // A short write returns false, so the change is reported as failed.
        return std::fwrite(text.data(), 1, text.size(), out) == text.size();
      })) {
    return Fail(why, ErrnoMessage("cannot write " + *target));
  }
  return true;
}

// look is called even when nothing could be read; it then sees an empty document.
void SettingsStore::View(const std::function<void(const SettingsView&)>& look) const {
  KeyFile document;
  if (IsPlainFileName(application_)) {
    const FileContents contents = ReadTrustedFile(path_);
    if (contents.state == FileContents::State::kRead) {
      if (auto parsed = KeyFile::Parse(contents.text)) document = std::move(*parsed);
    }
  }
  // SettingsView can only be constructed through a derived class, so a const editor stands in,
  // offering look just the reading methods. It refers to the local document and must not outlive
  // this call.
  const SettingsEditor view(document);
  look(view);
}

}  // namespace vp::settings
