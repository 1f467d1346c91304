/*
 * Compares HashOfBytes and HashOfFile with known SHA-256 digests, and checks the error HashOfFile
 * gives for a path it cannot read.
 */
#include "vp/kit/content_hash.h"

#include <gtest/gtest.h>

#include "vp/testing/test_folder.h"

namespace {

using vp::kit::HashOfBytes;
using vp::kit::HashOfFile;

class ContentHashTest : public vp::testing::TestFolder {};

TEST_F(ContentHashTest, IsSha256OfTheBytes) {
  struct Case {
    std::string bytes;
    const char* hex;
  };
  // The empty input hashes padding alone, and the 200,000 bytes run through many of SHA-256's
  // 64-byte blocks.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(200'000, 'a'), "2287d207f24a941ff3b56c04c8a25ad56b63e3023207b3bb5b4ac0c9869d74be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(HashOfBytes(c.bytes).Hex(), c.hex);
    const auto of_file = HashOfFile(Write("recording.wav", c.bytes));
    ASSERT_TRUE(of_file) << of_file.error().reason;
    EXPECT_EQ(of_file->Hex(), c.hex);
  }
}

TEST_F(ContentHashTest, AFileThatCannotBeReadIsAnError) {
  // One path names nothing; the other is a folder, which exists but has no bytes to read. Both
  // must give the same kind of error, with the path in its reason.
  for (const std::string& path : {Path("missing.wav"), root_.string()}) {
    SCOPED_TRACE(path);
    const auto hash = HashOfFile(path);
    ASSERT_FALSE(hash);
    EXPECT_EQ(hash.error().kind, vp::kit::Error::Kind::kStorage);
    EXPECT_NE(hash.error().reason.find(path), std::string::npos) << hash.error().reason;
  }
}

}  // namespace
