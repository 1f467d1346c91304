#include "registry_exchange.h"

namespace vp::kit {

// The import of an earlier registry is not there yet: an old users.xml stays
// where it is, and the kit starts from the store alone.
Result<void> MigrateRegistry(UserStore& /*store*/, const std::string& /*working_folder*/) { return {}; }

}  // namespace vp::kit
