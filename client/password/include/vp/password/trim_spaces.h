#pragma once
// Leading and trailing spaces removed, as the client engine trims texts (its
// members' arguments, and the names and passwords of the password table):
// tabs and other white space stay. The helper itself lives with the other
// text helpers of the platform layer.

#include "vp/platform/text.h"

namespace vp::voxbridge {

using vp::TrimSpaces;

}  // namespace vp::voxbridge
