/*
 * Checks the ASCII and UTF-8 text helpers, mostly with tables of inputs and expected results. The
 * single-character functions are run over all 256 byte values, so bytes outside ASCII are covered
 * as well. Decoding is tested first against fixed byte sequences; encoding is then checked by
 * feeding its output back to the decoder, with one literal encoding as an independent anchor.
 */
#include "vp/platform/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vp {
namespace {

TEST(TextTest, EqualsIgnoringAsciiCaseFoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"Vocaproof.Engine", "VOCAPROOF.engine", true},
      {"abc", "abcd", false},
      {"abc", "abd", false},
      {"@[`{", "@[`{", true},
      {"@", "`", false},           // 0x40 and 0x60 differ by the case bit but are not letters
      {"[", "{", false},
      {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä: only ASCII is folded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // The swapped call requires the comparison to be symmetric, which matters for rows of unequal
    // length such as "abc" and "abcd".
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

TEST(TextTest, LowerAsciiLowersOnlyTheLettersAToZ) {
  struct Case {
    std::string_view text, lowered;
  };
  const Case cases[] = {
      {"", ""},
      {"OPEN New TYPE WaveAudio", "open new type waveaudio"},
      {"@[`{Z", "@[`{z"},                               // neighbours of the letters stay
      {"\xC3\x84Wav", "\xC3\x84wav"},                     // Ä is no ASCII letter
      {std::string_view("A\0B", 3), std::string_view("a\0b", 3)},  // a NUL byte stays where it is
  };
  for (const auto& c : cases) EXPECT_EQ(LowerAscii(c.text), c.lowered) << c.text;

  // The counter is an int because a char could never reach 256 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    // 'a' - 'A' is 32, so 'A' (65) becomes 97, which is 'a'. Bytes outside 65 to 90 must come back
    // unchanged, including those that are negative where char is signed.
    const char expected = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : c;
    EXPECT_EQ(LowerAsciiChar(c), expected) << byte;
  }
}

TEST(TextTest, TheAsciiBlanksAreSpaceTabCarriageReturnAndLineFeed) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    EXPECT_EQ(IsAsciiBlank(c), c == ' ' || c == '\t' || c == '\r' || c == '\n') << byte;
    // Ties the two functions together: a one-character view trims to nothing exactly when that
    // character is a blank. The explicit length keeps the NUL byte as a real character.
    EXPECT_EQ(TrimAsciiBlanks(std::string_view(&c, 1)).empty(), IsAsciiBlank(c)) << byte;
  }
}

// Each row gives the result of both trims, since they differ once a tab or line end sits at an
// edge. For " \t x \n " the blank trim leaves "x", while the space trim takes one space off each
// side and stops at the tab and the line feed.
TEST(TextTest, TrimsRemoveTheirOwnCharactersOnly) {
  struct Case {
    std::string_view text, blanks_trimmed, spaces_trimmed;
  };
  const Case cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {" \t\r\n", "", "\t\r\n"},
      {"  a b  ", "a b", "a b"},
      {"\ta b\n", "a b", "\ta b\n"},
      {" \t x \n ", "x", "\t x \n"},
      {"\v x \f", "\v x \f", "\v x \f"},  // vertical tab and form feed stay
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimAsciiBlanks(c.text), c.blanks_trimmed) << '"' << c.text << '"';
    EXPECT_EQ(TrimSpaces(c.text), c.spaces_trimmed) << '"' << c.text << '"';
  }
}

TEST(TextTest, DecodeUtf8AcceptsOnlyWellFormedSequences) {
  struct Case {
    std::string_view text;
    std::optional<char32_t> value;  // nullopt: not well-formed
    // Bytes used by the first sequence; compared only for rows that decode, so the 0 in refused
    // rows is just a filler.
    std::size_t length;
  };
  // The accepted rows sit on the first and last code point of the sequence lengths and on both
  // sides of the surrogate gap; many refused rows lie one step beyond such an edge. As a worked
  // value, C3 A4 gives (0x03 << 6) + 0x24 = 0xE4, with length 2 although more text follows.
  const Case cases[] = {
      {"", std::nullopt, 0},
      {std::string_view("\0", 1), U'\0', 1},
      {"A", U'A', 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC3\xA4rest", 0xE4, 2},  // only the first sequence is decoded
      {"\x80", std::nullopt, 0},  // stray continuation byte
      {"\xBF", std::nullopt, 0},
      {"\xC0\x80", std::nullopt, 0},  // overlong forms
      {"\xC1\xBF", std::nullopt, 0},
      {"\xE0\x9F\xBF", std::nullopt, 0},
      {"\xF0\x8F\xBF\xBF", std::nullopt, 0},
      {"\xED\xA0\x80", std::nullopt, 0},  // surrogates
      {"\xED\xBF\xBF", std::nullopt, 0},
      {"\xF4\x90\x80\x80", std::nullopt, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", std::nullopt, 0},
      {"\xF8\x88\x80\x80\x80", std::nullopt, 0},  // five-byte lead
      {"\xFF", std::nullopt, 0},
      {"\xC3", std::nullopt, 0},  // cut off
      {"\xE2\x82", std::nullopt, 0},
      {"\xF0\x9F\x98", std::nullopt, 0},
      {"\xC3\x41", std::nullopt, 0},  // not a continuation byte
      {"\xE2\x28\xA1", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto decoded = DecodeUtf8(c.text);
    // An assertion rather than an expectation, because the lines below dereference both optionals.
    // PrintToString shows malformed bytes in escaped form.
    ASSERT_EQ(decoded.has_value(), c.value.has_value()) << testing::PrintToString(std::string(c.text));
    if (!decoded) continue;
    EXPECT_EQ(decoded->value, *c.value);
    EXPECT_EQ(decoded->length, c.length);
  }
}

TEST(TextTest, AppendUtf8RoundTripsThroughDecodeUtf8) {
  const char32_t values[] = {0, 0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
  // Paired with values by index: the length steps up at 0x80, 0x800 and 0x10000.
  const std::size_t lengths[] = {1, 1, 1, 2, 2, 3, 3, 3, 3, 3, 4, 4};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    // The leading "x" proves that the function appends: had it overwritten the string, the size
    // would not be 1 plus the encoded length.
    std::string encoded = "x";
    AppendUtf8(values[i], encoded);
    ASSERT_EQ(encoded.size(), 1 + lengths[i]) << std::hex << static_cast<std::uint32_t>(values[i]);
    const auto decoded = DecodeUtf8(std::string_view(encoded).substr(1));
    ASSERT_TRUE(decoded) << std::hex << static_cast<std::uint32_t>(values[i]);
    EXPECT_EQ(decoded->value, values[i]);
    EXPECT_EQ(decoded->length, lengths[i]);
  }
  std::string euro;
  AppendUtf8(0x20AC, euro);
  // A round trip alone would pass if encoder and decoder shared a mistake, so one result is
  // compared with fixed bytes. 0x20AC splits into 2, 0x02 and 0x2C, which gives E2, 82 and AC.
  EXPECT_EQ(euro, "\xE2\x82\xAC");
}

}  // namespace
}  // namespace vp
