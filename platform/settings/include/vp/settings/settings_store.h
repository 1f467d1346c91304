#pragma once
// The per-user application settings store: text values addressed by
// application name, section and key, one INI file per application at
// <XDG config home>/<application>/settings.ini.
//
//   vp::settings::SettingsStore store("Talvoren");
//   std::optional<std::string> total = store.Read("Passwords", "Total");
//   store.Write("DLLSetups", "Value", "OK");
//   store.Remove("DLLSetups", "Value");
//   store.Change([](vp::settings::SettingsEditor& file) {  // several values at once
//     file.Write("Passwords", "1", "secret");
//     file.Write("Passwords", "Total", "1");
//     return true;
//   });
//
// The store may hold secrets, so it is as private as the user's own files:
// the folder is created 0700 and the file 0600, every change replaces the
// file atomically, and a file that is not owned by the user, or that group or
// others may read or write, is not trusted: it reads as missing and is not
// changed (a change is refused, saying so). So a file the store has written
// is always owner-only.
//
// Names and values:
//   - sections and keys are case-sensitive; a section name is non-empty UTF-8
//     without control characters, '[' or ']'; a key name is the same without
//     '=' either, not starting with '#' and without a space at either end.
//     Other names read as missing and are refused by Write and Remove;
//   - a value is any UTF-8 text without NUL characters (spaces at either end,
//     ';', '#', '=', tabs and line breaks included): Read gives back exactly
//     what Write stored. A value in the file that is not UTF-8 reads as
//     missing;
//   - the application name is a plain file name (not empty, no '/', not "."
//     or ".."); with any other the store reads as missing and refuses changes.
//
// The file:
//   - it is parsed as a whole; a file that cannot be parsed reads as missing
//     and is never rewritten (Write and Remove refuse), so a hand-edited file
//     with a mistake is not lost. Comments and the order of entries survive a
//     change;
//   - a symbolic link at settings.ini is followed to its final target, which
//     must be an existing regular file passing the trust test; a change
//     replaces that target and the link stays a link. A dangling link reads as
//     missing and is refused for changes;
//   - changes by processes using this class are serialised by an exclusive
//     flock on the application folder, so concurrent writers do not lose each
//     other's values; Change reads, edits and replaces the file under that
//     lock, so its values change together: a reader sees all of them or none;
//   - files above kMaxSettingsFileBytes are refused.
//
// No value ever appears in a message.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vp::settings {

namespace detail {
class KeyFile;
}

inline constexpr std::size_t kMaxSettingsFileBytes = 4 * 1024 * 1024;

// <ConfigHome()>/<application>/settings.ini; empty when there is no
// configuration folder (see system_dir.h): the store then reads as missing
// and refuses every change, saying why.
std::string SettingsFilePath(std::string_view application);

// Read access to one version of the store file, parsed in memory. Only valid
// during the call that hands it out.
class SettingsView {
 public:
  SettingsView(const SettingsView&) = delete;
  SettingsView& operator=(const SettingsView&) = delete;

  // As SettingsStore::Read, from this version of the file.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;

  // The key names of a section in file order, each once; empty when the
  // section is missing. Keys the store cannot address (see above; localised
  // keys such as "Name[de]" among them) are left out.
  std::vector<std::string> Keys(std::string_view section) const;

 protected:
  explicit SettingsView(detail::KeyFile& document) : document_(document) {}
  ~SettingsView() = default;

  detail::KeyFile& document_;
};

// Changes to the store file in memory, handed to the edit of
// SettingsStore::Change. Reads see the changes made so far.
class SettingsEditor : public SettingsView {
 public:
  explicit SettingsEditor(detail::KeyFile& document) : SettingsView(document) {}

  // Sets one value. False (why says so) when the names or the value cannot
  // be stored; then the whole change is refused, even if edit returns true.
  bool Write(std::string_view section, std::string_view key, std::string_view value, std::string* why = nullptr);

  // Removes one value; true when it was there. Names the store cannot
  // address are never there.
  bool Remove(std::string_view section, std::string_view key);

  // Whether the file differs from the version read: a value was written
  // that was not there before, or one was removed.
  bool changed() const { return changed_; }
  // The reason of the first refused Write, or nullopt.
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  bool changed_ = false;
  std::optional<std::string> refusal_;
};

class SettingsStore {
 public:
  explicit SettingsStore(std::string application);

  const std::string& path() const { return path_; }

  // The value, or nullopt when the file, the section or the key is missing,
  // or the file cannot be read, parsed or is not trusted.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;

  // Sets one value, creating the folder and the file when missing. False
  // (why says so) when the store cannot be written; then nothing changed.
  bool Write(std::string_view section, std::string_view key, std::string_view value, std::string* why = nullptr);

  // Removes one value. True when it is absent afterwards (also when it never
  // existed; then nothing is written and no folder created); false (why says
  // so) when the store cannot be written.
  bool Remove(std::string_view section, std::string_view key, std::string* why = nullptr);

  // Changes several values at once. edit is called with the file as it is
  // (empty when missing) and changes it through the editor; when it returns
  // true and changed something, the whole result replaces the file in one
  // atomic step, under the same folder lock as every change, so a reader
  // sees all of the values changed or none, and a concurrent Change is
  // neither lost nor mixed in.
  //
  // True when the store holds the edit afterwards (also when edit changed
  // nothing: then nothing is written and no folder created). False when edit
  // returns false (nothing is written; why keeps what edit put there), when
  // an editor Write was refused, or when the store cannot be written (why
  // says so); then the file is as it was.
  //
  // edit may be called twice: first on an empty file while the folder is
  // missing, then, if it changed anything, again on the file read under the
  // lock once the folder is made. It must depend only on what it reads
  // through the editor, and must not call this store's Write, Remove or
  // Change (the lock is not recursive across descriptors: it would wait for
  // itself).
  bool Change(const std::function<bool(SettingsEditor&)>& edit, std::string* why = nullptr);

  // Calls look with the file as it is now, read and parsed once, so that
  // the values it reads all come from one version of the file. A missing
  // file, or one that Read would treat as missing, is seen as empty.
  void View(const std::function<void(const SettingsView&)>& look) const;

 private:
  std::string application_;
  std::string path_;
};

}  // namespace vp::settings
