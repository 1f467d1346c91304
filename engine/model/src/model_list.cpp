#include "vp/model/model_list.h"

#include <string_view>

#include "vp/model/line_reader.h"

namespace vp {
namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads "%ld" at the start of token: optional sign, at least one digit. On
// success sets n and consumed; values beyond the cell limit are kept as
// "too large" without overflowing.
bool ParseCount(std::string_view token, std::int64_t& n, std::size_t& consumed) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  const std::size_t digits_start = i;
  std::int64_t value = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    if (value <= kMaxTransitionCells) value = value * 10 + (token[i] - '0');
  }
  if (i == digits_start) return false;
  n = negative ? -value : value;
  consumed = i;
  return true;
}

}  // namespace

std::optional<ModelList> ReadModelList(std::FILE* file) {
  ModelList list;
  std::int64_t cells = 0;
  bool expect_word = false;  // the number of the current entry has been read
  LineReader reader(file);
  std::string_view line;
  while (reader.Next(line)) {
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && IsCSpace(line[i])) ++i;
      if (i == line.size()) break;
      std::size_t end = i;
      while (end < line.size() && !IsCSpace(line[end])) ++end;
      const std::string_view token = line.substr(i, end - i);
      i = end;
      if (expect_word) {  // "%*s": the whole token is the skipped word
        expect_word = false;
        continue;
      }
      std::int64_t n = 0;
      std::size_t consumed = 0;
      if (!ParseCount(token, n, consumed) || n < 0) return std::nullopt;
      const std::int64_t states = n + kNonEmittingStates;
      cells += states * states;
      if (list.state_counts.size() >= kModelListCapacity || cells > kMaxTransitionCells) return std::nullopt;
      list.state_counts.push_back(static_cast<std::int32_t>(states));
      list.last_count = static_cast<std::int32_t>(n);
      // "3abc": the rest of the token is the word.
      expect_word = consumed == token.size();
    }
  }
  if (reader.Failed()) return std::nullopt;
  return list;
}

}  // namespace vp
