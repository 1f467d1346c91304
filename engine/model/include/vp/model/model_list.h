#pragma once
// The model list "ml1.text": one entry per model, read as the C scanf pattern
// "%ld %*s\n" applied until the end of the file.
//
// An entry is a decimal number n (optional sign), white space, one word that
// is skipped, and any white space after it; "3 speaker" is one entry with
// n = 3. As with scanf, the number may be followed by the word without white
// space ("3abc" is n = 3 and the word "abc"), and the word of the last entry
// may be missing.
//
// A list is refused as malformed (nullopt) when an entry does not begin with a
// number, when n is negative, when it holds more than kModelListCapacity
// entries, when the transition matrices it asks for would exceed
// kMaxTransitionCells numbers in all, or when the file cannot be read.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace vp {

inline constexpr std::size_t kModelListCapacity = 99'999;
// Sum over the entries of (n + 2)^2: 2^24 doubles, 128 MiB of matrices. Far
// above any real list (99,999 entries of n = 3 need 2.5 million) and low
// enough that a stray huge n cannot exhaust memory or disk.
inline constexpr std::int64_t kMaxTransitionCells = std::int64_t{1} << 24;
// Each entry's state count is its n plus the entry and exit states.
inline constexpr std::int32_t kNonEmittingStates = 2;

struct ModelList {
  std::vector<std::int32_t> state_counts;  // n + 2 per entry, in file order
  std::int32_t last_count = 0;             // n of the last entry; 0 for an empty list
};

// Reads the whole list from the open stream (the stream is not closed).
std::optional<ModelList> ReadModelList(std::FILE* file);

}  // namespace vp
