#pragma once
// Where the kit keeps a user's files: the working folder and what lies in it.
//
// The engine works in <system directory>/Vocaproof, the system directory
// being $VOCAPROOF_SYSTEM_DIR or the XDG data folder (vp/platform/system_dir.h).

#include <string>

#include "vp/kit/result.h"

namespace vp::kit {

// The name of the working folder in the system directory.
inline constexpr const char* kWorkingFolderName = "Vocaproof";
// In the working folder.
inline constexpr const char* kModelListName = "ml1.text";   // the engine's model list
inline constexpr const char* kTrainFolderName = "train";    // the engine's files of enrolled recordings
inline constexpr const char* kIncomingFolderName = "incoming";  // unique copies handed to the engine
inline constexpr const char* kLegacyRegistryName = "users.xml";  // the registry of earlier versions
// This host's copies of the model and feature files of a store that holds
// them (the PostgreSQL store shared by several hosts).
inline constexpr const char* kCacheFolderName = "cache";

// The environment variable naming the user store when KitOptions names none:
// a "postgresql://" URL or the path of a SQLite store file.
inline constexpr const char* kStoreVariable = "VOCAPROOF_STORE";

// The modules the kit installs in its module folder.
inline constexpr const char* kEngineModuleName = "vocaproof.so";
inline constexpr const char* kClientModuleName = "Voxbridge.so";

// <system directory>/Vocaproof. kInvalidArgument, saying what to set, when
// the environment names no absolute system directory.
Result<std::string> DefaultWorkingFolder();

// $VOCAPROOF_MODULE_DIR when set and not empty, else the installed
// <prefix>/lib/vocaproof. <prefix> is the installation the kit was loaded
// from, when it runs from the kit library libvocaproof-kit.so or the client
// engine module Voxbridge.so and that installation has the folder (an
// installation moved to another prefix, or the build tree); else the prefix
// the kit was built for.
std::string DefaultModuleFolder();

// The installed model list, <prefix>/share/vocaproof/ml1.text (the same
// <prefix>).
std::string DefaultModelList();

}  // namespace vp::kit
