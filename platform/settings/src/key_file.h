#pragma once
// An INI document held by GLib's GKeyFile: parsed from text, changed one
// value at a time and written back as text. Comments, blank lines and the
// order of sections and keys survive a parse-change-serialise cycle.
//
// Values are unescaped on reading and escaped on writing (a leading space,
// tabs, newlines, carriage returns and backslashes), so any UTF-8 text
// without NUL characters comes back as it was written.

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vp::settings::detail {

// Why text cannot be a section name, a key name or a value of a key file, or
// nullopt when it can. The messages name the rule, never the text.
//   section: not empty, UTF-8, no control characters, no '[' or ']';
//   key: as a section, no '=' either, not starting with '#' (that line would
//        read as a comment), no space at either end (the parser drops it);
//   value: UTF-8 without NUL characters.
std::optional<std::string> SectionNameProblem(std::string_view name);
std::optional<std::string> KeyNameProblem(std::string_view name);
std::optional<std::string> ValueProblem(std::string_view value);

class KeyFile {
 public:
  // An empty document.
  KeyFile();

  // The document in text, or nullopt when GLib cannot parse it.
  static std::optional<KeyFile> Parse(std::string_view text);

  // The unescaped value; nullopt when the section or key is missing or the
  // stored value is not UTF-8. The names must pass the checks above.
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;

  // Sets a value, adding the section and key at the end when missing. The
  // names and the value must pass the checks above.
  void Set(const std::string& section, const std::string& key, const std::string& value);

  // The key names of a section in file order, comments left out; empty when
  // the section is missing.
  std::vector<std::string> Keys(const std::string& section) const;

  // Removes a key; true when it was there. The section stays.
  bool Remove(const std::string& section, const std::string& key);

  // The document as text.
  std::string Text() const;

 private:
  struct Free {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
  };
  explicit KeyFile(GKeyFile* file) : file_(file) {}

  std::unique_ptr<GKeyFile, Free> file_;
};

}  // namespace vp::settings::detail
