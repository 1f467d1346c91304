/*
 * Checks a user name and returns it without its surrounding spaces, or returns nothing and a
 * reason. The name is trimmed first, then tested for being empty, too long or not printable UTF-8,
 * and the first failing test decides the reason. The UTF-8 test decodes one character at a time
 * and stops at the first bad one.
 */
#include "user_name.h"

namespace vox {
namespace {

// True when text is well-formed UTF-8 without surrogates and U+FFFE/U+FFFF
// and without control characters.
bool IsPrintableUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char lead = *p;
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // Keeps the loop below from reading past the end when the text stops inside a character.
    if (static_cast<std::size_t>(end - p) < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // Indexed by length: the smallest code that needs that many bytes. C0 AF decodes to 0x2F,
    // below 0x80, and is refused.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF) return false;  // overlong or beyond Unicode
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    if (code == 0xFFFE || code == 0xFFFF) return false;
    if (code < 0x20 || code == 0x7F) return false;
    p += length;
  }
  return true;
}

}  // namespace

std::optional<std::string> CheckUserName(const std::string& name, std::string* why) {
  const auto first = name.find_first_not_of(' ');
  // "  bob " has first 2 and last 4, so 3 bytes are kept. Only spaces are trimmed; a tab stays and
  // is refused later.
  const std::string trimmed =
      first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(' ') - first + 1);
  const char* problem = nullptr;
  if (trimmed.empty()) {
    problem = "the user name is empty";
  } else if (trimmed.size() > kMaxUserNameBytes) {
    problem = "the user name is longer than 100 bytes";
  } else if (!IsPrintableUtf8(trimmed)) {
    problem = "the user name must be UTF-8 text without control characters";
  }
  if (problem != nullptr) {
    if (why != nullptr) *why = problem;
    return std::nullopt;
  }
  return trimmed;
}

}  // namespace vox
