/*
 * Checks ReadVariances, which skips the first line of a text file, drops the first word of the
 * second and returns the other words as numbers. A file without a second line gives nullopt,
 * whereas a second line without numbers gives an empty vector.
 */
#include "vp/model/model_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vp/testing/test_folder.h"

namespace vp {
namespace {

using ReadVariancesTest = testing::TestFolder;

TEST_F(ReadVariancesTest, ReadsOnlyTheSecondLine) {
  // The last value is 0 in every case, since words such as "x" and "zero" read as 0 and still take
  // a place in the result.
  const std::vector<double> expected = {6.0, 0.0125, -1.0, 0.0};
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"model file", "mean 1 2 3 4 \ncovar 6.000000e+00 1.250000e-02 -1.0e0 x \nmean 9 \ncovar 9 \n"},
      {"any first line", "anything at all\ncovar 6.000000e+00 1.250000e-02 -1.0e0 x \n"},
      {"crlf and space runs", "mean\r\ncovar   6   0.0125 -1 zero\r\n"},
      {"any first word", "\nvariances 6 0.0125 -1 0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto variances = ReadVariances(Write("m.text", c.content));
    ASSERT_TRUE(variances);
    EXPECT_EQ(*variances, expected);
  }
}

TEST_F(ReadVariancesTest, FailuresAreDistinguishable) {
  EXPECT_FALSE(ReadVariances(Path("missing.text")));
  EXPECT_FALSE(ReadVariances(Write("empty.text", "")));
  EXPECT_FALSE(ReadVariances(Write("one.text", "mean 1 2 3 \n")));
  EXPECT_FALSE(ReadVariances(root_.string()));  // a folder
  const auto bare = ReadVariances(Write("bare.text", "mean 1\ncovar\n"));
  ASSERT_TRUE(bare);
  // Success does not promise any elements, so a caller has to check the size before indexing.
  EXPECT_TRUE(bare->empty());
}

}  // namespace
}  // namespace vp
