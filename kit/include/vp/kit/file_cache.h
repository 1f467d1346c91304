#pragma once
// A host's private cache of the model and feature files of a store that holds
// them (UserStore::holds_files(), the PostgreSQL store): the engine reads
// files, and hosts that share only the database get them from it.
//
//   auto recordings = vp::kit::MaterialiseUserFiles(*store, "alice", cache_folder);
//   if (!recordings) return Fail(recordings.error().reason);
//   // (*recordings)[i].model_path and feature_path now name files in cache_folder

#include <string>
#include <vector>

#include "vp/kit/result.h"
#include "vp/kit/user_store.h"

namespace vp::kit {

// The user's recordings (as UserRecordings gives them) with their model and
// feature files in cache_folder, their paths rewritten to those files. The
// folder is created owner-only (0700; an existing one of this user is made
// so, one of another user is refused with kPermissionDenied).
//
// A cached file is used only when its SHA-256 is the one the store keeps for
// it; a missing, stale or tampered file is fetched from the store again
// (RecordingFiles) and put in its place as a whole, owner-only (0600). The
// files are named by their hashes (<hash><extension of the stored path>), so
// recordings of different users or contents never share one. A store that
// does not hold files gives the recordings unchanged: their files are on this
// host already. The stored ids stay as they are; a recording is removed by
// its stored model path (UserRecordings), not by its path in the cache.
Result<std::vector<StoredRecording>> MaterialiseUserFiles(UserStore& store, const std::string& user,
                                                          const std::string& cache_folder);

// Removes from cache_folder this host's copies of the files of the recordings
// (as UserRecordings gave them, before MaterialiseUserFiles): a removed
// user's voice leaves the cache with the user. Missing copies are no error.
void RemoveCachedFiles(const std::vector<StoredRecording>& recordings, const std::string& cache_folder);

}  // namespace vp::kit
