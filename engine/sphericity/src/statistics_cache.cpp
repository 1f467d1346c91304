/*
 * Turns statistics and a file key into a fixed-length byte string and back. Encoding appends the
 * fields in order and closes with a checksum over all of them. Decoding checks length, magic and
 * checksum before it interprets any field, then version, width and key, and finally the values
 * themselves. Both directions must visit the fields in the same order; a failed check gives
 * nullopt, which sends the caller back to the feature file.
 */
#include "statistics_cache.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace vp::sphericity {
namespace {

constexpr std::string_view kMagic{"VPSPHST\n", 8};
// 1 + 15 + 225 = 241 doubles, so three blocks take 3 * 241 * 8 = 5784 bytes.
constexpr std::size_t kValuesPerBlock = 1 + kBlockWidth + kBlockWidth * kBlockWidth;
constexpr std::size_t kChecksumOffset = 8 + 4 + 4 + 5 * 8 + kBlockCount * kValuesPerBlock * 8;
constexpr std::size_t kCacheBytes = kChecksumOffset + 8;
static_assert(kCacheBytes == 5848, "the layout in statistics_cache.h");
static_assert(kChecksumOffset % 8 == 0, "the checksum covers whole words");

// FNV-1a 64 over the little-endian 8-byte words of bytes (its length a
// multiple of 8): one multiplication per word, not per byte.
std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    // The cast to unsigned char matters where char is signed: a byte of 0x80 or more would
    // otherwise be sign-extended and set all the higher bits of the word.
    for (int i = 0; i < 8; ++i) word |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    hash ^= word;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// Shifts put the low byte first whatever the host's byte order: 300 in 4 bytes becomes 2c 01 00
// 00.
void PutUnsigned(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reads fields one after another, the inverse of PutUnsigned. It does no bounds check of its own:
// DecodeCache must have confirmed the exact length first.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Unsigned(int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
    at_ += static_cast<std::size_t>(count);
    return value;
  }
  double Double() { return std::bit_cast<double>(Unsigned(8)); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The order here (frames, sum, sum_outer) is the file's layout, so a change must be matched in
// DecodeCache's reading loop and needs a new kCacheVersion.
template <typename Visit>
void ForEachValue(const RecordingStatistics& stats, Visit visit) {
  for (const BlockStatistics& block : stats.blocks) {
    visit(block.frames);
    for (const double v : block.sum) visit(v);
    for (const double v : block.sum_outer) visit(v);
  }
}

}  // namespace

std::string EncodeCache(const FileKey& key, const RecordingStatistics& stats) {
  std::string out;
  out.reserve(kCacheBytes);
  out.append(kMagic);
  PutUnsigned(out, kCacheVersion, 4);
  PutUnsigned(out, kRowWidth, 4);
  PutUnsigned(out, key.size, 8);
  PutUnsigned(out, static_cast<std::uint64_t>(key.modified_seconds), 8);
  PutUnsigned(out, static_cast<std::uint64_t>(key.modified_nanoseconds), 8);
  PutUnsigned(out, key.inode, 8);
  PutUnsigned(out, key.device, 8);
  ForEachValue(stats, [&out](double v) { PutUnsigned(out, std::bit_cast<std::uint64_t>(v), 8); });
  // The hash is computed before the call appends anything, so it covers the 5840 bytes written so
  // far and not itself.
  PutUnsigned(out, Fnv1a64(out), 8);
  return out;
}

std::optional<RecordingStatistics> DecodeCache(std::string_view bytes, const FileKey& key) {
  // The length test comes first because every later offset relies on it; substr past the end would
  // throw.
  if (bytes.size() != kCacheBytes || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  Cursor checksum(bytes.substr(kChecksumOffset));
  if (checksum.Unsigned(8) != Fnv1a64(bytes.substr(0, kChecksumOffset))) return std::nullopt;
  Cursor in(bytes.substr(kMagic.size()));
  // || evaluates left to right, so the version is read before the width, as they lie in the file.
  // When the version differs, the width is not read at all.
  if (in.Unsigned(4) != kCacheVersion || in.Unsigned(4) != kRowWidth) return std::nullopt;
  FileKey stored;
  stored.size = in.Unsigned(8);
  stored.modified_seconds = static_cast<std::int64_t>(in.Unsigned(8));
  stored.modified_nanoseconds = static_cast<std::int64_t>(in.Unsigned(8));
  stored.inode = in.Unsigned(8);
  stored.device = in.Unsigned(8);
  // A different key means the statistics describe another version of the feature file.
  if (!(stored == key)) return std::nullopt;
  RecordingStatistics stats;
  bool finite = true;
  for (BlockStatistics& block : stats.blocks) {
    block.frames = in.Double();
    for (double& v : block.sum) v = in.Double();
    for (double& v : block.sum_outer) v = in.Double();
  }
  // The checksum covers only the bytes, so an infinity or NaN that was encoded would pass it; this
  // check turns such a cache away.
  ForEachValue(stats, [&finite](double v) { finite = finite && std::isfinite(v); });
  if (!finite) return std::nullopt;
  for (const BlockStatistics& block : stats.blocks) {
    // Every block counts the same whole number of frames.
    if (block.frames != stats.blocks[0].frames || block.frames < 0 || block.frames != std::floor(block.frames)) {
      return std::nullopt;
    }
  }
  return stats;
}

}  // namespace vp::sphericity
