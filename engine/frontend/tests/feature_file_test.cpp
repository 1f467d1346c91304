#include "vp/frontend/feature_file.h"


#include <clocale>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vp/testing/frontend_fixtures.h"
#include "vp/testing/file_size_limit.h"

namespace {

using vp::testing::ReadText;
using vp::testing::ScopedFileSizeLimit;
using vp::testing::ScopedTestHome;

std::string Fixed3(double value) {
  std::string out;
  vp::AppendFixed3(out, value);
  return out;
}

// The largest double needs 309 digits, a sign, the point and three decimals, 314 characters, so
// 512 hold any value. The width 5 matters only for values that are not finite: "nan" is padded to
// "  nan", while the shortest number, "0.000", already fills it.
std::string Printf(double value) {
  char text[512];
  std::snprintf(text, sizeof text, "%5.3f", value);
  return text;
}

TEST(FeatureFile, NumbersAreFormattedAsPrintfDoes) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {{1.0, "1.000"},        {0.0004, "0.000"},    {1234.5678, "1234.568"}, {-0.0004, "-0.000"},
               {0.0005, "0.001"},     {0.0625, "0.062"},    {-2.5, "-2.500"},        {-0.0, "-0.000"},
               {1e20, "100000000000000000000.000"},          {0.9995, "1.000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(Fixed3(c.value), c.expected);
    EXPECT_EQ(Fixed3(c.value), Printf(c.value));
  }
  EXPECT_EQ(Fixed3(std::numeric_limits<double>::quiet_NaN()), Printf(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(Fixed3(-std::numeric_limits<double>::infinity()), Printf(-std::numeric_limits<double>::infinity()));

  std::mt19937_64 random(2024);
  std::uniform_real_distribution<double> exponent(-6.0, 6.0);
  for (int i = 0; i < 200000; ++i) {
    const double magnitude = std::pow(10.0, exponent(random));
    const double value = (random() & 1) ? -magnitude : magnitude;
    ASSERT_EQ(Fixed3(value), Printf(value)) << value;
  }
  for (int m = -20000; m <= 20000; ++m) {  // m / 16: every odd m is an exact tie
    ASSERT_EQ(Fixed3(m / 16.0), Printf(m / 16.0)) << m;
  }
  for (int i = 0; i < 100000; ++i) {  // any bit pattern: subnormals to 1e308
    double value = 0.0;
    const std::uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    ASSERT_EQ(Fixed3(value), Printf(value)) << bits;
  }
  std::uniform_real_distribution<double> long_exponent(6.0, 16.0);
  for (int i = 0; i < 20000; ++i) {  // whole parts of every length up to 2^52 and beyond
    const double magnitude = std::pow(10.0, long_exponent(random));
    const double value = (random() & 1) ? -magnitude : magnitude;
    ASSERT_EQ(Fixed3(value), Printf(value)) << value;
  }
}

// A row E = 1.0, c1 = -2.5, c2 = 0.25 with its deltas and accelerations.
std::vector<double> ExampleRow() {
  return {1.0, -2.5, 0.25, 0.0, 0.1, -0.05, 0.0, 0.0, 0.001};
}

// Each block moves its first value to the end: 1.0, -2.5, 0.25 becomes -2.5, 0.25, 1.0. Two spaces
// follow every value, the last one included, and five more separate the blocks.
constexpr char kExampleLine[] =
    "-2.500  0.250  1.000       0.100  -0.050  0.000       0.000  0.001  0.000  \n";

vp::FeatureFileLayout FullLayout() { return {3, true, true, true}; }

TEST(FeatureFile, WritesTheExampleLine) {
  ScopedTestHome scratch;
  auto row = ExampleRow();
  const std::string path = scratch.Path("a.mfc");
  ASSERT_TRUE(vp::WriteFeatureFile(path, vp::FeatureFileFormat::kText, {row, 1, 9}, FullLayout()));
  EXPECT_EQ(ReadText(path), kExampleLine);
  EXPECT_EQ(Names(scratch), std::set<std::string>{"a.mfc"});
}

// The first flag rotates the static block and the second adds a delta block, which rotates even
// when the first is off: 1, 2, 3, 4 at width 2 gives 1, 2 and then 4, 3.
TEST(FeatureFile, LayoutsRotateTheBlocksAsConfigured) {
  ScopedTestHome scratch;
  const struct {
    vp::FeatureFileLayout layout;
    std::vector<double> row;
    const char* expected;
  } cases[] = {
      {{3, false, false, false}, {1.0, 2.0, 3.0}, "1.000  2.000  3.000  \n"},
      {{2, false, true, false}, {1.0, 2.0, 3.0, 4.0}, "1.000  2.000       4.000  3.000  \n"},
      {{2, true, false, false}, {1.0, 2.0}, "2.000  1.000  \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto row = c.row;
    const std::string path = scratch.Path("b.mfc");
    ASSERT_TRUE(vp::WriteFeatureFile(path, vp::FeatureFileFormat::kText,
                                     {row, 1, static_cast<int>(row.size())}, c.layout));
    EXPECT_EQ(ReadText(path), c.expected);
  }
}

TEST(FeatureFile, BinaryHoldsTheSameValuesAsLittleEndianDoubles) {
  ScopedTestHome scratch;
  auto row = ExampleRow();
  std::vector<double> rows;
  for (int t = 0; t < 3; ++t) rows.insert(rows.end(), row.begin(), row.end());
  const std::string path = scratch.Path("a.bin");
  ASSERT_TRUE(vp::WriteFeatureFile(path, vp::FeatureFileFormat::kBinary, {rows, 3, 9}, FullLayout()));
  const std::string bytes = ReadText(path);
  // The file is nothing but values, 216 bytes here: no header and no row separator.
  ASSERT_EQ(bytes.size(), 3u * 9u * 8u);
  const double order[9] = {-2.5, 0.25, 1.0, 0.1, -0.05, 0.0, 0.0, 0.001, 0.0};
  for (int i = 0; i < 27; ++i) {
    std::uint64_t bits = 0;
    // Going from the highest byte down leaves byte 0 in the lowest bits, so the check holds
    // whatever the byte order of the host.
    for (int b = 7; b >= 0; --b) bits = (bits << 8) | static_cast<unsigned char>(bytes[i * 8 + b]);
    double value = 0.0;
    std::memcpy(&value, &bits, 8);
    EXPECT_EQ(value, order[i % 9]) << i;
  }
}

TEST(FeatureFile, NoRowsGiveAnEmptyFileThatReplacesTheOldOne) {
  ScopedTestHome scratch;
  const std::string path = scratch.Path("old.mfc");
  vp::testing::WriteText(path, "old content\n");
  for (auto format : {vp::FeatureFileFormat::kText, vp::FeatureFileFormat::kBinary}) {
    ASSERT_TRUE(vp::WriteFeatureFile(path, format, {{}, 0, 9}, FullLayout()));
    EXPECT_EQ(ReadText(path), "");
  }
  EXPECT_EQ(Names(scratch), std::set<std::string>{"old.mfc"});
}

TEST(FeatureFile, FailureLeavesTheTargetAsItWasAndNoTemporary) {
  ScopedTestHome scratch;
  auto row = ExampleRow();
  EXPECT_FALSE(vp::WriteFeatureFile(scratch.Path("missing/a.mfc"), vp::FeatureFileFormat::kText,
                                    {row, 1, 9}, FullLayout()));
  EXPECT_FALSE(vp::WriteFeatureFile("", vp::FeatureFileFormat::kText, {row, 1, 9}, FullLayout()));

  // A disk that fills up half-way: the file-size limit stops the writes.
  const std::string path = scratch.Path("kept.mfc");
  vp::testing::WriteText(path, "previous\n");
  std::vector<double> rows;
  // A text row takes 76 bytes, so 4000 rows need 304000, about three times the limit set below.
  for (int t = 0; t < 4000; ++t) rows.insert(rows.end(), row.begin(), row.end());
  bool written = true;
  {
    const ScopedFileSizeLimit small(100000);
    ASSERT_TRUE(small.active());
    written = vp::WriteFeatureFile(path, vp::FeatureFileFormat::kText, {rows, 4000, 9}, FullLayout());
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadText(path), "previous\n");
  EXPECT_EQ(Names(scratch), std::set<std::string>{"kept.mfc"});
}

// Builds a comma-decimal locale in the scratch folder (glibc reads LOCPATH).
bool UseCommaLocale(const ScopedTestHome& scratch) {
  const std::string folder = scratch.Path("locales");
  std::filesystem::create_directories(folder);
  const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  setenv("LOCPATH", folder.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(FeatureFile, CommaDecimalLocaleOfTheHostChangesNothing) {
  ScopedTestHome scratch;
  if (!UseCommaLocale(scratch)) GTEST_SKIP() << "cannot build the de_DE locale (package locales)";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5");  // the locale is really in force
  auto row = ExampleRow();
  const std::string path = scratch.Path("de.mfc");
  // The result is only stored here, so that the locale and LOCPATH are restored before a failed
  // assertion can leave the test; otherwise later tests would run with decimal commas.
  const bool written = vp::WriteFeatureFile(path, vp::FeatureFileFormat::kText, {row, 1, 9}, FullLayout());
  std::setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  ASSERT_TRUE(written);
  EXPECT_EQ(ReadText(path), kExampleLine);
}

}  // namespace
