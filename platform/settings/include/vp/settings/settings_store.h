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

#include <optional>
#include <string>
#include <string_view>

namespace vp::settings {

// <ConfigHome()>/<application>/settings.ini
std::string SettingsFilePath(std::string_view application);

class SettingsStore {
 public:
  explicit SettingsStore(std::string application);

  const std::string& path() const { return path_; }

  // The value, or nullopt when the file, the section or the key is missing,
  // or the file cannot be read or is not trusted.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;

  // Sets one value, creating the folder and the file when missing. False
  // (why says so) when the store cannot be written; then nothing changed.
  bool Write(std::string_view section, std::string_view key, std::string_view value, std::string* why = nullptr);

  // Removes one value. True when it is absent afterwards (also when it never
  // existed); false (why says so) when the store cannot be written.
  bool Remove(std::string_view section, std::string_view key, std::string* why = nullptr);

 private:
  std::string path_;
};

}  // namespace vp::settings
