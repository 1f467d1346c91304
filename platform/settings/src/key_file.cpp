/*
 * Puts GLib's GKeyFile behind value types and states which names and texts it can carry. Callers
 * check names and values with the rule functions first, then parse a text, read or change entries
 * and serialise the result; the document's own methods do not repeat those checks. What GLib
 * allocates is owned by a smart pointer at once and copied into standard types. GLib's error
 * details are freed unseen, so a failure shows only as nullopt, false or an empty result.
 */
#include "key_file.h"

namespace vp::settings::detail {
namespace {

// unique_ptr skips its deleter for null, so the methods can wrap raw_error whether or not GLib set
// it.
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

// Keeps comments and localised keys ("Name[de]") when a file is rewritten.
constexpr GKeyFileFlags kLoadFlags =
    static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);

bool IsUtf8(std::string_view text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    // char may be signed: without the cast a UTF-8 byte such as 0xC3 would be -61, pass as below
    // 0x20 and be refused as a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

std::optional<std::string> CommonNameProblem(std::string_view name, std::string_view what) {
  if (name.empty()) return std::string(what) + " name is empty";
  if (!IsUtf8(name)) return std::string(what) + " name is not UTF-8";
  if (HasControlCharacter(name)) return std::string(what) + " name holds a control character";
  if (name.find_first_of("[]") != std::string_view::npos) return std::string(what) + " name holds '[' or ']'";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> SectionNameProblem(std::string_view name) { return CommonNameProblem(name, "section"); }

std::optional<std::string> KeyNameProblem(std::string_view name) {
  // Has to come first: it rejects the empty name, on which front() and back() below would be
  // undefined.
  if (auto problem = CommonNameProblem(name, "key")) return problem;
  if (name.find('=') != std::string_view::npos) return "key name holds '='";
  if (name.front() == '#') return "key name starts with '#'";
  if (name.front() == ' ' || name.back() == ' ') return "key name starts or ends with a space";
  return std::nullopt;
}

std::optional<std::string> ValueProblem(std::string_view value) {
  // Tested before the encoding, because GLib's validator refuses NUL as well and would hide the
  // real reason. Set passes C strings, so a NUL would cut the value short there.
  if (value.find('\0') != std::string_view::npos) return "value holds a NUL character";
  if (!IsUtf8(value)) return "value is not UTF-8";
  return std::nullopt;
}

KeyFile::KeyFile() : file_(g_key_file_new()) {}

std::optional<KeyFile> KeyFile::Parse(std::string_view text) {
  KeyFile document;
  GError* raw_error = nullptr;
  const bool loaded = g_key_file_load_from_data(document.file_.get(), text.data(), text.size(), kLoadFlags, &raw_error);
  // GLib's message quotes the offending line, which may hold a secret: it is
  // dropped, not passed on.
  const ErrorPtr error(raw_error);
  if (!loaded) return std::nullopt;
  return document;
}

std::optional<std::string> KeyFile::Get(const std::string& section, const std::string& key) const {
  GError* raw_error = nullptr;
  const GText value(g_key_file_get_string(file_.get(), section.c_str(), key.c_str(), &raw_error));
  const ErrorPtr error(raw_error);
  // Null covers a missing section, a missing key and an unreadable value alike. An empty value is
  // not null and comes back as "".
  if (!value) return std::nullopt;
  return std::string(value.get());
}

void KeyFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  g_key_file_set_string(file_.get(), section.c_str(), key.c_str(), value.c_str());
}

std::vector<std::string> KeyFile::Keys(const std::string& section) const {
  struct StrvFree {
    void operator()(gchar** list) const { g_strfreev(list); }
  };
  GError* raw_error = nullptr;
  gsize count = 0;
  // The element type is gchar*, so the pointer held is the gchar** list; g_strfreev frees the
  // strings and the list together. The names are therefore copied out before this goes out of
  // scope.
  const std::unique_ptr<gchar*, StrvFree> keys(g_key_file_get_keys(file_.get(), section.c_str(), &count, &raw_error));
  const ErrorPtr error(raw_error);
  if (!keys) return {};
  return std::vector<std::string>(keys.get(), keys.get() + count);
}

bool KeyFile::Remove(const std::string& section, const std::string& key) {
  GError* raw_error = nullptr;
  // A missing section or key makes GLib return false and set an error, which is only freed:
  // absence is a normal answer here.
  const bool removed = g_key_file_remove_key(file_.get(), section.c_str(), key.c_str(), &raw_error);
  const ErrorPtr error(raw_error);
  return removed;
}

std::string KeyFile::Text() const {
  gsize length = 0;
  const GText text(g_key_file_to_data(file_.get(), &length, nullptr));
  return text ? std::string(text.get(), length) : std::string();
}

}  // namespace vp::settings::detail
