#pragma once
// The kit's private folders, as vox's evaluation uses them.

#include "kit/src/private_folder.h"

namespace vox {

using vp::kit::kVerifyFolderStem;
using vp::kit::kEvaluateFolderStem;
using vp::kit::PrivateFolder;
using vp::kit::TemporaryFolder;

}  // namespace vox
