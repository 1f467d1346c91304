#pragma once
// The user store a vox command works on: --store, else $VOCAPROOF_STORE, else
// the SQLite store in the working folder (the kit's own choice).

#include <optional>
#include <string>

namespace vox {

// Why a store named on the command line is refused: a URL carrying a
// password (any user of the machine can read a process's command line; the
// password goes in PGPASSFILE or the environment, as libpq reads them).
std::optional<std::string> StoreOnCommandLineProblem(const std::string& store);

// The kit's location of a store named on the command line: "local" is the
// working folder's own SQLite store.
std::string StoreLocation(const std::string& store);

}  // namespace vox
