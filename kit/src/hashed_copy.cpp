/*
 * Feeds the blocks of a file copy through a running SHA-256 and gives the digest only when the
 * whole copy succeeded.
 */
#include "hashed_copy.h"

#include <string_view>

#include "sha256_stream.h"
#include "vp/platform/file_io.h"

namespace vp::kit {

std::optional<ContentHash> CopyRecordingHashing(const std::string& from, const std::string& to) {
  Sha256Stream hash;
  if (!CopyFileReplacing(from, to, kOwnerOnlyFileMode, [&hash](std::string_view block) { hash.Update(block); })) {
    return std::nullopt;
  }
  return hash.Finish();
}

}  // namespace vp::kit
