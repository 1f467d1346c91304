#include "vp/frontend/feature_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "vp/platform/file_io.h"

namespace vp {
namespace {

constexpr int kDecimals = 3;
constexpr std::size_t kMinFieldChars = 5;
constexpr std::string_view kValueSeparator = "  ";
constexpr std::string_view kBlockSeparator = "     ";
constexpr std::size_t kFlushBytes = 1 << 16;
constexpr std::size_t kDoubleBytes = 8;
// IEEE 754 binary64 layout.
constexpr int kMantissaBits = 52;
constexpr int kExponentMask = 0x7FF;
constexpr int kExponentBias = 1023;
constexpr std::uint64_t kThousand = 1000;  // 10^kDecimals
// Longest text of the exact path: sign, 19 digits, point; rounded up.
constexpr std::size_t kShortChars = 24;
static_assert(kShortChars <= kMaxFixed3Chars);
static_assert(std::numeric_limits<double>::is_iec559);
static_assert(sizeof(double) == kDoubleBytes);

constexpr std::uint64_t kTen = 10;
constexpr std::uint64_t kHundred = 100;

// ".000" ... ".999": the point and the three decimals of n thousandths.
constexpr std::array<std::array<char, 4>, kThousand> MakePointAndDecimals() {
  std::array<std::array<char, 4>, kThousand> table{};
  for (std::size_t n = 0; n < table.size(); ++n) {
    table[n] = {'.', static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                static_cast<char>('0' + n % 10)};
  }
  return table;
}

// "00" ... "99" one after the other.
constexpr std::array<char, 2 * kHundred> MakeDigitPairs() {
  std::array<char, 2 * kHundred> table{};
  for (std::size_t n = 0; n < kHundred; ++n) {
    table[2 * n] = static_cast<char>('0' + n / 10);
    table[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return table;
}

constexpr std::array<std::array<char, 4>, kThousand> kPointAndDecimals = MakePointAndDecimals();
constexpr std::array<char, 2 * kHundred> kDigitPairs = MakeDigitPairs();

char* WriteLittleEndian(char* out, double value) {
  auto bits = std::bit_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < kDoubleBytes; ++i) {
    *out++ = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  return out;
}

}  // namespace

std::vector<std::vector<int>> WrittenBlocks(const FeatureFileLayout& layout) {
  const int w = std::max(layout.static_width, 0);
  const auto block = [w](int first, bool rotate) {
    std::vector<int> columns;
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

char* FormatFixed3(char* out, double value) {
  // Exact path: value = m * 2^e with m < 2^53; for e < 0 the scaled value
  // m * 1000 * 2^e is an integer N = m * 1000 (< 2^63) shifted right by -e,
  // and rounding half to even on the shifted-out bits is exactly what
  // printf does in the default rounding mode.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int exponent_bits = static_cast<int>((bits >> kMantissaBits) & kExponentMask);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << kMantissaBits) - 1);
  const int exponent = (exponent_bits == 0 ? 1 : exponent_bits) - kExponentBias - kMantissaBits;
  if (exponent_bits == kExponentMask || exponent >= 0) {
    // NaN, infinity, or 2^52 and beyond: the library's exact conversion.
    const auto [end, ec] = std::to_chars(out, out + kMaxFixed3Chars, value, std::chars_format::fixed, kDecimals);
    assert(ec == std::errc{} && "FormatFixed3: buffer too small");
    const auto length = static_cast<std::size_t>(end - out);
    if (length >= kMinFieldChars) return end;
    const std::size_t pad = kMinFieldChars - length;
    std::memmove(out + pad, out, length);
    std::memset(out, ' ', pad);
    return out + kMinFieldChars;
  }

  const std::uint64_t mantissa =
      exponent_bits == 0 ? fraction : fraction | (std::uint64_t{1} << kMantissaBits);
  const std::uint64_t scaled = mantissa * kThousand;
  const int shift = -exponent;
  std::uint64_t thousandths = 0;  // stays 0 below 2^-11 / 1000
  if (shift < 64) {
    thousandths = scaled >> shift;
    const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (thousandths & 1) != 0)) ++thousandths;
  }

  // Digits from the right: the point and three decimals, then at least one
  // digit (at most 19 + 1 + 1 characters), taken from tables by threes and
  // twos. They are built in the middle of a buffer so that a fixed-size copy
  // of kShortChars never leaves it.
  char digits[2 * kShortChars];
  char* p = digits + kShortChars;
  std::uint64_t whole = thousandths / kThousand;
  p -= kPointAndDecimals[0].size();
  std::memcpy(p, kPointAndDecimals[thousandths - whole * kThousand].data(), kPointAndDecimals[0].size());
  while (whole >= kHundred) {
    const std::uint64_t pair = whole % kHundred;
    whole /= kHundred;
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * pair], 2);
  }
  if (whole >= kTen) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * whole], 2);
  } else {
    *--p = static_cast<char>('0' + whole);
  }
  if ((bits >> 63) != 0) *--p = '-';
  const auto length = static_cast<std::size_t>(digits + kShortChars - p);
  std::memcpy(out, p, kShortChars);
  return out + length;  // at least "0.000": five characters
}

void AppendFixed3(std::string& out, double value) {
  char text[kMaxFixed3Chars];
  out.append(text, FormatFixed3(text, value));
}

bool WriteFeatureFile(const std::string& path, FeatureFileFormat format, const FeatureRows& rows,
                      const FeatureFileLayout& layout) {
  if (format != FeatureFileFormat::kText && format != FeatureFileFormat::kBinary) return false;
  // Owner-only whatever the umask and whatever mode an older file had: the
  // features describe a voice.
  auto file = ReplacementFile::Create(path, kOwnerOnlyFileMode);
  if (!file) return false;

  const std::vector<std::vector<int>> blocks = WrittenBlocks(layout);
  std::size_t row_chars = 1;
  for (const auto& block : blocks) {
    row_chars += kBlockSeparator.size() + block.size() * (kMaxFixed3Chars + kValueSeparator.size());
  }
  std::vector<char> buffer(kFlushBytes + row_chars);
  char* p = buffer.data();
  for (int t = 0; t < rows.row_count; ++t) {
    if (format == FeatureFileFormat::kBinary) {
      for (const auto& block : blocks) {
        for (int column : block) p = WriteLittleEndian(p, rows.at(t, column));
      }
    } else {
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (b > 0) p = std::copy(kBlockSeparator.begin(), kBlockSeparator.end(), p);
        for (int column : blocks[b]) {
          p = FormatFixed3(p, rows.at(t, column));
          p = std::copy(kValueSeparator.begin(), kValueSeparator.end(), p);
        }
      }
      *p++ = '\n';
    }
    if (static_cast<std::size_t>(p - buffer.data()) >= kFlushBytes) {
      if (!file->WriteAll({buffer.data(), static_cast<std::size_t>(p - buffer.data())})) return false;
      p = buffer.data();
    }
  }
  // Features are derived from a recording: not synced (see the durability
  // rule in file_io.h).
  return file->WriteAll({buffer.data(), static_cast<std::size_t>(p - buffer.data())}) && file->Commit();
}

}  // namespace vp
