#pragma once
// The kit as a vox command opens it: the user's working folder, the modules
// and model list found beside the vox executable, and the kit's progress
// drawn by the command's output.

#include <memory>
#include <string>

#include "output.h"
#include "vp/kit/kit.h"

namespace vox {

// The options of the user's kit: the modules and model list beside vox.
vp::kit::KitOptions UsersKitOptions();

// The user's kit; an Error when it cannot be opened.
vp::kit::Result<std::unique_ptr<vp::kit::Kit>> OpenUsersKit();

// Progress of the kit shown by out: a task names the bar, a percentage fills it.
vp::kit::ProgressCallback ProgressTo(Output& out);

}  // namespace vox
