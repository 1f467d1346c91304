#include "feature_line.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Tokens are found 64 bytes at a time; the copy is padded with spaces to
// whole 64-byte pieces and then far enough for the last number's read-ahead,
// and preceded by spaces for a number read from its end.
constexpr std::size_t kPiece = 64;
constexpr std::size_t kLeadingSpaces = 8;
constexpr std::size_t kPaddedBytes = kLeadingSpaces + kLongestPaddedLine + kPiece + kReadAhead + 1;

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

#if defined(__SSE2__)
// Bit i set when byte p[i] is not a space, for the kPiece bytes from p.
std::uint64_t NonSpaces(const char* p) {
  const __m128i spaces = _mm_set1_epi8(' ');
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    mask |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spaces)))} << (16 * i);
  }
  return ~mask;
}

// Numbers in the engine's form read two at a time, one per 64-bit lane. A
// lane holds the eight bytes that end at the number's last decimal, first
// byte lowest: the point is byte 4, the decimals are bytes 5 to 7, the
// integer digits and the sign end at byte 3, and the bytes before the number
// belong to something else.
class EngineNumbers {
 public:
  // Numbers of 5 to 8 bytes are read here: up to four integer digits, a sign
  // counted in. All are exact in thousandths.
  static constexpr unsigned kShortest = 5;
  static constexpr unsigned kLengths = 4;
  // For a number of kShortest + i bytes: the bytes before it, and its first byte.
  static constexpr std::array<std::uint64_t, kLengths> kBefore{0x0000000000ffffffULL, 0x000000000000ffffULL,
                                                                0x00000000000000ffULL, 0};
  static constexpr std::array<std::uint64_t, kLengths> kFirstByte{0x00000000ff000000ULL, 0x0000000000ff0000ULL,
                                                                   0x000000000000ff00ULL, 0x00000000000000ffULL};

  // Reads the two lanes' numbers into out[0 .. 1]; before and first are the
  // lanes' masks from the tables above.
  void Read(__m128i word, __m128i before, __m128i first, double* out) {
    // A '-' is a sign only as the number's first byte. It and the bytes
    // before the number become '0'; a '-' anywhere else fails the digit check.
    const __m128i minus = _mm_and_si128(_mm_cmpeq_epi8(word, _mm_set1_epi8('-')), first);
    const __m128i zeroed = _mm_or_si128(before, minus);
    word = _mm_or_si128(_mm_andnot_si128(zeroed, word), _mm_and_si128(zeroed, _mm_set1_epi8('0')));
    points_ = _mm_and_si128(points_, _mm_cmpeq_epi8(word, _mm_set1_epi8('.')));
    // Bytes 0 .. 3 move up over the point and byte 0 becomes '0': eight digits.
    const __m128i digits = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi64(word, 8), Repeat(kIntegerDigits)),
                                                     _mm_and_si128(word, Repeat(kDecimalDigits))),
                                        Repeat('0'));
    const __m128i values = _mm_sub_epi8(digits, _mm_set1_epi8('0'));
    largest_ = _mm_max_epu8(largest_, values);
    // Eight digits to their value, most significant first: pairs, fours, eights.
    const __m128i pairs = _mm_add_epi16(
        _mm_mullo_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00ff)), _mm_set1_epi16(10)), _mm_srli_epi16(values, 8));
    // The first pair times 100, plus the second.
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    const __m128i eights = _mm_add_epi64(_mm_mul_epu32(fours, _mm_set1_epi32(10000)), _mm_srli_epi64(fours, 32));
    const __m128d magnitudes =
        _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(eights, _MM_SHUFFLE(3, 1, 2, 0))), _mm_set1_pd(1000.0));
    // A lane's sign byte is 0xff or 0: its byte sum moved to the top is the sign bit.
    const __m128i signs =
        _mm_and_si128(_mm_slli_epi64(_mm_sad_epu8(minus, _mm_setzero_si128()), 56), Repeat(kSignBit));
    _mm_storeu_pd(out, _mm_or_pd(magnitudes, _mm_castsi128_pd(signs)));
  }

  // True when every number read had its point in place and digits elsewhere.
  bool AllRead() const {
    constexpr int kPointBytes = (1 << 4) | (1 << 12);
    const bool points = (_mm_movemask_epi8(points_) & kPointBytes) == kPointBytes;
    const __m128i nines = _mm_set1_epi8(9);
    const bool digits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(largest_, nines), nines)) == 0xffff;
    return points && digits;
  }

 private:
  static constexpr std::uint64_t kIntegerDigits = 0x000000ffffffff00ULL;  // after the shift
  static constexpr std::uint64_t kDecimalDigits = 0xffffff0000000000ULL;
  static constexpr std::uint64_t kSignBit = 0x8000000000000000ULL;

  static __m128i Repeat(std::uint64_t lane) { return _mm_set1_epi64x(static_cast<long long>(lane)); }

  __m128i points_ = _mm_set1_epi8(-1);      // bytes equal to '.' in every lane read
  __m128i largest_ = _mm_setzero_si128();  // the largest digit value per byte
};

// The eight bytes at first and the eight at second as two lanes.
__m128i Pair(const void* first, const void* second) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(static_cast<const __m128i*>(first)),
                            _mm_loadl_epi64(static_cast<const __m128i*>(second)));
}

// Appends base plus the index of every set bit of bits to positions, which
// holds count of kRowWidth; false when they would be more than kRowWidth.
bool AppendPositions(std::uint64_t bits, std::uint32_t base, std::array<std::uint32_t, kRowWidth>& positions,
                     int& count) {
  for (; bits != 0; bits &= bits - 1) {
    if (count == kRowWidth) return false;
    positions[count++] = base + static_cast<std::uint32_t>(std::countr_zero(bits));
  }
  return true;
}

// A line made only of kRowWidth numbers of 5 to 8 bytes in the engine's form,
// read without a chain from one number to the next: every token's first and
// last byte come from the line's space mask, then the numbers are read from
// the eight bytes ending at their last bytes, two at a time. False for any
// other line, which the general reader then reads and judges. p[0 .. size)
// is the line, size at most kLongestPaddedLine; the eight bytes before it and
// the bytes up to the next whole piece after it are readable, of any content.
bool ParseEngineRow(const char* p, std::size_t size, double* row) {
  constexpr std::size_t kMostPieces = kLongestPaddedLine / kPiece + 1;
  std::array<std::uint64_t, kMostPieces + 1> tokens;
  const std::size_t pieces = (size + kPiece - 1) / kPiece;
  for (std::size_t i = 0; i < pieces; ++i) tokens[i] = NonSpaces(p + i * kPiece);
  // The bytes after the line count as spaces.
  if (size % kPiece != 0) tokens[pieces - 1] &= (std::uint64_t{1} << (size % kPiece)) - 1;
  tokens[pieces] = 0;
  std::array<std::uint32_t, kRowWidth> firsts;
  std::array<std::uint32_t, kRowWidth> lasts;
  int first_count = 0;
  int last_count = 0;
  std::uint64_t carry = 0;  // the previous piece ends inside a token
  for (std::size_t i = 0; i < pieces; ++i) {
    const auto base = static_cast<std::uint32_t>(i * kPiece);
    const std::uint64_t first_bytes = tokens[i] & ~((tokens[i] << 1) | carry);
    const std::uint64_t last_bytes = tokens[i] & ~((tokens[i] >> 1) | (tokens[i + 1] << 63));
    carry = tokens[i] >> 63;
    if (!AppendPositions(first_bytes, base, firsts, first_count) ||
        !AppendPositions(last_bytes, base, lasts, last_count)) {
      return false;
    }
  }
  if (first_count != kRowWidth || last_count != kRowWidth) return false;

  bool lengths_read = true;
  EngineNumbers numbers;
  // Number k's row in the tables of EngineNumbers (out of range when its
  // length is).
  const auto length_index = [&](int k) { return lasts[k] - firsts[k] + 1 - EngineNumbers::kShortest; };
  // The lanes of number k and a second one: their words, the bytes before
  // them, their first bytes.
  const auto read_pair = [&](int k, const char* second, unsigned second_index, double* out) {
    const unsigned first_index = length_index(k);
    lengths_read &= first_index < EngineNumbers::kLengths && second_index < EngineNumbers::kLengths;
    const unsigned i0 = first_index % EngineNumbers::kLengths;
    const unsigned i1 = second_index % EngineNumbers::kLengths;
    numbers.Read(Pair(p + lasts[k] - 7, second), Pair(&EngineNumbers::kBefore[i0], &EngineNumbers::kBefore[i1]),
                 Pair(&EngineNumbers::kFirstByte[i0], &EngineNumbers::kFirstByte[i1]), out);
  };
  int k = 0;
  for (; k + 1 < kRowWidth; k += 2) {
    read_pair(k, p + lasts[k + 1] - 7, length_index(k + 1), row + k);
  }
  // An odd last number is paired with "0000.000".
  static constexpr char kZero[] = "0000.000";
  alignas(16) std::array<double, 2> last_pair;
  read_pair(k, kZero, EngineNumbers::kLengths - 1, last_pair.data());
  row[k] = last_pair[0];
  return lengths_read && numbers.AllRead();
}
#endif

// The line read from a copy between spaces, so that a value at the end of the
// line can be read eight bytes at a time too; a line longer than the copy in
// place. try_engine_row: whether the line may still be one of the engine's
// usual ones.
LineResult ParseCopy(std::string_view line, double* row, bool try_engine_row) {
  if (line.size() > kLongestPaddedLine) return ParseRowInPlace(line.data(), line.data() + line.size(), row);
  char buffer[kPaddedBytes];
  std::memset(buffer, ' ', kLeadingSpaces);
  char* const padded = buffer + kLeadingSpaces;
  std::memcpy(padded, line.data(), line.size());
  const std::size_t pieces_end = (line.size() + kPiece - 1) / kPiece * kPiece;
  std::memset(padded + line.size(), ' ', pieces_end - line.size() + kReadAhead + 1);
#if defined(__SSE2__)
  if (try_engine_row && ParseEngineRow(padded, line.size(), row)) return LineResult::kRow;
#else
  (void)try_engine_row;
#endif
  return ParseRowPadded(padded, padded + line.size(), row);
}

}  // namespace

LineResult ParseFeatureLine(std::string_view line, double* row) { return ParseCopy(line, row, true); }

LineResult ParseFeatureLineWithSlack(std::string_view line, double* row) {
#if defined(__SSE2__)
  if (line.size() <= kLongestPaddedLine && ParseEngineRow(line.data(), line.size(), row)) return LineResult::kRow;
#endif
  return ParseCopy(line, row, false);
}

}  // namespace vp::sphericity
