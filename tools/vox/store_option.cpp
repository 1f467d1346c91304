/*
 * Vets and translates a store named on the command line: one that masking would alter is refused,
 * and "local" becomes a path.
 */
#include "store_option.h"

#include "kit_paths.h"
#include "vp/kit/postgres_store.h"
#include "vp/kit/sqlite_store.h"

namespace vox {

std::optional<std::string> StoreOnCommandLineProblem(const std::string& store) {
  if (vp::kit::MaskedUrl(store) == store) return std::nullopt;
  return "the store URL " + vp::kit::MaskedUrl(store) +
         " carries a password, which other users can read on a command line: put it in PGPASSFILE "
         "(~/.pgpass) or PGPASSWORD instead";
}

std::string StoreLocation(const std::string& store) {
  // Other locations pass unchanged, without needing a working folder.
  if (store == "local") return WorkingFolder() + "/" + vp::kit::kStoreFileName;
  return store;
}

}  // namespace vox
