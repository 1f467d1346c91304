#pragma once
// The kit's rule for user names, as vox's commands check them.

#include "kit/src/user_name.h"

namespace vox {

using vp::kit::CheckUserName;
using vp::kit::kMaxUserNameBytes;

}  // namespace vox
