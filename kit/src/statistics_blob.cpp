/*
 * Packs one recording's per-block frame counts and sums into a fixed-size string and rebuilds them
 * from it. Encoding turns the sums into means and covariances, narrows those to float and appends
 * a hash of all the bytes before it. Decoding checks size, version and hash in that order before
 * it reads a block, then multiplies back to sums. Both directions walk the fields in the same
 * order through a pair of raw byte copiers, so a change to one loop needs the same change in the
 * other.
 */
#include "statistics_blob.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace vp::kit {
namespace {

using sphericity::BlockStatistics;
using sphericity::kBlockCount;
using sphericity::kBlockWidth;
using sphericity::RecordingStatistics;

static_assert(std::endian::native == std::endian::little, "the blob is written in the machine's byte order");

constexpr std::size_t kTriangle = kBlockWidth * (kBlockWidth + 1) / 2;
// With a width of 15 the triangle has 15 * 16 / 2 = 120 entries, so a block takes 8 + 4 * (15 +
// 120) = 548 bytes.
constexpr std::size_t kBlockBytes = 8 + 4 * (kBlockWidth + kTriangle);
constexpr std::size_t kChecksumOffset = 4 + kBlockCount * kBlockBytes;
static_assert(kChecksumOffset + 8 == kStatisticsBlobSize);

std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    // The cast keeps bytes from 0x80 up from being sign-extended, which would flip the hash's
    // upper bits where char is signed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

template <class T>
void Put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// Does no bounds check: the caller must have checked the blob's size first. memcpy also copes with
// offsets that are not aligned for T.
template <class T>
T Take(std::string_view blob, std::size_t& offset) {
  T value;
  std::memcpy(&value, blob.data() + offset, sizeof(T));
  offset += sizeof(T);
  return value;
}

}  // namespace

std::optional<std::string> EncodeStatistics(const RecordingStatistics& stats, std::string* why) {
  std::string out;
  out.reserve(kStatisticsBlobSize);
  Put(out, kStatisticsBlobVersion);
  for (int b = 0; b < kBlockCount; ++b) {
    const BlockStatistics& block = stats.blocks[b];
    const double n = block.frames;
    if (!std::isfinite(n) || n < 0 || n != std::floor(n)) {
      *why = "the frame count of block " + std::to_string(b) + " is not a whole number of frames";
      return std::nullopt;
    }
    double mean[kBlockWidth] = {};
    // A block without frames is stored as zeros, which avoids dividing by zero.
    for (int i = 0; i < kBlockWidth; ++i) mean[i] = n > 0 ? block.sum[i] / n : 0.0;
    bool representable = true;
    // Notes a failure instead of returning, so one test after the loops covers the whole block.
    // 1e39, for example, is finite as a double but not as a float.
    auto single = [&](double value) {
      const float f = static_cast<float>(value);
      representable = representable && std::isfinite(value) && std::isfinite(f);
      return f;
    };
    Put(out, n);
    for (int i = 0; i < kBlockWidth; ++i) Put(out, single(mean[i]));
    for (int i = 0; i < kBlockWidth; ++i) {
      for (int j = i; j < kBlockWidth; ++j) {
        // Values 1 and 3 in one dimension give sum 4 and outer sum 10 over 2 frames: mean 2,
        // covariance 10 / 2 - 4 = 1.
        const double covariance = n > 0 ? block.sum_outer[i * kBlockWidth + j] / n - mean[i] * mean[j] : 0.0;
        Put(out, single(covariance));
      }
    }
    if (!representable) {
      *why = "the sums of block " + std::to_string(b) + " are not finite or too large to store";
      return std::nullopt;
    }
  }
  // The hash is computed before Put appends to out, so it covers the version and the blocks but
  // not itself.
  Put(out, Fnv1a64(out));
  return out;
}

std::optional<RecordingStatistics> DecodeStatistics(std::string_view blob, std::string* why) {
  if (blob.size() != kStatisticsBlobSize) {
    *why = "the statistics blob holds " + std::to_string(blob.size()) + " bytes, not " +
           std::to_string(kStatisticsBlobSize);
    return std::nullopt;
  }
  std::size_t offset = 0;
  const auto version = Take<std::uint32_t>(blob, offset);
  if (version != kStatisticsBlobVersion) {
    *why = "the statistics blob has version " + std::to_string(version) + ", not " +
           std::to_string(kStatisticsBlobVersion);
    return std::nullopt;
  }
  // A separate offset, so that the block loop still starts right after the version.
  std::size_t checksum_offset = kChecksumOffset;
  if (Take<std::uint64_t>(blob, checksum_offset) != Fnv1a64(blob.substr(0, kChecksumOffset))) {
    *why = "the statistics blob does not match its checksum";
    return std::nullopt;
  }
  RecordingStatistics stats;
  for (int b = 0; b < kBlockCount; ++b) {
    BlockStatistics& block = stats.blocks[b];
    const auto n = Take<double>(blob, offset);
    double mean[kBlockWidth];
    double covariance[kBlockWidth * kBlockWidth];
    bool finite = std::isfinite(n);
    for (double& m : mean) {
      m = Take<float>(blob, offset);
      finite = finite && std::isfinite(m);
    }
    bool variances_valid = true;
    for (int i = 0; i < kBlockWidth; ++i) {
      for (int j = i; j < kBlockWidth; ++j) {
        const double c = Take<float>(blob, offset);
        finite = finite && std::isfinite(c);
        // Only the upper triangle is stored; the mirrored half is filled in here.
        covariance[i * kBlockWidth + j] = covariance[j * kBlockWidth + i] = c;
      }
      variances_valid = variances_valid && !(covariance[i * kBlockWidth + i] < 0);
    }
    if (!finite || n < 0 || n != std::floor(n) || !variances_valid) {
      *why = "the statistics blob holds a value out of range in block " + std::to_string(b);
      return std::nullopt;
    }
    block.frames = n;
    for (int i = 0; i < kBlockWidth; ++i) {
      block.sum[i] = n * mean[i];
      for (int j = 0; j < kBlockWidth; ++j) {
        // Undoes the centring: 2 frames, mean 2 and covariance 1 give 2 * (1 + 4) = 10.
        block.sum_outer[i * kBlockWidth + j] = n * (covariance[i * kBlockWidth + j] + mean[i] * mean[j]);
      }
    }
  }
  return stats;
}

}  // namespace vp::kit
