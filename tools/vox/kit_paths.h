#pragma once
// Where vox finds the kit and the user's files.
//
// Installed files lie relative to the vox executable, in the build tree as in
// an installation: <prefix>/bin/vox, <prefix>/lib/vocaproof/{vocaproof.so,
// Voxbridge.so}, <prefix>/share/vocaproof/ml1.text. $VOCAPROOF_MODULE_DIR,
// when set and not empty, names the folder of the two modules instead. The
// working folder and the names in it are the kit's (vp/kit/paths.h).

#include <string>

#include "vp/kit/paths.h"

namespace vox {

using vp::kit::kClientModuleName;
using vp::kit::kEngineModuleName;
using vp::kit::kModelListName;
inline constexpr const char* kEngineProgId = "VOCAPROOF.VocaproofCtrl.1";

// The folder holding the running executable (from /proc/self/exe).
std::string ExecutableFolder();
// The folder of the installed modules.
std::string ModuleFolder();
// The installed model list.
std::string InstalledModelList();

// The user's working folder: <system directory>/Vocaproof. Throws
// std::runtime_error (saying what to set) when the environment names no
// system directory; so do the paths below, which lie in it.
std::string WorkingFolder();
// Files in the working folder.
std::string TrainFolder();    // train/
std::string WorkingModelList();
std::string WorkingEngineLink();  // vocaproof.so, a link to the installed engine

}  // namespace vox
