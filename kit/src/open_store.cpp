/*
 * Sends PostgreSQL URLs to the PostgreSQL store and every other location to the SQLite store.
 */
#include "vp/kit/open_store.h"

#include "vp/kit/postgres_store.h"
#include "vp/kit/sqlite_store.h"

namespace vp::kit {

Result<std::unique_ptr<UserStore>> OpenStore(const std::string& location) {
  if (IsPostgresUrl(location)) return OpenPostgresStore(location);
  return OpenSqliteStore(location);
}

}  // namespace vp::kit
