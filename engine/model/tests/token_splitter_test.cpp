/*
 * Checks TokenSplitter, which cuts a line at runs of the separators named in its template
 * arguments. Tokens drains a splitter into a list of strings, and the tests compare that list for
 * the space-only splitter, for other separator sets and for views that end inside a longer text.
 */
#include "vp/model/token_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  // One more call after the end has to return false again.
  EXPECT_FALSE(splitter.Next(token)) << "the end stays the end";
  return tokens;
}

using Strings = std::vector<std::string>;

TEST(TokenSplitterTest, SplitsAtRunsOfSpaces) {
  const struct {
    const char* name;
    // A std::string, since a line may hold a zero byte; such a line is built with an explicit
    // length, or it would end at the zero.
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
  // A run may mix separators: " : " is a single gap and gives no empty token.
  EXPECT_EQ(Tokens<SpaceOrColon>(" 1::2 : 3: x:"), (Strings{"1", "2", "3", "x"}));
  // Where char is signed, \xff is negative and still has to match. The literal is split before the
  // b, which would otherwise be read as one more hex digit.
  EXPECT_EQ(Tokens<TokenSplitter<'\xff'>>("a\xff\xff" "b\xc3\xff"), (Strings{"a", "b\xc3"}));
  EXPECT_EQ(Tokens<TokenSplitter<>>(" a b "), (Strings{" a b "})) << "no separators: the line is one token";
}

TEST(TokenSplitterTest, StopsAtTheEndOfTheView) {
  const std::string_view text = "1 2 3 4";
  // The view is "1 2" while the text goes on behind it; a splitter that read past the view would
  // find 3 and 4.
  EXPECT_EQ(Tokens<SpaceTokens>(text.substr(0, 3)), (Strings{"1", "2"}));
  EXPECT_EQ(Tokens<SpaceTokens>(text.substr(0, 4)), (Strings{"1", "2"}));
}

}  // namespace
}  // namespace vp
