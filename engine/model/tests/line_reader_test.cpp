/*
 * Checks how LineReader cuts a stream into lines and how it reports failure. Each test writes
 * bytes to a file in the test folder, and the fixture's Lines opens that file, drains the reader
 * and returns the lines together with the failure state. Every line also goes through TouchSlack
 * while the reader is alive. The last test goes round Lines and gives the reader a stream that
 * cannot be read.
 */
#include "vp/model/line_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vp/platform/file_handle.h"
#include "vp/testing/test_folder.h"

namespace vp {
namespace {

class LineReaderTest : public testing::TestFolder {
 protected:
  // All lines of a file with the given content, and whether reading failed.
  std::vector<std::string> Lines(const std::string& content, bool* failed = nullptr) {
    FilePtr file = OpenFile(Write("lines.txt", content), "rb");
    EXPECT_TRUE(file);
    LineReader reader(file.get());
    std::vector<std::string> lines;
    std::string_view line;
    while (reader.Next(line)) {
      // The view points into the reader's buffer, which ends with this function, so the line is
      // copied into a string.
      lines.emplace_back(line);
      TouchSlack(line);
    }
    // Next returns false both at the end of the file and on an error, so only Failed tells the two
    // apart after the loop.
    if (failed != nullptr) *failed = reader.Failed();
    return lines;
  }

  // Reads the bytes a line is promised before and after it; the sanitizer
  // reports a byte outside the reader's buffer.
  void TouchSlack(std::string_view line) {
    const auto slack = static_cast<std::ptrdiff_t>(LineReader::kSlackBytes);
    const auto size = static_cast<std::ptrdiff_t>(line.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    // For a line of 3 bytes, i = 1 reads offsets -1 and 3, the bytes directly beside the line.
    for (std::ptrdiff_t i = 1; i <= slack; ++i) touched_ = touched_ + bytes[-i] + bytes[size + i - 1];
  }

  // Being volatile keeps the compiler from dropping reads whose sum nobody uses.
  volatile unsigned touched_ = 0;
};

TEST_F(LineReaderTest, SplitsLikeTextLines) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty file", "", {}},
      {"one line", "a b\n", {"a b"}},
      {"no final line end", "a\nb", {"a", "b"}},
      {"empty lines count", "a\n\n\nb\n", {"a", "", "", "b"}},
      {"only a line end", "\n", {""}},
      {"crlf", "a\r\nb\r\n\r\n", {"a", "b", ""}},
      {"lone cr kept inside", "a\rb\n", {"a\rb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as true, so the check below passes only if Lines really stored false.
    bool failed = true;
    EXPECT_EQ(Lines(c.content, &failed), c.lines);
    EXPECT_FALSE(failed);
  }
}

TEST_F(LineReaderTest, LinesAcrossBlockBoundaries) {
  std::string content;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 1 to 97 and the line ends alternate, so line ends fall at ever different
    // offsets in a block.
    expected.push_back(std::string(static_cast<std::size_t>(i % 97 + 1), static_cast<char>('a' + i % 26)));
    content += expected.back() + (i % 2 == 0 ? "\n" : "\r\n");
  }
  expected.push_back(std::string(LineReader::kBlockBytes * 3 + 5, 'z'));  // longer than a block
  content += expected.back();
  EXPECT_EQ(Lines(content), expected);
}

TEST_F(LineReaderTest, RefusesOverlongLineAndUnreadableStream) {
  bool failed = false;
  const auto lines = Lines("first\n" + std::string(LineReader::kMaxLineBytes + 10, 'x') + "\n", &failed);
  EXPECT_TRUE(failed);
  // Allows for "first" being delivered or not before the failure; no part of the overlong line may
  // follow it.
  EXPECT_LE(lines.size(), 1u);

  FilePtr directory = OpenFile(root_.string(), "rb");  // opens on Linux, but reading fails
  ASSERT_TRUE(directory);
  LineReader reader(directory.get());
  std::string_view line;
  EXPECT_FALSE(reader.Next(line));
  EXPECT_TRUE(reader.Failed());
}

}  // namespace
}  // namespace vp
