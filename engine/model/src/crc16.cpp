/*
 * Computes a table-driven 16-bit CRC over a regular file and gives it as decimal text. FileCrc16
 * feeds block after block to one Crc16, whose value carries over, so the block size does not
 * affect the result.
 */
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

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    std::uint32_t entry = i;
    // Entry 1 becomes 0x8408 after the first step, 0x1081 after the fourth and 0x1189 after the
    // eighth.
    for (int bit = 0; bit < 8; ++bit) entry = (entry & 1u) != 0 ? (entry >> 1) ^ kReflectedPolynomial : entry >> 1;
    table[i] = entry;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

void Crc16::Update(std::span<const unsigned char> bytes) {
  for (const unsigned char b : bytes) value_ = (value_ >> 8) ^ kTable[(b ^ value_) & 0xFFu];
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
