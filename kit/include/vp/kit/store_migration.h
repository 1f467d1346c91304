#pragma once
// Moving a kit's users from one user store to another: from the SQLite store
// of one machine into a PostgreSQL store that several hosts share, or back.
//
//   vp::kit::KitOptions options;                     // the working folder
//   auto moved = vp::kit::MigrateStore(folder + "/users.db", "postgresql://kit@db/kit", options);
//
// Users already in the target store are left as they are and reported as
// skipped, so that a migration that stopped halfway can simply run again.

#include <string>

#include "vp/kit/kit.h"
#include "vp/kit/result.h"

namespace vp::kit {

// Copies every user of the store at `from` into the store at `to` (store
// locations as KitOptions::store takes them), in batches of users, each
// batch one transaction. Files go with the recordings: into the target's
// rows when it holds files, else from the source's rows (the files of a
// source that holds them are written into the working folder's train/
// folder of options, owner-only). progress is told each user; returning
// false stops after the batch in progress (kCancelled).
Result<ImportReport> MigrateStore(const std::string& from, const std::string& to, const KitOptions& options = {},
                                  const ProgressCallback& progress = {});

}  // namespace vp::kit
