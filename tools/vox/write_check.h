#pragma once
// The kit's write checks, as vox's evaluation uses them.

#include "kit/src/write_check.h"

namespace vox {

using vp::kit::CannotWriteIn;
using vp::kit::CannotWriteInAny;

}  // namespace vox
