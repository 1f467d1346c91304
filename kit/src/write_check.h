#pragma once
// Why the engine may have failed where it answers only yes or no: the kit checks
// the folders it writes in after a call that gave no answer, so that a full
// disk or a folder that cannot be written is told as the error it is (an error
// with the path and the system's reason) and never as a refusal of a voice.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vp::kit {

// Why folder cannot take a new file of `bytes` bytes ("cannot write in
// /…/train: No space left on device"), or nothing when it can. Tried with a
// real file that is removed at once.
std::optional<std::string> CannotWriteIn(const std::string& folder, std::uint64_t bytes);

// The first of the folders that cannot take `bytes` bytes, as CannotWriteIn.
std::optional<std::string> CannotWriteInAny(const std::vector<std::string>& folders, std::uint64_t bytes);


}  // namespace vp::kit
