#pragma once
// The sphericity statistics of one recording as the store keeps them: a
// binary blob (all integers little-endian, floating point as IEEE 754 bits).
//
//   offset  size
//        0     4  version (kStatisticsBlobVersion)
//        4  1644  per block (3): frames (double), the mean (15 floats), the
//                 covariance Σxxᵀ/n − μμᵀ, upper triangle row by row
//                 (120 floats)
//     1648     8  FNV-1a 64 of the 1648 bytes before it
//
// 1656 bytes in all, a third of the sums in double precision (5784 bytes):
// what keeps a stored recording within 2 KB. Centring first keeps single
// precision harmless: the covariance, which is all the score reads, keeps
// about seven significant digits whatever the mean, and the sums the engine
// pools are rebuilt from it as n·μ and n·(C + μμᵀ).
//
// A blob of another size or version, with a checksum that does not match, a
// value that is not finite, a negative or fractional frame count or a
// negative variance is refused with a reason, never decoded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vp/sphericity/sphericity.h"

namespace vp::kit {

inline constexpr std::uint32_t kStatisticsBlobVersion = 1;
inline constexpr std::size_t kStatisticsBlobSize = 1656;

// The blob of stats; nullopt, why set, when a sum is not finite or does not
// fit in single precision once centred.
std::optional<std::string> EncodeStatistics(const sphericity::RecordingStatistics& stats, std::string* why);

// The statistics a blob holds; nullopt, why set, when it is damaged (see above).
std::optional<sphericity::RecordingStatistics> DecodeStatistics(std::string_view blob, std::string* why);

}  // namespace vp::kit
