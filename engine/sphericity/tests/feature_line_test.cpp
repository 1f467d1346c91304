// The reading of one feature line against std::from_chars.
#include "feature_line.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vp/frontend/feature_file.h"

namespace vp::sphericity {
namespace {

// A line of 45 copies of token, separated as the engine separates values.
std::string LineOf(const std::string& token) {
  std::string line;
  for (int k = 0; k < kRowWidth; ++k) line += token + "  ";
  return line;
}

// Bytes that are no spaces and look like the end or start of a number, as the
// neighbouring lines in a reader's buffer may.
std::string Junk() {
  std::string junk;
  while (junk.size() < kFeatureLineSlack) junk += "-98.7654";
  return junk.substr(0, kFeatureLineSlack);
}

// Reads line twice, by itself and where it lies between other bytes as a
// reader hands it out; both readings must agree to the bit.
LineResult ParseBothWays(const std::string& line, double* row) {
  const LineResult alone = ParseFeatureLine(line, row);
  const std::string buffer = Junk() + line + Junk();
  double in_place[kRowWidth];
  const LineResult between =
      ParseFeatureLineWithSlack(std::string_view(buffer).substr(kFeatureLineSlack, line.size()), in_place);
  EXPECT_EQ(between, alone) << line;
  if (alone == LineResult::kRow && between == LineResult::kRow) {
    EXPECT_EQ(std::memcmp(row, in_place, sizeof in_place), 0) << line;
  }
  return alone;
}

double FromChars(const std::string& token) {
  double value = 0;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  EXPECT_EQ(result.ec, std::errc()) << token;
  return value;
}

// Every value the engine writes with three decimals below 1000 in magnitude,
// both signs, 45 to a line (the last one ending the line): the bits read
// equal from_chars's.
TEST(FeatureLineTest, EveryThreeDecimalValueReadsAsFromCharsReadsIt) {
  constexpr int kValues = 2 * 1000000;  // thousandths 0 .. 999999, each with both signs
  long long differing = 0;
  std::string first_difference;
  std::vector<std::string> tokens(kRowWidth);
  double row[kRowWidth];
  for (int first = 0; first < kValues; first += kRowWidth) {
    std::string line;
    for (int k = 0; k < kRowWidth; ++k) {
      const int index = (first + k) % kValues;
      tokens[k].clear();
      AppendFixed3(tokens[k], (index % 2 == 0 ? 1 : -1) * (index / 2) / 1000.0);
      line += tokens[k];
      if (k + 1 < kRowWidth) line += "  ";
    }
    ASSERT_EQ(ParseBothWays(line, row), LineResult::kRow) << line;
    for (int k = 0; k < kRowWidth; ++k) {
      const double expected = FromChars(tokens[k]);
      if (std::memcmp(&row[k], &expected, sizeof expected) != 0 && differing++ == 0) first_difference = tokens[k];
    }
  }
  EXPECT_EQ(differing, 0) << "first: " << first_difference;
}

TEST(FeatureLineTest, OtherNumberFormsAreReadAsFromCharsReadsThem) {
  for (const std::string token : {"1000.000", "-123456.789", "1.5", "-0.25", "12", "1.2345", "1.234e2", "-1.000E-3",
                                  "0.000", "-0.000", "5e-324", "1.797e308", ".500", "-.125", "007.000"}) {
    SCOPED_TRACE(token);
    double row[kRowWidth];
    ASSERT_EQ(ParseBothWays(LineOf(token), row), LineResult::kRow);
    const double expected = FromChars(token);
    EXPECT_EQ(std::memcmp(&row[3], &expected, sizeof expected), 0) << row[3];
  }
}

TEST(FeatureLineTest, WhatIsNoNumberOrNoRowIsRefused) {
  std::string tabs = LineOf("1.000");
  tabs[5] = '\t';
  std::string cut = LineOf("1.000");
  cut.resize(cut.size() - 3);  // the last value is "1.00", followed in the buffer by other digits
  std::string long_token = LineOf("1.000");
  long_token.replace(0, 5, "-1234.5678");
  struct Case {
    std::string line;
    LineResult result;
  } cases[] = {
      {LineOf("1.234x"), LineResult::kNotANumber},
      {LineOf("+1.234"), LineResult::kNotANumber},
      {LineOf("1.234-"), LineResult::kNotANumber},
      {LineOf("1.2.3"), LineResult::kNotANumber},
      {LineOf("1,234"), LineResult::kNotANumber},
      {LineOf("-"), LineResult::kNotANumber},
      {LineOf("1e999"), LineResult::kNotANumber},
      {LineOf("nan"), LineResult::kNotFinite},
      {LineOf("inf"), LineResult::kNotFinite},
      {LineOf("1.000") + "1.000", LineResult::kWrongCount},
      {LineOf("1.000").substr(7), LineResult::kWrongCount},
      {"", LineResult::kWrongCount},
      {"      ", LineResult::kWrongCount},
      {std::string(3000, ' ') + LineOf("1.000"), LineResult::kRow},  // longer than the padded copy
      {std::string(3000, ' ') + LineOf("1.0x0"), LineResult::kNotANumber},
      {tabs, LineResult::kNotANumber},
      {cut, LineResult::kRow},
      {long_token, LineResult::kRow},
      {LineOf("1.000") + "1", LineResult::kWrongCount},
      {LineOf("-.000"), LineResult::kRow},
      {LineOf("--1.000"), LineResult::kNotANumber},
      {LineOf("1-2.000"), LineResult::kNotANumber},
      {LineOf("12.3-5"), LineResult::kNotANumber},
      {LineOf("12..345"), LineResult::kNotANumber},
      {LineOf("1a3.456"), LineResult::kNotANumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    double row[kRowWidth];
    EXPECT_EQ(ParseBothWays(c.line, row), c.result);
  }
}

// Lines that are almost the engine's own: every value but one in its form,
// or the line's end at a 64-byte boundary. Each is a row.
TEST(FeatureLineTest, NearlyUsualLinesReadAsFromCharsReadsThem) {
  std::vector<std::string> lines;
  for (const std::string odd : {"1.5", "123456.789", "1.234e2", "0.0001", "12345.678", "-1234.567", "1234.567"}) {
    for (const int at : {0, kRowWidth / 2, kRowWidth - 1}) {
      std::string line;
      for (int k = 0; k < kRowWidth; ++k) line += (k == at ? odd : std::string("-12.345")) + "  ";
      lines.push_back(line);
    }
  }
  for (std::size_t size = 64; size < 64 * 8; size += 64) {
    std::string line = LineOf("1.000");
    line.resize(line.size() - 2);  // the last value ends the line
    if (size >= line.size()) lines.push_back(std::string(size - line.size(), ' ') + line);
  }
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    double row[kRowWidth];
    EXPECT_EQ(ParseBothWays(line, row), LineResult::kRow);
  }
}

}  // namespace
}  // namespace vp::sphericity
