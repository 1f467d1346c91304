#pragma once
// Crc16: the checksum by which the registry recognises a recording.
//
// CRC-16/KERMIT: reflected polynomial 0x8408, initial value 0, no final
// exclusive-or. Per byte b:  value = (value >> 8) ^ table[(b ^ value) & 0xFF].
// The checksum of the three bytes "abc" is 22761, stored as the text "22761".

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vp {

class Crc16 {
 public:
  // Adds bytes in order.
  void Update(std::span<const unsigned char> bytes);
  // The checksum of all bytes added so far, 0 .. 65535.
  std::uint32_t Value() const { return value_ & 0xFFFFu; }

 private:
  std::uint32_t value_ = 0;
};

// Checksum of the whole file at path, read in blocks. nullopt when the file
// cannot be opened or read, and when path is not a regular file (it is opened
// without blocking: a FIFO or a device is never read).
std::optional<std::uint32_t> FileCrc16(const std::string& path);

// The same checksum as decimal text ("%d" form, e.g. "22761"), the form in
// which the registry stores and compares checksums.
std::optional<std::string> FileChecksumText(const std::string& path);

}  // namespace vp
