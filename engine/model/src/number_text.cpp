#include "vp/model/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vp {
namespace {

constexpr std::size_t kScientificBufferBytes = 32;  // "-1.797693e+308" needs 14

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether c, right after a plain decimal, would make atof read on: an exponent
// ("1.5e3") or, after a "0", the hexadecimal mark ("0x1p3"). Digits and a first
// point are part of the plain decimal already; a second point ends the number.
bool ContinuesPlainDecimal(char c) { return c == 'e' || c == 'E' || c == 'x' || c == 'X'; }

bool IsDigit(char c, bool hex) {
  if (c >= '0' && c <= '9') return true;
  return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// For text that from_chars found out of range: true when the number is too
// large (overflow), false when too small (underflow). Works on the order of
// magnitude only: position of the first non-zero digit plus the exponent.
bool LooksLikeOverflow(std::string_view number, bool hex) {
  const long long digit_weight = hex ? 4 : 1;  // a hex digit is four binary places
  const char exponent_mark = hex ? 'p' : 'e';
  long long magnitude = 0;
  bool seen_point = false;
  bool seen_nonzero = false;
  std::size_t i = 0;
  for (; i < number.size(); ++i) {
    const char c = number[i];
    if (c == '.') {
      seen_point = true;
      continue;
    }
    if (!IsDigit(c, hex)) break;
    if (c != '0') seen_nonzero = true;
    if (!seen_point && seen_nonzero) magnitude += digit_weight;
    if (seen_point && !seen_nonzero) magnitude -= digit_weight;
  }
  long long exponent = 0;
  if (i < number.size() && (number[i] == exponent_mark || number[i] == exponent_mark - ('a' - 'A'))) {
    ++i;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    constexpr long long kExponentClamp = 1'000'000'000;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (exponent < kExponentClamp) exponent = exponent * 10 + (number[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// Every form ParseAtof takes, from the position after the leading white space.
double ParseGeneralNumber(std::string_view text, std::size_t i) {
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // from_chars would take a second sign itself; atof does not ("+-1" is no number).
  if (i >= text.size() || text[i] == '+' || text[i] == '-') return 0.0;

  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  bool hex = false;
  if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X') &&
      (IsDigit(first[2], true) || (first[2] == '.' && last - first > 3 && IsDigit(first[3], true)))) {
    hex = true;
    first += 2;
  }
  double value = 0.0;
  const auto result = std::from_chars(first, last, value, hex ? std::chars_format::hex : std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) return 0.0;
  if (result.ec == std::errc::result_out_of_range) {
    value = LooksLikeOverflow(std::string_view(first, static_cast<std::size_t>(result.ptr - first)), hex)
                ? std::numeric_limits<double>::infinity()
                : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

void AppendScientific(std::string& out, double value) {
  std::array<char, kScientificBufferBytes> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific, 6);
  out.append(buffer.data(), result.ptr);
}

double ParseAtof(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  const char* const last = text.data() + text.size();
  double value = 0.0;
  const char* const end = ReadPlainDecimal(text.data() + i, last, value);
  if (end != nullptr && (end == last || !ContinuesPlainDecimal(*end))) return value;
  return ParseGeneralNumber(text, i);
}

}  // namespace vp
