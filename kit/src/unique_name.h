#pragma once
// The name under which the kit hands a recording to the engine.
//
// The engine keys a recording's files in train/ by the recording's file name,
// so two users' "take1.wav" (and every client recording, all "vop.wav") would
// share one model file. The kit hands it a copy named
//
//   <user as lower-case hex of its UTF-8 bytes>-<64-bit hash of the file's bytes, 16 hex digits>.<ext>
//
// The hash is the first 8 bytes of the recording's SHA-256 where the kit has
// it already (every enrolment hashes the recording for the replay check), and
// FNV-1a 64 of its bytes elsewhere (the private kits of an evaluation).
//
// Names of different users never meet (the user part is reversible and ends
// at the "-"), and one user's recordings share a name only when their bytes
// are the same, which is then the same recording.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vp/kit/content_hash.h"

namespace vp::kit {

// Lower-case hex of every byte ("al" -> "616c").
std::string HexOfBytes(std::string_view bytes);

// FNV-1a 64 of the file's bytes; empty when it cannot be read.
std::optional<std::uint64_t> Fnv1aOfFile(const std::string& path);
// FNV-1a 64 of bytes.
std::uint64_t Fnv1aOfBytes(std::string_view bytes);

// The unique name without its extension: <user as hex>-<hash, 16 hex digits>.
std::string UniqueStem(std::string_view user, std::uint64_t hash);

// The extension the copy keeps: the recording's own when it is 1 to 8 letters
// or digits (lower-cased), "wav" otherwise.
std::string CopyExtension(const std::string& path);

// The unique file name (no folder) of the recording at path for user; empty
// when the file cannot be read.
std::optional<std::string> UniqueRecordingName(std::string_view user, const std::string& path);
// The same from the SHA-256 of the recording's bytes, which saves reading it again.
std::string UniqueRecordingName(std::string_view user, const std::string& path, const ContentHash& content);

// The file name of the model file the engine makes for a recording named
// name: the name without its extension, then ".text".
std::string ModelFileName(const std::string& recording_name);

}  // namespace vp::kit
