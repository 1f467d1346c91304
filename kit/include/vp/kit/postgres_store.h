#pragma once
// The user store in a PostgreSQL database, for kits on several hosts that
// share one set of enrolled users (docs/kit-hosts.md). It stands behind the
// same interface as the SQLite store and gives the same guarantees: each
// enrolment or removal is one transaction, any number of processes on any
// number of hosts may use it at once and lose nothing. Unlike the SQLite
// store it holds the bytes of every recording's model and feature files
// (holds_files()), since the hosts share nothing else; MaterialiseUserFiles
// (vp/kit/file_cache.h) puts them where the engine reads them.
//
// The URL is libpq's ("postgresql://user@host:5432/kit?sslmode=verify-full"):
// the password comes from it, from PGPASSFILE (~/.pgpass) or from the
// environment as libpq reads them, and TLS settings pass through to libpq.
// Errors name the store by its URL with any password masked.

#include <memory>
#include <string>
#include <string_view>

#include "vp/kit/result.h"
#include "vp/kit/user_store.h"

namespace vp::kit {

// The schema version this kit writes (the table vocaproof_store). A store of
// a newer version is refused; a database without one gets this version.
inline constexpr int kPostgresSchemaVersion = 1;

// Whether location is a PostgreSQL URL ("postgresql://" or "postgres://").
bool IsPostgresUrl(std::string_view location);

// url with the password it carries (in its user part or as a password=
// parameter) replaced by "***": what may be shown in a message or a log.
std::string MaskedUrl(std::string_view url);

// Connects to the database at url and creates the store's tables in it (in
// the first schema of the search path) when it has none. kIncompatible for a
// store of a newer schema version, kDamaged for a database whose tables of
// these names are no user store, kStorage when the server cannot be reached
// or refuses the connection.
//
// A call that finds the connection broken (the server restarted) connects
// again and, when nothing can have been stored yet, tries once more; it fails
// with kStorage naming the store while the server stays away, and later calls
// succeed once it is back.
Result<std::unique_ptr<UserStore>> OpenPostgresStore(const std::string& url);

}  // namespace vp::kit
