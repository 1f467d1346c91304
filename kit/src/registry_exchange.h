#pragma once
// Moving users between the store and the engine's XML registry.

#include <string>

#include "vp/kit/result.h"
#include "vp/kit/user_store.h"

namespace vp::kit {

// Imports the registry users.xml that earlier versions kept in the working
// folder into the store, once: Kit::Open calls it whenever that file is
// there, and it does nothing for a registry the store already holds.
Result<void> MigrateRegistry(UserStore& store, const std::string& working_folder);

}  // namespace vp::kit
