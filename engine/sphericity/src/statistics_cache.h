#pragma once
// The cache file of one registered recording's statistics (binary, all
// integers little-endian, doubles as their IEEE 754 bits):
//
//   offset  size
//        0     8  "VPSPHST\n"
//        8     4  version (kCacheVersion)
//       12     4  values per row (45)
//       16    40  key of the feature file: size, modification seconds,
//                 nanoseconds, inode, device (8 bytes each)
//       56  5784  per block: frames, Σx (15), Σxxᵀ (225, row-major)
//     5840     8  FNV-1a 64 of the 5840 bytes before it
//
// 5848 bytes in all. Anything else (another length, magic, version or width,
// a checksum that does not match, a value that is not finite) is no cache.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file_key.h"
#include "vp/sphericity/sphericity.h"

namespace vp::sphericity {

inline constexpr std::uint32_t kCacheVersion = 1;

std::string EncodeCache(const FileKey& key, const RecordingStatistics& stats);

// The statistics a cache holds, when it is whole and describes the file
// version `key`; nullopt otherwise.
std::optional<RecordingStatistics> DecodeCache(std::string_view bytes, const FileKey& key);

}  // namespace vp::sphericity
