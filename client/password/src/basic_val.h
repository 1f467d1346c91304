#pragma once
// The number at the start of a text, read the way BASIC's Val reads it.
//
//   BasicVal(" 1 2.5e1x")  == 125.0   blanks, tabs and line feeds are skipped anywhere
//   BasicVal("-.5")        == -0.5
//   BasicVal("3D2")        == 300.0   D marks an exponent as E does
//   BasicVal("abc")        == 0.0     no number at the start
//   BasicVal("&HFF")       == 255.0
//   BasicVal("&HFFFF")     == -1.0    up to 16 bits: a 16-bit signed integer
//   BasicVal("&O37777777777") == -1.0 up to 32 bits: a 32-bit signed integer
//
// Decimal numbers: an optional sign, digits with at most one '.', then an
// optional exponent (E or D, either case, an optional sign and digits). The
// reading stops at the first character that cannot continue the number; a
// text without any digit before that point counts as 0, and an exponent mark
// without digits is ignored ("1e" is 1). The decimal point is always '.',
// whatever the locale.
//
// &H (hexadecimal) and &O (octal) prefixes, either case, read unsigned digits;
// the value is then taken as a 16-bit two's-complement integer when it fits 16
// bits and as a 32-bit one when it fits 32 bits. "&" with any other letter
// counts as 0.

#include <optional>
#include <string_view>

namespace vp::voxbridge {

// The number, or nullopt when a hexadecimal or octal number needs more than
// 32 bits (an overflow). A decimal number too large for a double is
// +-infinity.
std::optional<double> BasicVal(std::string_view text);

}  // namespace vp::voxbridge
