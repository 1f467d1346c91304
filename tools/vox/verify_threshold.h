#pragma once
// The score from which vox verify accepts a speaker by default (docs/vox.md
// tells how it was chosen from measurements).

namespace vox {

inline constexpr double kDefaultThreshold = 80.0;

}  // namespace vox
