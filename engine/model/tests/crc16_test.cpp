#include "vp/model/crc16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

TEST_F(Crc16Test, UnreadableFileIsAFailure) {
  EXPECT_FALSE(FileChecksumText(Path("missing.wav")));
  EXPECT_FALSE(FileChecksumText(root_.string()));  // a folder opens but cannot be read
}

}  // namespace
}  // namespace vp
