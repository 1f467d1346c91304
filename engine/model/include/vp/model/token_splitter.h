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

#include <cstddef>
#include <string_view>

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

  static constexpr bool IsSeparator(char c) { return ((c == kSeparators) || ...); }

 private:
  std::string_view line_;
  std::size_t position_ = 0;  // where the search for the next token starts
};

// The model and feature files separate their numbers with spaces alone (a tab
// is part of a token).
using SpaceTokens = TokenSplitter<' '>;

}  // namespace vp
