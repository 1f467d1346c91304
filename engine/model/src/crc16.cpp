#include "vp/model/crc16.h"

#include <sys/stat.h>

#include <array>
#include <vector>

#include "vp/platform/file_handle.h"
#include "vp/platform/file_io.h"

namespace vp {
namespace {

constexpr std::uint32_t kReflectedPolynomial = 0x8408;
constexpr std::size_t kReadBlockBytes = std::size_t{1} << 16;

// Slicing by eight: tables[k][b] is the checksum change of byte b followed by
// k zero bytes, so that eight bytes take eight independent look-ups.
// tables[0] is the classic byte table.
constexpr std::size_t kSlices = 8;
using SliceTables = std::array<std::array<std::uint16_t, 256>, kSlices>;

constexpr SliceTables MakeTables() {
  SliceTables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t entry = i;
    for (int bit = 0; bit < 8; ++bit) entry = (entry & 1u) != 0 ? (entry >> 1) ^ kReflectedPolynomial : entry >> 1;
    tables[0][i] = static_cast<std::uint16_t>(entry);
  }
  for (std::size_t k = 1; k < kSlices; ++k) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t previous = tables[k - 1][i];
      tables[k][i] = static_cast<std::uint16_t>((previous >> 8) ^ tables[0][previous & 0xFFu]);
    }
  }
  return tables;
}

constexpr SliceTables kTables = MakeTables();

}  // namespace

void Crc16::Update(std::span<const unsigned char> bytes) {
  const unsigned char* p = bytes.data();
  std::size_t left = bytes.size();
  // The checksum is 16 bits wide: it meets only the first two bytes of each
  // group of eight; the other six enter the look-ups as they are.
  std::uint32_t crc = value_;
  for (; left >= kSlices; left -= kSlices, p += kSlices) {
    crc = static_cast<std::uint32_t>(kTables[7][(p[0] ^ crc) & 0xFFu]) ^ kTables[6][(p[1] ^ (crc >> 8)) & 0xFFu] ^
          kTables[5][p[2]] ^ kTables[4][p[3]] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
          kTables[0][p[7]];
  }
  for (; left > 0; --left, ++p) crc = (crc >> 8) ^ kTables[0][(*p ^ crc) & 0xFFu];
  value_ = crc;
}

std::optional<std::uint32_t> FileCrc16(const std::string& path) {
  // Opened without blocking and only read when it is a regular file: a FIFO
  // would wait for a writer, a device never end.
  struct stat info {};
  UniqueFd fd = OpenRegularFile(path, info);
  if (!fd.valid()) return std::nullopt;
  FilePtr file(::fdopen(fd.get(), "rb"));
  if (!file) return std::nullopt;
  // Closing the stream also closes the descriptor, so fd must give it up or it would be closed
  // twice.
  fd.release();  // now the stream's
  std::vector<unsigned char> block(kReadBlockBytes);
  Crc16 crc;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
    crc.Update(std::span<const unsigned char>(block.data(), got));
    // A short read means the end or an error, told apart by ferror below; a file of exactly 65536
    // bytes takes a second read of 0 bytes.
    if (got < block.size()) break;
  }
  if (std::ferror(file.get()) != 0) return std::nullopt;
  return crc.Value();
}

std::optional<std::string> FileChecksumText(const std::string& path) {
  const std::optional<std::uint32_t> crc = FileCrc16(path);
  if (!crc) return std::nullopt;
  return std::to_string(*crc);
}

}  // namespace vp
