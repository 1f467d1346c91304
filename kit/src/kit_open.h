#pragma once
// The two steps of Kit::Open, apart so that a kit can be opened over any
// UserStore (tests put a store that fails on purpose behind it).

#include <memory>
#include <string>

#include "vp/kit/kit.h"
#include "vp/kit/user_store.h"

namespace vp::kit {

struct PreparedFolder {
  std::string working_folder;     // absolute
  std::string engine_system_dir;  // the system directory the engine is made with; empty: the process's
  std::string calibration_file;   // the calibrated scorer's fit and cohort
};

// The working folder of options, created owner-only with train/ and the
// model list in it when they are missing.
Result<PreparedFolder> PrepareWorkingFolder(const KitOptions& options);

// A kit in the prepared folder over store, with an earlier users.xml migrated.
Result<std::unique_ptr<Kit>> OpenKit(const PreparedFolder& folder, std::unique_ptr<UserStore> store);

}  // namespace vp::kit
