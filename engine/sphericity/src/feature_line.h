#pragma once
// One line of a feature file: kRowWidth numbers separated by runs of spaces.

#include <cstddef>
#include <string_view>

#include "vp/sphericity/sphericity.h"

namespace vp::sphericity {

enum class LineResult { kRow, kWrongCount, kNotANumber, kNotFinite };

// Parses exactly kRowWidth numbers into row[0 .. kRowWidth-1]. A number ends
// at a space or at the end of the line ("1.5x" is no number); any number
// std::from_chars reads is accepted, values out of a double's range are not.
LineResult ParseFeatureLine(std::string_view line, double* row);

// The same, for a line with kFeatureLineSlack readable bytes (of any
// content) before and after it, as LineReader hands out: the engine's usual
// lines are then read where they lie, without a copy.
inline constexpr std::size_t kFeatureLineSlack = 64;
LineResult ParseFeatureLineWithSlack(std::string_view line, double* row);

// The engine's own form, an optional '-', 1 to 4 digits, '.' and exactly
// three digits (the "%5.3f" form), at most eight bytes, is read without
// from_chars: a line made only of such numbers sixteen bytes at a time, other
// lines number by number from a padded copy. Its digits form an
// integer m below 10^7, held exactly by a double, and the division m / 1000 is
// correctly rounded by IEEE 754 arithmetic: the result is the double nearest
// to the decimal value, bit for bit what std::from_chars gives, which reads
// every other form.

}  // namespace vp::sphericity
