#pragma once
// The user store a location names: a "postgresql://" or "postgres://" URL is
// a PostgreSQL store (vp/kit/postgres_store.h), anything else the path of a
// SQLite store file (vp/kit/sqlite_store.h).
//
//   auto store = vp::kit::OpenStore(options.store.empty() ? folder + "/users.db" : options.store);

#include <memory>
#include <string>

#include "vp/kit/result.h"
#include "vp/kit/user_store.h"

namespace vp::kit {

Result<std::unique_ptr<UserStore>> OpenStore(const std::string& location);

}  // namespace vp::kit
