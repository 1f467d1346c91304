#pragma once
// The copy of a recording that the kit hands to the engine, made in the same
// reading of the caller's file as the SHA-256 by which the store knows the
// recording: the hash is of exactly the bytes the engine is given, however
// the caller's file changes meanwhile, and the file is read once.

#include <optional>
#include <string>

#include "vp/kit/content_hash.h"

namespace vp::kit {

// Copies the regular file from over to (owner-only, replacing to whole, as
// vp::CopyFileReplacing does) and returns the SHA-256 of the bytes copied.
// nullopt, errno set by the call that failed, when from cannot be read or
// to cannot be written; to is then as it was.
std::optional<ContentHash> CopyRecordingHashing(const std::string& from, const std::string& to);

}  // namespace vp::kit
