#pragma once
// Locale-independent number text for the model files.
//
// Writing follows the C "%e" conversion and reading the C atof rules, without
// going through the C locale: a point is always the decimal separator.

#include <cstdint>
#include <string>
#include <string_view>

namespace vp {

// Appends value as C printf "%e" writes it: optional '-', one digit, '.', six
// digits, 'e', exponent sign and at least two exponent digits
// ("-1.500000e+00", "0.000000e+00", "1.000000e+100"). Not-finite values come
// out as "inf", "-inf", "nan".
void AppendScientific(std::string& out, double value);

// The number at the start of text by the C atof rules: leading white space
// (" \t\n\v\f\r") is skipped, then an optional '+' or '-', then the longest
// prefix that forms a decimal or "0x" hexadecimal floating-point number, "inf",
// "infinity" or "nan". Text that starts with no number gives 0. A magnitude too
// large for a double gives +-infinity, one too small gives +-0.
double ParseAtof(std::string_view text);

// The plain decimal form in which the feature and model files write almost
// every number: an optional '+' or '-', then decimal digits with at most one
// '.' among them ("-12.345", "7", ".5", "1.", "00012.5"), at least one digit
// and at most kPlainDecimalDigits digits in all (leading zeros count).
//
// On that form ReadPlainDecimal stores the value and returns the end of the
// digits; otherwise it returns nullptr and leaves value alone. It reads only
// [first, last) and looks at no white space. The value is ParseAtof's for the
// same text provided the number ends there, which is the caller's to check: a
// following 'e' or 'x' ("1.5e3", "0x1p3") would continue it.
//
// The digits form an integer below 10^15 < 2^53 and the divisor 10^decimals
// is exact, so one IEEE division gives the correctly rounded value of the
// decimal text, as the general conversion does. The sign is applied after
// the division: "-0.000" is -0.
inline constexpr int kPlainDecimalDigits = 15;
inline constexpr double kExactPowersOfTen[kPlainDecimalDigits + 1] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

inline const char* ReadPlainDecimal(const char* first, const char* last, double& value) {
  const char* p = first;
  const bool negative = p != last && *p == '-';
  if (p != last && (*p == '-' || *p == '+')) ++p;
  const char* const digits_begin = p;
  std::uint64_t digits = 0;  // wraps harmlessly on over-long text, which is refused below
  unsigned d = 0;
  while (p != last && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10) {
    digits = digits * 10 + d;
    ++p;
  }
  long decimals = 0;
  long points = 0;
  if (p != last && *p == '.') {
    points = 1;
    const char* const fraction = ++p;
    while (p != last && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10) {
      digits = digits * 10 + d;
      ++p;
    }
    decimals = p - fraction;
  }
  const long count = (p - digits_begin) - points;
  if (count == 0 || count > kPlainDecimalDigits) return nullptr;
  const double magnitude = static_cast<double>(static_cast<std::int64_t>(digits)) / kExactPowersOfTen[decimals];
  value = negative ? -magnitude : magnitude;
  return p;
}

}  // namespace vp
