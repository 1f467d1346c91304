#pragma once
// The per-user application settings store: text values addressed by
// application name, section and key, one INI file per application at
// <XDG config home>/<application>/settings.ini.
//
//   vp::settings::SettingsStore store("Talvoren");
//   std::optional<std::string> total = store.Read("Passwords", "Total");
//   store.Write("DLLSetups", "Value", "OK");
//   store.Remove("DLLSetups", "Value");
//
// The store may hold secrets, so it is as private as the user's own files:
// the folder is created 0700 and the file 0600, every change replaces the
// file atomically, and a file that is not owned by the user, or that group or
// others may write, is not trusted: it reads as missing and is not changed.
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
//     other's values;
//   - files above kMaxSettingsFileBytes are refused.
//
// No value ever appears in a message.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vp::settings {

inline constexpr std::size_t kMaxSettingsFileBytes = 4 * 1024 * 1024;

// <ConfigHome()>/<application>/settings.ini
std::string SettingsFilePath(std::string_view application);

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

 private:
  std::string application_;
  std::string path_;
};

}  // namespace vp::settings
