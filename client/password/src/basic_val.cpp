/*
 * Turns the number at the start of a text into a double, as BASIC's Val does. BasicVal first drops
 * blanks, tabs and line feeds wherever they stand, then goes one of two ways: an "&H" or "&O"
 * prefix leads to RadixVal, anything else is copied piece by piece into a plain decimal string for
 * ParseDecimal. Text that does not start with a number gives 0; nullopt comes only from a radix
 * value beyond 32 bits.
 */
#include "basic_val.h"

#include <locale.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace vp::voxbridge {
namespace {

constexpr std::uint64_t kMax16Bits = 0xFFFF;
constexpr std::uint64_t kMax32Bits = 0xFFFFFFFF;

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of radix (8 or 16), or -1.
int DigitValue(char c, int radix) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  // Also ends an octal number at 8 or 9: "&O178" reads as 15.
  return value < radix ? value : -1;
}

std::optional<double> RadixVal(std::string_view digits, int radix) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = DigitValue(c, radix);
    if (digit < 0) break;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
    if (value > kMax32Bits) return std::nullopt;
  }
  // The value's size, not its digit count, picks the sign bit: &HFFFF and &H0000FFFF give -1,
  // &H10000 gives 65536, &HFFFFFFFF gives -1.
  if (value <= kMax16Bits) return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
  return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

struct LocaleFree {
  void operator()(locale_t locale) const { ::freelocale(locale); }
};
using LocalePtr = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

// The double that strtod reads from number, with '.' as the decimal point
// whatever the process locale says.
double ParseDecimal(const std::string& number) {
  const LocalePtr c_locale(::newlocale(LC_NUMERIC_MASK, "C", nullptr));
  return c_locale ? ::strtod_l(number.c_str(), nullptr, c_locale.get()) : ::strtod(number.c_str(), nullptr);
}

}  // namespace

std::optional<double> BasicVal(std::string_view text) {
  std::string packed;
  for (const char c : text) {
    // Inner blanks vanish too, so "1 234" reads as 1234.
    if (!IsSkipped(c)) packed += c;
  }
  if (packed.size() >= 2 && packed[0] == '&') {
    const std::string_view digits = std::string_view(packed).substr(2);
    if (packed[1] == 'H' || packed[1] == 'h') return RadixVal(digits, 16);
    if (packed[1] == 'O' || packed[1] == 'o') return RadixVal(digits, 8);
    return 0.0;
  }

  std::string number;
  std::size_t i = 0;
  if (i < packed.size() && (packed[i] == '+' || packed[i] == '-')) number += packed[i++];
  bool any_digit = false;
  for (; i < packed.size() && IsDigit(packed[i]); ++i, any_digit = true) number += packed[i];
  if (i < packed.size() && packed[i] == '.') {
    number += packed[i++];
    for (; i < packed.size() && IsDigit(packed[i]); ++i, any_digit = true) number += packed[i];
  }
  if (!any_digit) return 0.0;
  if (i < packed.size() && std::string_view("eEdD").find(packed[i]) != std::string_view::npos) {
    std::size_t j = i + 1;
    // Always "e", since strtod does not know BASIC's "d": "1D3" becomes "1e3". Without a digit
    // after it the exponent is dropped, so "5e+" is 5.
    std::string exponent = "e";
    if (j < packed.size() && (packed[j] == '+' || packed[j] == '-')) exponent += packed[j++];
    if (j < packed.size() && IsDigit(packed[j])) {
      for (; j < packed.size() && IsDigit(packed[j]); ++j) exponent += packed[j];
      number += exponent;
    }
  }
  return ParseDecimal(number);
}

}  // namespace vp::voxbridge
