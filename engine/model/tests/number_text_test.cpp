/*
 * Checks number writing and reading against the C library: AppendScientific must give the text of
 * snprintf with %e, and ParseAtof the double that strtod reads. Fixed tables cover edge cases and
 * seeded random loops a broad range, with SameBits making most comparisons of doubles exact to the
 * bit. Views that end inside a longer text have hand-written results, because strtod needs a
 * terminated string and cannot stop at a view's end. The last test joins both functions by reading
 * back what was written.
 */
#include "vp/model/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace vp {
namespace {

// The tests run in the "C" locale, where snprintf and strtod are the reference.
std::string PrintfE(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%e", value);
  return buffer;
}

TEST(AppendScientific, MatchesPrintfE) {
  // 99.99999949 is 9.999999949e+01, which rounds at six decimals to 10.000000, so the carry must
  // raise the exponent and give 1.000000e+02. 4.9e-324 is the smallest subnormal double.
  const double cases[] = {0.0,     -0.0,     1.0,       -1.5,    6.0,        0.012,   1e100,     -2.5e-100,
                          1e-300,  1.7e308,  4.9e-324,  0.5e-6,  9.9999995,  1e22,    123456789, -0.0000009999995,
                          2.5e-05, 12.34567, 1.0000005, 3.1416,  -65536.125, 1e-5,    99.99999949};
  for (const double value : cases) {
    SCOPED_TRACE(PrintfE(value));
    std::string text;
    AppendScientific(text, value);
    EXPECT_EQ(text, PrintfE(value));
  }
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  // Both ends leave the normal range: powers below about 1e-308 are subnormal, and at 308 a
  // mantissa beyond about 1.8 in size makes the product infinite, which must also be spelled as
  // printf does.
  std::uniform_int_distribution<int> exponent(-320, 308);
  for (int i = 0; i < 2000; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    std::string text;
    AppendScientific(text, value);
    ASSERT_EQ(text, PrintfE(value));
  }
}

TEST(AppendScientific, SpellsExamples) {
  std::string text;
  AppendScientific(text, -1.5);
  text += ' ';
  AppendScientific(text, 1e100);
  EXPECT_EQ(text, "-1.500000e+00 1.000000e+100");
}

// Equal as bit patterns: -0 is not 0.
testing::AssertionResult SameBits(double got, double expected) {
  // Comparing with == would accept -0 for 0 and would reject a NaN even against itself.
  if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(expected)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << std::hexfloat << got << " instead of " << expected;
}

TEST(ParseAtof, FollowsTheCRules) {
  // An incomplete tail is left out of the number: "1e+" reads as 1 and "0xg" as 0.
  // 9007199254740993 is 2^53 + 1, which no double holds, so it becomes 9007199254740992.
  const char* cases[] = {
      // signs, white space, no number
      "1.5", "  \t-2.25", "+3", "+-1", "-+1", "-", "+", "", "abc", "\v\f7", " \n\r-4.5", "- 1", "+.", "-.", ".",
      // what ends a plain decimal and what continues it
      "1.5abc", "1e", "1e+", "1e-", "2E3", "1.5e3", "-1.5E-3", "7e+2x", "1.e2", ".5e1", "1.5 e3", "1..2", "1.2.3",
      "12 34", "1,5", "1:5", "3-4", "3+4", "1.5\t", "2.5\n", "4x", "1inf", "1nan", "1p3", "-1d", "9f",
      // the plain decimal forms
      ".5", "1.", "-.5", "+.5", "-.5e1", "0.000", "-0.000", "-0", "+0", "00012.500", "-00012.500", "000000000000000",
      "-12.345", "999999999999999", "99999999.9999999", "0.000000000000001", "-.000000000000001",
      "123456789012345.", "1234567890123456", "12345678901234567890", "0.1", "0.2", "0.3", "2.675", "1.005",
      "9007199254740993", "0.0000000000000001", "-0.00000000000000000000000001",
      // hexadecimal, infinities and extremes
      "0x10", "0x1p4", "0x", "0xg", "0x.8", "-0x1.8p1", "0X1P-2", "00x1", "0x1p3", "inf", "-INF", "infinity",
      "infinit", "1e400", "-1e400", "1e-400", "1e-310", "4.9e-324", "1.7976931348623157e308"};
  for (const char* text : cases) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    EXPECT_TRUE(SameBits(ParseAtof(text), std::strtod(text, nullptr)));
  }
  // For NaN only the kind is checked, so sign and payload bits may differ from strtod's.
  EXPECT_TRUE(std::isnan(ParseAtof("nan")));
  EXPECT_TRUE(std::isnan(ParseAtof(" -nan(x)")));
}

TEST(ParseAtof, ReadsOnlyItsView) {
  // Each view is followed by more bytes of this text, so reading past its end shows: begin 0, size
  // 7 is "12.345e" and must give 12.345, while one byte more makes it 12345.
  const std::string text = "12.345e3 -7.5x";
  const struct {
    std::size_t begin, size;
    double expected;
  } cases[] = {{0, 6, 12.345}, {0, 7, 12.345}, {0, 8, 12.345e3}, {0, 2, 12.0}, {9, 4, -7.5}, {9, 2, -7.0},
               {9, 1, 0.0},    {3, 3, 345.0},  {2, 4, 0.345}};
  for (const auto& c : cases) {
    const std::string_view view(text.data() + c.begin, c.size);
    SCOPED_TRACE(std::string(view));
    EXPECT_TRUE(SameBits(ParseAtof(view), c.expected));
  }
}

// Random numbers in the forms that the files write and others besides, with
// white space before and junk after, read as strtod reads them.
TEST(ParseAtof, AgreesWithStrtodOnRandomText) {
  std::mt19937_64 random(23);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_int_distribution<long long> integer(-(1LL << 62), 1LL << 62);
  std::uniform_int_distribution<int> pick(0, 1 << 20);
  const char* const formats[] = {"%.3f", "%.6f", "%.17g", "%e", "%.0f", "%.15f", "%g"};
  const char* const befores[] = {"", "", "", " ", "\t", "+", "  -"};
  const char* const afters[] = {"", "", "", " 1", "e", "e+", "e7", "x", ".", ".5", "abc", ":2", "E-3", "-1"};
  constexpr int kNumbers = 1'000'000;
  char text[512];
  for (int i = 0; i < kNumbers; ++i) {
    const double value = mantissa(random) * std::pow(10.0, exponent(random));
    // One draw picks prefix, suffix, format and integer shift through different bits. For choice
    // 1792, 1792 % 7 = 0 and 112 % 14 = 0 give an empty prefix and suffix, and 7 % 9 = 7 selects
    // the integer branch.
    const int choice = pick(random);
    const char* const before = befores[choice % std::size(befores)];
    const char* const after = afters[(choice >> 4) % std::size(afters)];
    const int format = (choice >> 8) % (static_cast<int>(std::size(formats)) + 2);
    if (format == static_cast<int>(std::size(formats))) {
      std::snprintf(text, sizeof text, "%s%lld%s", before, integer(random) >> ((choice >> 14) % 60), after);
    } else if (format == static_cast<int>(std::size(formats)) + 1) {
      std::snprintf(text, sizeof text, "%s%.3f%s", before, std::round(value * 1000.0) / 1000.0, after);
    } else {
      std::snprintf(text, sizeof text, (std::string("%s") + formats[format] + "%s").c_str(), before, value, after);
    }
    ASSERT_TRUE(SameBits(ParseAtof(text), std::strtod(text, nullptr))) << '"' << text << '"';
  }
}

TEST(ParseAtof, ReadsBackWrittenNumbers) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  for (int i = 0; i < 1000; ++i) {
    std::string text;
    const double x = value(random);
    // Six decimals lose digits of x, so the reference is strtod on the text and not x itself:
    // 123456.789 would be written 1.234568e+05 and read back as 123456.8.
    AppendScientific(text, x);
    ASSERT_EQ(ParseAtof(text), std::strtod(text.c_str(), nullptr)) << text;
  }
}

}  // namespace
}  // namespace vp
