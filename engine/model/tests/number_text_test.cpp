/*
 * Checks the two directions between doubles and text against the C library: AppendScientific
 * against snprintf with %e, and ParseAtof against strtod. Both get hand-picked edge cases and
 * random values from fixed seeds, so a failing run can be repeated. The last test feeds the output
 * of the first function to the second.
 */
#include "vp/model/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace vp {
namespace {

// The tests run in the "C" locale, where snprintf and strtod are the reference.
std::string PrintfE(double value) {
  // Finite values need at most 14 characters: a sign, one digit, the point, six digits, the e, its
  // sign and three exponent digits.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%e", value);
  return buffer;
}

TEST(AppendScientific, MatchesPrintfE) {
  // Includes negative zero, the smallest subnormal and values where rounding carries into the
  // exponent: 99.99999949 becomes 1.000000e+02.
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
  // The low end reaches subnormal values. At the high end the product can overflow, as 5 * 10^308
  // does, so infinities are compared too.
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
  // The text already holds the first number and a space; the function adds to the end and must not
  // clear it.
  AppendScientific(text, 1e100);
  EXPECT_EQ(text, "-1.500000e+00 1.000000e+100");
}

TEST(ParseAtof, FollowsTheCRules) {
  // Parsing stops at the first character that does not fit: "1e+" is 1, "1,5" is 1 and "+-1" is 0.
  // Hexadecimal forms count, so "0x1p4" is 16.
  const char* cases[] = {"1.5",  "  \t-2.25", "+3",     "+-1",    "-+1",  "-",       "+",     "",        "abc",
                         "1.5abc", "1e",     "1e+",    "2E3",    ".5",   "1.",      "-.5e1", "0x10",    "0x1p4",
                         "0x",   "0xg",     "0x.8",   "inf",    "-INF", "infinity", "1e400", "-1e400",  "1e-400",
                         "0.000", "-0",     "\v\f7",  "1,5",    "12 34", "1e-310", "00012.500", "-0x1.8p1"};
  for (const char* text : cases) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    const double expected = std::strtod(text, nullptr);
    const double got = ParseAtof(text);
    EXPECT_EQ(got, expected);
    // 0.0 and -0.0 compare equal, so the sign of "-0" needs its own check.
    EXPECT_EQ(std::signbit(got), std::signbit(expected));
  }
  // NaN is unequal even to itself and cannot go into the table above.
  EXPECT_TRUE(std::isnan(ParseAtof("nan")));
  EXPECT_TRUE(std::isnan(ParseAtof(" -nan(x)")));
}

TEST(ParseAtof, ReadsBackWrittenNumbers) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> value(-1e6, 1e6);
  for (int i = 0; i < 1000; ++i) {
    std::string text;
    const double x = value(random);
    AppendScientific(text, x);
    // The reference is strtod on the same text, not x: seven significant digits do not give x
    // back. 123456.789 is written as 1.234568e+05.
    ASSERT_EQ(ParseAtof(text), std::strtod(text.c_str(), nullptr)) << text;
  }
}

}  // namespace
}  // namespace vp
