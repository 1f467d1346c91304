/*
 * Writes rows of feature values as text or as bare little-endian doubles. WrittenBlocks turns the
 * layout into a column order once, and WriteFeatureFile follows it for each row, gathering output
 * in a buffer that it flushes in large pieces. The file is committed only after every write has
 * succeeded.
 */
#include "feature_file.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>

#include "replacement_file.h"

namespace vp {
namespace {

constexpr int kDecimals = 3;
constexpr std::size_t kMinFieldChars = 5;
constexpr std::string_view kValueSeparator = "  ";
constexpr std::string_view kBlockSeparator = "     ";
constexpr std::size_t kFlushBytes = 1 << 16;
constexpr std::size_t kDoubleBytes = 8;
static_assert(sizeof(double) == kDoubleBytes);

// Shifting puts the low byte first on any host: 1.0 becomes 00 00 00 00 00 00 F0 3F.
void AppendLittleEndian(std::string& out, double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  char bytes[kDoubleBytes];
  for (std::size_t i = 0; i < kDoubleBytes; ++i) {
    bytes[i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  out.append(bytes, kDoubleBytes);
}

}  // namespace

std::vector<std::vector<int>> WrittenBlocks(const FeatureFileLayout& layout) {
  const int w = std::max(layout.static_width, 0);
  // Rotation moves a block's first column to its end: with static_width 13 and energy present, the
  // static block is 1 ... 12, 0 and the deltas are 14 ... 25, 13.
  const auto block = [w](int first, bool rotate) {
    std::vector<int> columns;
    // Without this, a zero width would still list one column.
    if (w == 0) return columns;
    if (!rotate) columns.push_back(first);
    for (int k = 1; k < w; ++k) columns.push_back(first + k);
    if (rotate) columns.push_back(first);
    return columns;
  };
  std::vector<std::vector<int>> blocks{block(0, layout.energy_present)};
  if (layout.deltas) blocks.push_back(block(w, true));
  if (layout.accelerations) blocks.push_back(block(2 * w, true));
  return blocks;
}

void AppendFixed3(std::string& out, double value) {
  char text[400];
  const auto [end, ec] =
      std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, kDecimals);
  assert(ec == std::errc{} && "AppendFixed3: buffer too small");  // 400 > 309 digits + ".000" + sign
  const auto length = static_cast<std::size_t>(end - text);
  // Finite values take at least five characters, as in 0.000, so only inf and nan forms are
  // padded.
  if (length < kMinFieldChars) out.append(kMinFieldChars - length, ' ');
  out.append(text, length);
}

bool WriteFeatureFile(const std::string& path, FeatureFileFormat format, const FeatureRows& rows,
                      const FeatureFileLayout& layout) {
  if (format != FeatureFileFormat::kText && format != FeatureFileFormat::kBinary) return false;
  auto file = ReplacementFile::Create(path, ModeForReplacing(path));
  if (!file) return false;

  const std::vector<std::vector<int>> blocks = WrittenBlocks(layout);
  std::string buffer;
  buffer.reserve(kFlushBytes + 4096);
  for (int t = 0; t < rows.row_count; ++t) {
    if (format == FeatureFileFormat::kBinary) {
      for (const auto& block : blocks) {
        for (int column : block) AppendLittleEndian(buffer, rows.at(t, column));
      }
    } else {
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (b > 0) buffer.append(kBlockSeparator);
        for (int column : blocks[b]) {
          AppendFixed3(buffer, rows.at(t, column));
          // Also follows the last value, so blocks stand seven spaces apart and a row ends in two
          // spaces.
          buffer.append(kValueSeparator);
        }
      }
      buffer.push_back('\n');
    }
    // Tested once per row, so the buffer can pass 65536 bytes by less than one row.
    if (buffer.size() >= kFlushBytes) {
      if (!file->WriteAll(buffer)) return false;
      buffer.clear();
    }
  }
  return file->WriteAll(buffer) && file->Commit();
}

}  // namespace vp
