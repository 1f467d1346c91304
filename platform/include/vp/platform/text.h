#pragma once
// Small text helpers shared across the kit: ASCII case folding, trimming and
// strict UTF-8 decoding and encoding.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vp {

// c lowered when it is an ASCII letter A-Z; any other byte as it is. Unlike
// std::tolower it does not depend on the process locale.
char LowerAsciiChar(char c);

// text with its ASCII letters A-Z lowered; every other byte (including those
// of UTF-8 sequences) stays as it is.
std::string LowerAscii(std::string_view text);

// True when a and b are equal once the ASCII letters A-Z are lowered; every
// other byte (including those of UTF-8 sequences) must match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The ASCII blanks: space, tab, CR and LF (also XML's white space).
bool IsAsciiBlank(char c);

// text without its leading and trailing ASCII blanks.
std::string_view TrimAsciiBlanks(std::string_view text);

// text without its leading and trailing spaces (' ' only): tabs and other
// white space stay. This is how the client engine trims its members'
// arguments and the names and passwords of the password table.
std::string_view TrimSpaces(std::string_view text);

// A code point and the number of bytes its UTF-8 sequence takes.
struct Utf8CodePoint {
  char32_t value;
  std::size_t length;
};

// The code point of the well-formed UTF-8 sequence at the start of text, or
// nullopt when there is none: empty text, a stray continuation byte, a lead
// byte that starts no sequence, an overlong form, a surrogate (U+D800 to
// U+DFFF), a value above U+10FFFF or a cut-off sequence.
std::optional<Utf8CodePoint> DecodeUtf8(std::string_view text);

// Appends the UTF-8 encoding of value to out. value must be a Unicode scalar
// value (at most U+10FFFF and not a surrogate).
void AppendUtf8(char32_t value, std::string& out);

}  // namespace vp
