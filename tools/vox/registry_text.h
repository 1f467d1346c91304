#pragma once
// The kit's test of what the engine's user registry can name, as vox setup
// checks the working folder with it.

#include "kit/src/registry_text.h"

namespace vox {

using vp::kit::IsRegistryText;

}  // namespace vox
