#include "feature_line.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vp::sphericity {
namespace {

constexpr int kMostIntegerDigits = 3;
// Bytes read from a number's first byte on: a sign and eight bytes.
constexpr std::size_t kReadAhead = 9;
constexpr int kDecimals = 3;
constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
constexpr std::uint64_t kZeros = '0' * kEachByte;
constexpr std::uint64_t kHighBits = 0x80 * kEachByte;
// The longest line read through the padded copy; longer ones are read in place.
constexpr std::size_t kLongestPaddedLine = 2048;

// The number at [begin, end) as std::from_chars reads it; its end, or
// nullptr when none starts at begin.
const char* ParseValue(const char* begin, const char* end, double& value) {
  const auto [next, error] = std::from_chars(begin, end, value);
  return error == std::errc() ? next : nullptr;
}

// The engine's form at p, read eight bytes at a time (p[0 .. 8] readable):
// the value's magnitude in thousandths and its sign bit; the end of the
// number, or nullptr. The word holds the eight bytes after the sign, the
// first of them in its lowest byte (a little-endian load).
const char* ParseFixed3(const char* p, std::uint32_t& thousandths, std::uint64_t& sign_bit) {
  const bool negative = *p == '-';
  const char* const q = p + (negative ? 1 : 0);
  std::uint64_t word;
  std::memcpy(&word, q, sizeof word);
  // The first '.': the lowest zero byte of word ^ "........" (bytes above a
  // zero byte may be flagged too, the lowest flag is exact).
  const std::uint64_t dots = word ^ ('.' * kEachByte);
  const std::uint64_t zero_bytes = (dots - kEachByte) & ~dots & kHighBits;
  if (zero_bytes == 0) return nullptr;
  const int integer_digits = std::countr_zero(zero_bytes) / 8;
  if (integer_digits < 1 || integer_digits > kMostIntegerDigits) return nullptr;
  const int point = integer_digits;               // byte of the '.'
  const int after = point + 1 + kDecimals;        // byte after the last decimal, at most 7
  if (static_cast<char>(word >> (8 * after)) != ' ') return nullptr;
  // The digits without the point, to the left of leading '0' bytes: the
  // integer's digits in bytes 0 .. k-1, the decimals above them.
  const int count = integer_digits + kDecimals;  // at most 6
  const std::uint64_t integer_part = word & ((std::uint64_t{1} << (8 * integer_digits)) - 1);
  const std::uint64_t decimals = (word >> (8 * (point + 1))) & 0xffffff;
  std::uint64_t digits = integer_part | (decimals << (8 * integer_digits));
  digits = (digits << (8 * (8 - count))) | (kZeros >> (8 * count));
  // Every byte a digit: neither below '0' nor above '9'.
  if ((((digits + 0x46 * kEachByte) | (digits - kZeros)) & kHighBits) != 0) return nullptr;
  // Eight digits to their value, most significant first (as in fast_float).
  std::uint64_t v = digits - kZeros;
  v = (v * 10) + (v >> 8);
  v = (((v & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
       (((v >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
      32;
  thousandths = static_cast<std::uint32_t>(v);
  sign_bit = std::uint64_t{negative} << 63;
  return q + after;
}

// thousandths / 1000 with the sign bit set: set without a branch, as feature
// values change sign at random and a mispredicted branch per value would cost
// as much as the rest.
double Fixed3Value(std::uint32_t thousandths, std::uint64_t sign_bit) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(static_cast<double>(thousandths) / 1000.0) | sign_bit);
}

LineResult CheckRow(int count, const double* row) {
  if (count != kRowWidth) return LineResult::kWrongCount;
  bool finite = true;
  for (int k = 0; k < kRowWidth; ++k) finite = finite && std::isfinite(row[k]);
  return finite ? LineResult::kRow : LineResult::kNotFinite;
}

// A line read in place, every number through from_chars.
LineResult ParseRowInPlace(const char* at, const char* const end, double* row) {
  int count = 0;
  for (;;) {
    while (at != end && *at == ' ') ++at;
    if (at == end) break;
    if (count == kRowWidth) return LineResult::kWrongCount;
    const char* const next = ParseValue(at, end, row[count]);
    if (next == nullptr || (next != end && *next != ' ')) return LineResult::kNotANumber;
    at = next;
    ++count;
  }
  return CheckRow(count, row);
}

// A line followed by readable spaces: the engine's numbers are gathered as
// thousandths and divided all together at the end (the divisions then
// overlap instead of each waiting for the last); others go through
// from_chars.
LineResult ParseRowPadded(const char* at, const char* const end, double* row) {
  std::array<std::uint32_t, kRowWidth> thousandths{};
  std::array<std::uint64_t, kRowWidth> sign_bits{};
  std::array<bool, kRowWidth> general{};
  int count = 0;
  for (;;) {
    while (at != end && *at == ' ') ++at;
    if (at == end) break;
    if (count == kRowWidth) return LineResult::kWrongCount;
    const char* next = nullptr;
    if constexpr (std::endian::native == std::endian::little) {
      next = ParseFixed3(at, thousandths[count], sign_bits[count]);
    }
    if (next == nullptr) {
      general[count] = true;
      next = ParseValue(at, end, row[count]);
      if (next == nullptr) return LineResult::kNotANumber;
    }
    if (next != end && *next != ' ') return LineResult::kNotANumber;
    at = next;
    ++count;
  }
  if (count != kRowWidth) return LineResult::kWrongCount;
  for (int k = 0; k < kRowWidth; ++k) {
    if (!general[k]) row[k] = Fixed3Value(thousandths[k], sign_bits[k]);
  }
  return CheckRow(count, row);
}

}  // namespace

LineResult ParseFeatureLine(std::string_view line, double* row) {
  if (line.size() > kLongestPaddedLine) return ParseRowInPlace(line.data(), line.data() + line.size(), row);
  // A copy followed by spaces, so that a value at the end of the line can be
  // read eight bytes at a time too.
  char padded[kLongestPaddedLine + kReadAhead + 1];
  std::memcpy(padded, line.data(), line.size());
  std::memset(padded + line.size(), ' ', kReadAhead + 1);
  return ParseRowPadded(padded, padded + line.size(), row);
}

}  // namespace vp::sphericity
