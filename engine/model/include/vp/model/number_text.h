#pragma once
// Locale-independent number text for the model files.
//
// Writing follows the C "%e" conversion and reading the C atof rules, without
// going through the C locale: a point is always the decimal separator.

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

}  // namespace vp
