#pragma once
// Splits a line into its tokens: the runs of characters between runs of
// separators, as views into the line (no copy, no allocation per token).
//
//   SpaceTokens tokens(line);
//   std::string_view token;
//   while (tokens.Next(token)) Use(ParseAtof(token));
//
// Separators at either end of the line and runs of separators give no empty
// tokens: "  1  2 " gives "1" and "2"; a line of separators gives none. Any
// char value may be a separator; the line is not examined beyond its end.
//
// The separators are template arguments, so that the scan of every character
// compiles to plain comparisons: the readers run it over every byte of every
// feature file.
//
// NextNumber(value) is Next(token) followed by value = ParseAtof(token), in
// one pass over a token of the plain decimal form that the files write.

#include <cstddef>
#include <string_view>

#include "vp/model/number_text.h"

namespace vp {

template <char... kSeparators>
class TokenSplitter {
 public:
  // The line is not copied: it must outlive the splitter.
  explicit TokenSplitter(std::string_view line) : line_(line) {}

  // Sets token to the next token and returns true; false when no token is
  // left (and on every later call).
  bool Next(std::string_view& token) {
    std::size_t begin = position_;
    while (begin < line_.size() && IsSeparator(line_[begin])) ++begin;
    std::size_t end = begin;
    while (end < line_.size() && !IsSeparator(line_[end])) ++end;
    position_ = end;
    if (begin == end) return false;
    token = line_.substr(begin, end - begin);
    return true;
  }

  // Reads the next token as ParseAtof does and returns true; false when no
  // token is left (value is then left alone).
  bool NextNumber(double& value) {
    std::size_t begin = position_;
    while (begin < line_.size() && IsSeparator(line_[begin])) ++begin;
    position_ = begin;
    if (begin == line_.size()) return false;
    if constexpr (kPlainDecimalStopsAtSeparators) {
      // A plain decimal that a separator or the end of the line ends is the
      // whole token, and ParseAtof reads a token that is only a plain decimal
      // as ReadPlainDecimal does.
      const char* const last = line_.data() + line_.size();
      const char* const end = ReadPlainDecimal(line_.data() + begin, last, value);
      if (end != nullptr && (end == last || IsSeparator(*end))) {
        position_ = static_cast<std::size_t>(end - line_.data());
        return true;
      }
    }
    std::string_view token;
    Next(token);
    value = ParseAtof(token);
    return true;
  }

  static constexpr bool IsSeparator(char c) { return ((c == kSeparators) || ...); }

 private:
  // Whether no separator can be part of a plain decimal, so that reading one
  // from the start of a token never runs into the next token.
  static constexpr bool kPlainDecimalStopsAtSeparators =
      ((kSeparators != '+' && kSeparators != '-' && kSeparators != '.' && (kSeparators < '0' || kSeparators > '9')) &&
       ...);

  std::string_view line_;
  std::size_t position_ = 0;  // where the search for the next token starts
};

// The model and feature files separate their numbers with spaces alone (a tab
// is part of a token).
using SpaceTokens = TokenSplitter<' '>;

}  // namespace vp
