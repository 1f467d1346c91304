#pragma once
// The kit's scoped environment variable, as vox's evaluation uses it.

#include "kit/src/scoped_environment.h"

namespace vox {

using vp::kit::ScopedEnvironment;

}  // namespace vox
