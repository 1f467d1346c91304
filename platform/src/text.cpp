/*
 * Trims, compares and lowers ASCII text without consulting the locale, and converts between UTF-8
 * bytes and code points. Both trimming functions share one helper and return views into the
 * caller's text, which must outlive them. DecodeUtf8 reads one code point from the front and
 * reports its length, so a caller can step through a string.
 */
#include "vp/platform/text.h"

#include <algorithm>

namespace vp {
namespace {

constexpr std::string_view kAsciiBlanks = " \t\r\n";

std::string_view TrimCharacters(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  // Nothing but trimmed characters, or empty text: last would be npos too, so this returns before
  // the subtraction.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

}  // namespace

char LowerAsciiChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), LowerAsciiChar);
  return lowered;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so a mere prefix is not equal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAsciiChar(x) == LowerAsciiChar(y); });
}

bool IsAsciiBlank(char c) { return kAsciiBlanks.find(c) != std::string_view::npos; }

std::string_view TrimAsciiBlanks(std::string_view text) { return TrimCharacters(text, kAsciiBlanks); }

std::string_view TrimSpaces(std::string_view text) { return TrimCharacters(text, " "); }

std::optional<Utf8CodePoint> DecodeUtf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Utf8CodePoint{lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  // The smallest value that needs this length. The bytes C0 AF decode to 0x2F, which is below
  // 0x80, so this overlong form is refused.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    // Each following byte must look like 10xxxxxx and adds six bits.
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Utf8CodePoint{value, length};
}

void AppendUtf8(char32_t value, std::string& out) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    // For example, 0x20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

}  // namespace vp
