/*
 * Checks ReadModelList, which turns a text of number and word pairs into state counts, or into
 * nullopt when the text is malformed or too long. Parse writes the text to a file and hands the
 * open stream to the reader. In the expected results each state count is the entry's number plus
 * 2, while last_count keeps the last entry's number as written.
 */
#include "vp/model/model_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vp/platform/file_handle.h"
#include "vp/testing/test_folder.h"

namespace vp {
namespace {

class ModelListTest : public testing::TestFolder {
 protected:
  std::optional<ModelList> Parse(const std::string& content) {
    FilePtr file = OpenFile(Write("ml1.text", content), "rb");
    EXPECT_TRUE(file);
    return ReadModelList(file.get());
  }
};

TEST_F(ModelListTest, ReadsEntriesLikeScanf) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::int32_t> state_counts;
    // The number of the last entry without the 2 added: "3 a, 0 b, 2 c" gives counts 5, 2, 4 and a
    // last count of 2. An empty list leaves it 0.
    std::int32_t last_count;
  };
  // Line ends count as plain white space, and what follows a number is its word, even when it is
  // made of digits: "1 2" is the number 1 with the word 2. In "3abc 4 b" the number ends at the
  // first letter, abc is its word, and the counts are 5 and 6.
  const Case cases[] = {
      {"empty", "", {}, 0},
      {"white space only", " \n\t\r\n", {}, 0},
      {"one entry", "3 speaker\n", {5}, 3},
      {"several, last fixes the count", "3 a\n0 b\n2 c", {5, 2, 4}, 2},
      {"crlf and blank lines", "1 a\r\n\r\n4 b\r\n", {3, 6}, 4},
      {"entries on one line", "1 a 2 b", {3, 4}, 2},
      {"word joined to the number", "3abc 4 b\n", {5, 6}, 4},
      {"word on the next line", "7\nsil\n", {9}, 7},
      {"last word missing", "2 a\n5", {4, 7}, 5},
      {"explicit plus", "+3 a", {5}, 3},
      {"word that looks like a number", "1 2\n3 4\n", {3, 5}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto list = Parse(c.content);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->state_counts, c.state_counts);
    EXPECT_EQ(list->last_count, c.last_count);
  }
}

TEST_F(ModelListTest, RefusesMalformedLists) {
  // After a number and its word the next text has to be a number again, so "3 a b" fails at b. One
  // bad entry refuses the whole list, even when good entries came before it.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"entry without a number", "3 a\nsil b\n"},
      {"two words", "3 a b\n"},
      {"sign without digits", "- a\n"},
      {"negative count", "3 a\n-1 b\n"},
      {"count too large for memory", "100000000 a\n"},
      {"count beyond every integer", "99999999999999999999999 a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Parse(c.content));
  }
}

TEST_F(ModelListTest, CapacityIs99999Entries) {
  std::string content;
  for (std::size_t i = 0; i < kModelListCapacity; ++i) content += "1 m\n";
  const auto full = Parse(content);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->state_counts.size(), kModelListCapacity);
  // One entry above the capacity makes the whole list fail; it is not cut to the first entries.
  EXPECT_FALSE(Parse(content + "1 m\n"));
}

TEST_F(ModelListTest, ShippedDefaultListHasOneSingleStateEntry) {
  FilePtr file = OpenFile(VP_DEFAULT_MODEL_LIST, "rb");
  ASSERT_TRUE(file);
  const auto list = ReadModelList(file.get());
  ASSERT_TRUE(list);
  // The single entry has the number 1, hence 1 + 2 = 3 states.
  EXPECT_EQ(list->state_counts, std::vector<std::int32_t>{3});
  EXPECT_EQ(list->last_count, 1);
}

}  // namespace
}  // namespace vp
