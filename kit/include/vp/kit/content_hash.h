#pragma once
// The content hash by which the store recognises a recording: SHA-256 of the
// recording file's bytes (OpenSSL's libcrypto). Unlike the engine's 16-bit
// checksum it does not collide by chance, so a lookup by it refuses exactly
// the recordings that were enrolled and no other.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vp/kit/result.h"

namespace vp::kit {

struct ContentHash {
  static constexpr std::size_t kSize = 32;
  std::array<std::uint8_t, kSize> bytes{};

  // 64 lower-case hex digits.
  std::string Hex() const;
  bool operator==(const ContentHash&) const = default;
};

// SHA-256 of bytes.
ContentHash HashOfBytes(std::string_view bytes);

// SHA-256 of the whole regular file at path, read in blocks. kStorage error
// when it cannot be opened or read (or is not a regular file).
Result<ContentHash> HashOfFile(const std::string& path);

}  // namespace vp::kit
