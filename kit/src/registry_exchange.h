#pragma once
// Moving users between the store and the engine's XML registry (the file the
// engine's SaveConfig writes and LoadConfig reads, read and written here with
// the engine's own code in vp/control/config_file.h).
//
// Import: every user of the registry is enrolled in the store with the
// recordings it lists, the model file of each and the feature file (.mfc)
// beside it, when there is one, copied into the kit's train/ folder under the
// names enrolment gives (<user as hex>-<FNV-1a of the model file>), owner-only,
// so that the kit never depends on the other application's folder. Files that
// already lie in that train/ folder (a registry of an earlier version of the
// kit) stay where they are. Per recording the store gets:
//   content hash  SHA-256 of the recording's copy beside the model file
//                 (<stem>.wav, which the engine keeps at enrolment) when there
//                 is one; the original recording is not part of a registry,
//                 so otherwise SHA-256 of the model file's bytes, which
//                 identify the recording as the kit knows it
//   checksum      the engine's, from the registry's CRC
//   statistics    the sphericity statistics of the feature file, and the
//   duration      seconds of speech it describes (none without a feature file)
// A user is imported with all of the recordings listed or not at all, so that
// the first recording, the one the engine scores against, stays the first.
// Users go into the store in batches of kImportBatchUsers, one transaction
// each, after the batch's files are on disk.
//
// Export: every user of the store is written as a registry, with the model
// and feature files copied into the folder <registry without extension>-files
// beside it (owner-only); the registry names them by their full paths, so
// that the engine's LoadConfig of it works and scores as the kit does. The
// folder is filled under a temporary name and the registry replaced in one
// step; a failure leaves the registry and folder that were there before.

#include <cstddef>
#include <string>

#include "vp/kit/kit.h"
#include "vp/kit/result.h"
#include "vp/kit/user_store.h"

namespace vp::kit {

// How many users one transaction of an import enrols.
inline constexpr std::size_t kImportBatchUsers = 1000;
// The name an earlier version's registry gets once it has been imported.
inline constexpr const char* kMigratedRegistrySuffix = ".migrated";

// Imports the registry at xml_path into store, the files going into
// working_folder's train/ folder. Entries that cannot be imported are listed
// in the report as "user: file: why". kInvalidArgument for a file that is not
// a registry the engine reads; kNotFound when it is missing; the store's
// error when it cannot be written (the batches before it stay imported);
// kCancelled when progress asked to stop (the users before stay imported).
Result<ImportReport> ImportRegistryFile(UserStore& store, const std::string& working_folder,
                                        const std::string& xml_path, const ProgressCallback& progress);

// Writes every user of store as a registry at xml_path with the files beside it.
Result<void> ExportRegistryFile(UserStore& store, const std::string& xml_path);

// Imports the registry users.xml that earlier versions kept in the working
// folder into the store, once: Kit::Open calls it whenever that file is
// there. Afterwards the file is renamed users.xml.migrated, so that it is not
// imported again; users the store already holds are left as they are. Two
// processes opening the kit at once import it once between them.
Result<void> MigrateRegistry(UserStore& store, const std::string& working_folder);

}  // namespace vp::kit
