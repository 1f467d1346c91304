#pragma once
// The kit's unique recording names, as vox's evaluation uses them.

#include "kit/src/unique_name.h"

namespace vox {

using vp::kit::HexOfBytes;
using vp::kit::CopyExtension;
using vp::kit::UniqueRecordingName;
using vp::kit::ModelFileName;

}  // namespace vox
