#pragma once
// The feature file: every feature row of an utterance, one line (text) or one
// run of doubles (binary) per row, in frame order, no header.
//
// Inside each block the first column is written last, so that with the
// energy component on a text line reads
//   c1 ... cK E <5 spaces> dc1 ... dcK dE <5 spaces> ddc1 ... ddcK ddE
// every value as printf("%5.3f  ") formats it, locale-independently (the
// decimal separator is always '.'), and ends with "\n". Without the energy
// component the static block is written in column order; the regression
// blocks are rotated in every case.
//
// Binary: the same values in the same order as 8-byte little-endian IEEE 754
// doubles, nothing else (T x width x 8 bytes).

#include <string>
#include <vector>

#include "vp/frontend/feature_rows.h"

namespace vp {

enum class FeatureFileFormat { kText = 0, kBinary = 1 };

struct FeatureFileLayout {
  int static_width = 0;        // W
  bool energy_present = true;  // rotate the static block
  bool deltas = false;         // write columns W ... 2W-1
  bool accelerations = false;  // write columns 2W ... 3W-1
};

// The blocks of a row (static, then deltas and accelerations when on), each
// as the columns in the order they are written.
std::vector<std::vector<int>> WrittenBlocks(const FeatureFileLayout& layout);

// Longest text of one value: sign, 309 integer digits, point, 3 decimals.
inline constexpr std::size_t kMaxFixed3Chars = 320;

// Writes `value` at `out` as printf("%5.3f") would (no terminating zero) and
// returns the end; `out` must have room for kMaxFixed3Chars characters.
char* FormatFixed3(char* out, double value);

// Appends `value` as printf("%5.3f") would: fixed point, three decimals,
// rounded correctly from the binary value, right-aligned in at least five
// characters ("-0.000" keeps its sign; "nan", "inf" as printf spells them).
void AppendFixed3(std::string& out, double value);

// Writes all rows to `path`, replacing any file of that name only once the
// whole file is written (a unique temporary beside it, then renamed). The
// file is owner-only (vp::kOwnerOnlyFileMode) whatever the umask and whatever
// mode a file it replaces had. false
// when it cannot be created or fully written; then `path` is unchanged and no
// temporary is left.
bool WriteFeatureFile(const std::string& path, FeatureFileFormat format, const FeatureRows& rows,
                      const FeatureFileLayout& layout);

}  // namespace vp
