#include "vp/model/crc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vp/testing/test_folder.h"

namespace vp {
namespace {

// Bit by bit, without the table.
std::uint32_t BitwiseKermit(const std::string& bytes) {
  std::uint32_t crc = 0;
  for (const unsigned char b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0x8408u : crc >> 1;
  }
  return crc & 0xFFFFu;
}

using Crc16Test = testing::TestFolder;

TEST_F(Crc16Test, KnownAnswers) {
  const struct {
    std::string bytes;
    const char* text;
  } cases[] = {{"abc", "22761"}, {"", "0"}, {"123456789", "8585"}};  // 0x2189 is the KERMIT check value
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FileChecksumText(Write("f.bin", c.bytes)), std::optional<std::string>(c.text));
  }
}

TEST_F(Crc16Test, FileInBlocksEqualsBitwiseReference) {
  std::mt19937 random(3);
  std::string bytes(200'003, '\0');  // several read blocks and a partial one
  for (char& b : bytes) b = static_cast<char>(random());
  EXPECT_EQ(FileCrc16(Write("big.bin", bytes)), std::optional<std::uint32_t>(BitwiseKermit(bytes)));

  Crc16 crc;
  crc.Update(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), 7));
  crc.Update(std::span(reinterpret_cast<const unsigned char*>(bytes.data()) + 7, bytes.size() - 7));
  EXPECT_EQ(crc.Value(), BitwiseKermit(bytes));
}

// Updates of every length, starting at every alignment, split into pieces at
// random points, against the bitwise reference.
TEST(Crc16, UpdatesInPiecesEqualBitwiseReference) {
  const struct {
    const char* name;
    std::size_t max_length;  // lengths 0 .. max_length
    std::size_t max_pieces;  // Update calls 1 .. max_pieces
    int repeats;             // random buffers per length
  } cases[] = {
      {"short buffers, one call", 40, 1, 8},
      {"short buffers in pieces", 40, 6, 8},
      {"longer buffers in pieces", 700, 12, 1},
  };
  std::mt19937 random(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t length = 0; length <= c.max_length; ++length) {
      for (int repeat = 0; repeat < c.repeats; ++repeat) {
        const std::size_t offset = random() % 8;  // where the bytes start within an aligned buffer
        std::string buffer(offset + length, '\0');
        for (char& b : buffer) b = static_cast<char>(random());
        const std::string bytes = buffer.substr(offset);
        std::vector<std::size_t> cuts{0, length};
        const std::size_t pieces = 1 + random() % c.max_pieces;
        for (std::size_t k = 1; k < pieces; ++k) cuts.push_back(length == 0 ? 0 : random() % (length + 1));
        std::sort(cuts.begin(), cuts.end());
        Crc16 crc;
        const auto* data = reinterpret_cast<const unsigned char*>(buffer.data()) + offset;
        for (std::size_t k = 1; k < cuts.size(); ++k) crc.Update(std::span(data + cuts[k - 1], cuts[k] - cuts[k - 1]));
        ASSERT_EQ(crc.Value(), BitwiseKermit(bytes)) << "length " << length << ", offset " << offset;
      }
    }
  }
}

TEST_F(Crc16Test, UnreadableFileIsAFailure) {
  EXPECT_FALSE(FileChecksumText(Path("missing.wav")));
  EXPECT_FALSE(FileChecksumText(root_.string()));  // a folder opens but cannot be read
}

}  // namespace
}  // namespace vp
