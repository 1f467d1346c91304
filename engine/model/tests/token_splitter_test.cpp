/*
 * Checks that a splitter cuts a line into the tokens between runs of its separator characters, and
 * that its two ways of reading agree. Tokens drains a splitter through Next, and the tests compare
 * the result with expected strings. ExpectNextNumberReadsEveryToken drains one splitter through
 * Next and another through NextNumber, and compares the numbers bit by bit. Both helpers ask once
 * more after the end, which must stay the end.
 */
#include "vp/model/token_splitter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "vp/model/number_text.h"

namespace vp {
namespace {

// Every token of line, each checked to be a view into line itself.
template <typename Splitter>
std::vector<std::string> Tokens(std::string_view line) {
  Splitter splitter(line);
  std::vector<std::string> tokens;
  std::string_view token;
  while (splitter.Next(token)) {
    EXPECT_GE(token.data(), line.data());
    EXPECT_LE(token.data() + token.size(), line.data() + line.size());
    tokens.emplace_back(token);
  }
  EXPECT_FALSE(splitter.Next(token)) << "the end stays the end";
  return tokens;
}

using Strings = std::vector<std::string>;

TEST(TokenSplitterTest, SplitsAtRunsOfSpaces) {
  // The line is a std::string so that the last row can hold a zero byte; its explicit length of 4
  // keeps the bytes that a plain literal conversion would drop.
  const struct {
    const char* name;
    std::string line;
    Strings tokens;
  } cases[] = {
      {"empty line", "", {}},
      {"spaces only", "    ", {}},
      {"one token", "covar", {"covar"}},
      {"runs and both ends", "  1.5   -2e3 x ", {"1.5", "-2e3", "x"}},
      {"a tab is no space", "1\t2 3", {"1\t2", "3"}},
      {"a colon is no space", "1:2 3", {"1:2", "3"}},
      {"bytes above 127 are characters", "\xc3\xa9 \xff", {"\xc3\xa9", "\xff"}},
      {"a zero byte is a character", std::string("1\0 2", 4), {std::string("1\0", 2), "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Tokens<SpaceTokens>(c.line), c.tokens);
  }
}

TEST(TokenSplitterTest, EverySeparatorOfTheSetSplits) {
  using SpaceOrColon = TokenSplitter<' ', ':'>;
  EXPECT_EQ(Tokens<SpaceOrColon>(" 1::2 : 3: x:"), (Strings{"1", "2", "3", "x"}));
  // The literal is in two pieces because b is a hex digit and would otherwise join the \xff
  // escape. Where char is signed, \xff is negative and must still match as a separator.
  EXPECT_EQ(Tokens<TokenSplitter<'\xff'>>("a\xff\xff" "b\xc3\xff"), (Strings{"a", "b\xc3"}));
  EXPECT_EQ(Tokens<TokenSplitter<>>(" a b "), (Strings{" a b "})) << "no separators: the line is one token";
}

TEST(TokenSplitterTest, StopsAtTheEndOfTheView) {
  // The two views end just before and just after the space that follows 2; the bytes behind them
  // must not yield a 3.
  const std::string_view text = "1 2 3 4";
  EXPECT_EQ(Tokens<SpaceTokens>(text.substr(0, 3)), (Strings{"1", "2"}));
  EXPECT_EQ(Tokens<SpaceTokens>(text.substr(0, 4)), (Strings{"1", "2"}));
}

// The bit patterns NextNumber gives for line, and those of ParseAtof on every
// token of Next; they must agree (-0 included).
template <typename Splitter>
void ExpectNextNumberReadsEveryToken(std::string_view line) {
  std::vector<std::uint64_t> expected;
  Splitter tokens(line);
  std::string_view token;
  while (tokens.Next(token)) expected.push_back(std::bit_cast<std::uint64_t>(ParseAtof(token)));
  std::vector<std::uint64_t> got;
  // A fresh splitter is needed, since the first loop has used up the other one.
  Splitter numbers(line);
  double value = 0.0;
  while (numbers.NextNumber(value)) got.push_back(std::bit_cast<std::uint64_t>(value));
  EXPECT_EQ(got, expected);
  value = 42.0;
  EXPECT_FALSE(numbers.NextNumber(value)) << "the end stays the end";
  EXPECT_EQ(value, 42.0) << "no token, no value";
}

TEST(TokenSplitterTest, NextNumberIsParseAtofOfNext) {
  const char* const lines[] = {
      "",
      "   ",
      "-12.345  0.031  7",
      "  -0.000 +0.000 -0 ",
      "1.5e3 2E-2 0x1p3 0x10 inf -nan 1e400",
      "1.5abc 2.5x 3..4 1.2.3 +-1 -+1 - + . .5 1. -.5",
      "1:2::3 :4: -5.5:6e1",
      "\t1.5 2\t3 \v4",
      "1234567890123456 123456789012345 0.0000000000000001 99999999.9999999",
      "7-8 9+1 1,5 12\xff",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(std::string("\"") + line + "\"");
    ExpectNextNumberReadsEveryToken<SpaceTokens>(line);
    ExpectNextNumberReadsEveryToken<TokenSplitter<' ', ':'>>(line);
    // Separators that belong to numbers themselves, and ones that only continue them.
    ExpectNextNumberReadsEveryToken<TokenSplitter<' ', '.'>>(line);
    // Here "-12.345  0.031  7" splits into "12.34" and "  0.031  7", so the numbers are 12.34 and
    // 0.031: the minus and the 5 are lost, and the spaces are left for the parser to skip.
    ExpectNextNumberReadsEveryToken<TokenSplitter<'-', '5'>>(line);
    // "1.5e3" must now give 1.5 and 3, not 1500.
    ExpectNextNumberReadsEveryToken<TokenSplitter<'e', 'x'>>(line);
    ExpectNextNumberReadsEveryToken<TokenSplitter<>>(line);
  }
  const std::string text = "1.25 2.5";
  ExpectNextNumberReadsEveryToken<SpaceTokens>(std::string_view(text).substr(0, 6));  // "1.25 2", not "2.5"
}

}  // namespace
}  // namespace vp
