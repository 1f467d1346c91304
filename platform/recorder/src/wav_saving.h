#pragma once
// Writes a recording as a 16-bit PCM WAV file, whole or not at all.

#include <cstdint>
#include <span>
#include <string>

#include "alsa_capture.h"

namespace vp::recorder {

// Writes the interleaved samples to path as a WAV file (16-bit PCM, the rate
// and channels of format), owner-only (mode 0600) whatever the umask. The file is written to a unique temporary in the
// target's folder and renamed over path only when complete; a symbolic link
// at path keeps pointing where it did and its target gets the new file. False
// on any failure (folder missing or not writable, path a folder or a device,
// a write error), with path as it was and no temporary left.
bool SaveWav(const std::string& path, std::span<const std::int16_t> samples, CaptureFormat format);

}  // namespace vp::recorder
