/*
 * Checks the fixed-size encoding of recording statistics from both sides: what a round trip
 * preserves and what each direction must refuse. The first test compares scores from decoded
 * statistics with scores from the exact ones, since that is where rounding to single precision
 * would show. The refusal tests start from a valid value, change one thing and look for the reason
 * in the error text; Reseal lets a changed blob get past the checksum to the range checks.
 */
#include "statistics_blob.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "store_fixtures.h"

namespace {

using ::testing::HasSubstr;
using vp::kit::DecodeStatistics;
using vp::kit::EncodeStatistics;
using vp::kit::kStatisticsBlobSize;
using vp::kit::testing::RandomStatistics;
using vp::sphericity::kBlockCount;
using vp::sphericity::kBlockWidth;
using vp::sphericity::RecordingStatistics;

// On failure the reason is recorded and an empty string returned, so the test goes on; Decode
// likewise falls back to empty statistics.
std::string Encode(const RecordingStatistics& stats) {
  std::string why;
  auto blob = EncodeStatistics(stats, &why);
  EXPECT_TRUE(blob) << why;
  return blob.value_or("");
}

RecordingStatistics Decode(const std::string& blob) {
  std::string why;
  auto stats = DecodeStatistics(blob, &why);
  EXPECT_TRUE(stats) << why;
  return stats.value_or(RecordingStatistics{});
}

// The blob's own checksum, written again after a change, so that a test can
// make a blob that is whole but holds a value out of range.
void Reseal(std::string& blob) {
  // This is 64-bit FNV-1a over all bytes but the last 8, where the hash itself is stored. The cast
  // to unsigned char matters: a negative char would be sign-extended and change the upper bits
  // too.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < kStatisticsBlobSize - 8; ++i) {
    hash ^= static_cast<unsigned char>(blob[i]);
    hash *= 0x100000001b3ull;
  }
  std::memcpy(blob.data() + kStatisticsBlobSize - 8, &hash, 8);
}

// Offsets into the blob: block b starts at 4 + b * 548 with its frame count
// (8 bytes), then 15 mean floats and 120 covariance floats.
constexpr std::size_t kBlock1 = 4 + 548;
// Within a block the covariance follows the count and the means, at 8 + 60 = 68. Its 120 floats
// are one triangle of a 15 by 15 matrix with the diagonal: 15 * 16 / 2 = 120.
constexpr std::size_t kFirstVariance = 8 + 15 * 4;

TEST(StatisticsBlobTest, ScoresFromTheStoredStatisticsAgreeWithTheExactOnes) {
  // Means far larger than the spread are where single precision would hurt
  // without centring (at means of 10^4 the exact statistics themselves are
  // already refused as singular).
  for (const double mean_size : {1.0, 100.0, 1000.0}) {
    SCOPED_TRACE(mean_size);
    // Both draw on speaker 7 and so share mean and mixing, while the seeds 1 and 2 give different
    // rows.
    const RecordingStatistics a = RandomStatistics(1, 300, mean_size, 7);
    const RecordingStatistics b = RandomStatistics(2, 500, mean_size, 7);
    // The test voice is mostly the enrolled one, so that the score lies
    // between the ends of its range.
    RecordingStatistics test = RandomStatistics(3, 3000, mean_size, 7);
    test += RandomStatistics(4, 100, 1.0, 8);
    const std::string blob = Encode(a);
    ASSERT_EQ(blob.size(), kStatisticsBlobSize);
    EXPECT_TRUE(Encode(Decode(blob)) == blob) << "decoding and encoding again changes nothing";

    RecordingStatistics exact = a;
    exact += b;
    // Each part is rounded to the blob's precision before the merge, unlike in the exact sum.
    // Frame counts must still add up exactly: 300 + 500 = 800.
    RecordingStatistics stored = Decode(blob);
    stored += Decode(Encode(b));
    EXPECT_EQ(stored.frames(), exact.frames());
    std::string why;
    const auto exact_score = vp::sphericity::Score(exact, test, &why);
    const auto stored_score = vp::sphericity::Score(stored, test, &why);
    ASSERT_TRUE(exact_score && stored_score) << why;
    EXPECT_NEAR(stored_score->score, exact_score->score, 1e-5 * exact_score->score);
    for (int k = 0; k < kBlockCount; ++k) EXPECT_NEAR(stored_score->ahs[k], exact_score->ahs[k], 1e-5);
  }
}

TEST(StatisticsBlobTest, ADamagedBlobIsRefused) {
  const std::string good = Encode(RandomStatistics(4));
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* reason;
  };
  const auto put_double = [](std::string& blob, std::size_t offset, double value) {
    std::memcpy(blob.data() + offset, &value, sizeof value);
    Reseal(blob);
  };
  const auto put_float = [](std::string& blob, std::size_t offset, float value) {
    std::memcpy(blob.data() + offset, &value, sizeof value);
    Reseal(blob);
  };
  // The expected reasons fix the order of the checks: size, version, checksum, then block
  // contents. Version 2 is written without Reseal and must still be reported ahead of the broken
  // checksum. A whole blob has 4 + 3 * 548 + 8 = 1656 bytes.
  const Case cases[] = {
      {"empty", [](std::string& b) { b.clear(); }, "0 bytes"},
      {"cut short", [](std::string& b) { b.pop_back(); }, "1655 bytes"},
      {"one byte more", [](std::string& b) { b.push_back('\0'); }, "1657 bytes"},
      {"version 2", [](std::string& b) { b[0] = 2; }, "version 2"},
      {"a flipped bit", [](std::string& b) { b[kBlock1 + 100] ^= 0x10; }, "checksum"},
      {"a damaged checksum", [](std::string& b) { b.back() ^= 1; }, "checksum"},
      {"a NaN mean", [&](std::string& b) { put_float(b, kBlock1 + 8, std::nanf("")); }, "block 1"},
      {"an infinite covariance",
       [&](std::string& b) { put_float(b, kBlock1 + 200, std::numeric_limits<float>::infinity()); }, "block 1"},
      {"a negative variance", [&](std::string& b) { put_float(b, kBlock1 + kFirstVariance, -1.0f); }, "block 1"},
      {"negative frames", [&](std::string& b) { put_double(b, kBlock1, -40.0); }, "block 1"},
      {"fractional frames", [&](std::string& b) { put_double(b, kBlock1, 40.5); }, "block 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string blob = good;
    c.damage(blob);
    std::string why;
    EXPECT_FALSE(DecodeStatistics(blob, &why));
    EXPECT_THAT(why, HasSubstr(c.reason));
  }
}

TEST(StatisticsBlobTest, StatisticsThatCannotBeStoredAreRefused) {
  struct Case {
    const char* name;
    std::function<void(RecordingStatistics&)> change;
  };
  // The value 1e300 is finite as a double, but even divided by the 400 frames it is 2.5e297, far
  // above the float limit of about 3.4e38.
  const Case cases[] = {
      {"an infinite sum", [](RecordingStatistics& s) { s.blocks[2].sum[3] = std::numeric_limits<double>::infinity(); }},
      {"a NaN square", [](RecordingStatistics& s) { s.blocks[0].sum_outer[7] = std::nan(""); }},
      {"beyond single precision", [](RecordingStatistics& s) { s.blocks[1].sum_outer[0] = 1e300; }},
      {"fractional frames", [](RecordingStatistics& s) { s.blocks[0].frames += 0.5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingStatistics stats = RandomStatistics(5);
    c.change(stats);
    std::string why;
    EXPECT_FALSE(EncodeStatistics(stats, &why));
    EXPECT_THAT(why, HasSubstr("block"));
  }
}

TEST(StatisticsBlobTest, NoFramesStoreAsZeros) {
  // Means are sums divided by frames, so zero frames need a path of their own or the blob would
  // hold NaN.
  const RecordingStatistics empty;
  const RecordingStatistics decoded = Decode(Encode(empty));
  for (int b = 0; b < kBlockCount; ++b) {
    EXPECT_EQ(decoded.blocks[b].frames, 0);
    for (int i = 0; i < kBlockWidth; ++i) EXPECT_EQ(decoded.blocks[b].sum[i], 0);
  }
}

}  // namespace
