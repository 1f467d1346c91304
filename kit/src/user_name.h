#pragma once
// Which user names the kit accepts.

#include <optional>
#include <string>

namespace vp::kit {

// Longest user name in bytes: its hex form goes into file names, which the
// file system limits to 255 bytes.
inline constexpr std::size_t kMaxUserNameBytes = 100;

// The user name as the engine sees it (the client engine trims spaces at
// both ends), or empty with *why set when it cannot be a user: empty, longer
// than kMaxUserNameBytes, not UTF-8, or holding a control character (the
// registry file could not hold it).
std::optional<std::string> CheckUserName(const std::string& name, std::string* why);

}  // namespace vp::kit
