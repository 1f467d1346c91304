#pragma once
// Which user names the kit accepts: the rule every operation on a user
// applies, for programs that check a name before they begin.
//
//   vp::kit::Result<std::string> user = vp::kit::CheckUserName(" alice ");  // "alice"
//   if (!user) return Fail(user.error().reason);

#include <cstddef>
#include <string>

#include "vp/kit/result.h"

namespace vp::kit {

// Longest user name in bytes: its hex form goes into file names, which the
// file system limits to 255 bytes.
inline constexpr std::size_t kMaxUserNameBytes = 100;

// The user name as the engine sees it (the client engine trims spaces at
// both ends), or an Error of kind kInvalidArgument saying why it cannot be a
// user: empty, longer than kMaxUserNameBytes, not UTF-8, or holding a control
// character (the engine's registry file could not hold it).
Result<std::string> CheckUserName(const std::string& name);

}  // namespace vp::kit
