#pragma once
// The user store in one SQLite database file (by default kStoreFileName in
// the kit's working folder). docs/kit-store.md describes the schema, the
// durability rule, concurrency and file modes.

#include <memory>
#include <string>

#include "vp/kit/result.h"
#include "vp/kit/user_store.h"

namespace vp::kit {

inline constexpr const char* kStoreFileName = "users.db";

// The schema version this kit writes (PRAGMA user_version). A store of a
// newer version is refused; an empty file becomes a store of this version.
inline constexpr int kSqliteSchemaVersion = 1;

// How long a call waits for another process's transaction before it fails.
inline constexpr int kSqliteBusyTimeoutMs = 60'000;

// Opens the store at path, creating it (and its folder, 0700) when missing:
// the database file and the write-ahead log files SQLite makes beside it
// (path-wal, path-shm) are owner-only (0600) whatever the umask. kIncompatible
// for a store of a newer schema version, kDamaged for a file that is not a
// store, kStorage when it cannot be created or opened.
Result<std::unique_ptr<UserStore>> OpenSqliteStore(const std::string& path);

}  // namespace vp::kit
