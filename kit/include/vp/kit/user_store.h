#pragma once
// The store of enrolled users and their recordings.
//
// Per recording it keeps what the kit needs to verify against it without
// reading anything else the engine does not read itself: the paths of the
// engine's model and feature files and of the kit's copy of the recording, a
// content hash of the recording (the replay check), the engine's 16-bit
// checksum, the duration, and the sphericity statistics computed once at
// enrolment.
//
// Every change is one transaction: an enrolment or a removal happens whole or
// not at all, also when the process is killed halfway, and any number of
// processes may use one store at once (a writer waits for another to finish;
// nothing is lost). UserStore is an interface so that back-ends other than
// the SQLite one (OpenSqliteStore) can stand behind it.
//
// One UserStore object is used by one thread at a time; threads and processes
// that share a store each open their own.
//
//   auto store = vp::kit::OpenSqliteStore(working_folder + "/users.db");
//   if (!store) return Fail(store.error().reason);
//   auto enrolled = (*store)->Enrol("alice", recordings);   // all or nothing

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vp/kit/content_hash.h"
#include "vp/kit/result.h"
#include "vp/sphericity/sphericity.h"

namespace vp::kit {

// One recording as enrolment made it. Paths are absolute (the feature and
// copy paths may be empty); those under the store's folder move with it.
struct Recording {
  std::string model_path;    // the engine's model file
  std::string feature_path;  // the engine's feature file
  std::string copy_path;     // the kit's copy of the recording
  ContentHash content_hash;  // of the recording's bytes
  std::uint16_t checksum = 0;  // the engine's checksum of the recording
  double duration_seconds = 0;
  // Kept in single precision after centring (kit/src/statistics_blob.h):
  // sphericity scores from stored statistics agree with those from the exact
  // ones to within 1e-5 of the score.
  sphericity::RecordingStatistics statistics;
  // The bytes of the model and feature files, for a store that holds them
  // (UserStore::holds_files()): hosts that share nothing but the store take
  // the files from it. A store that keeps only paths ignores them.
  std::optional<std::string> model_data;
  std::optional<std::string> feature_data;
};

// A recording as the store holds it. UserRecordings leaves model_data and
// feature_data empty (RecordingFiles fetches them).
struct StoredRecording : Recording {
  std::int64_t id = 0;  // the store's number for it, unique within the store
  std::string user;
  // SHA-256 of the model and feature bytes, from a store that holds them
  // (the feature hash only when the recording has a feature file).
  std::optional<ContentHash> model_hash;
  std::optional<ContentHash> feature_hash;
};

// The bytes of one recording's files as a store that holds them keeps them.
struct RecordingData {
  std::string model;
  std::optional<std::string> feature;  // none when the recording has no feature file
};

// What a lookup by content hash finds.
struct RecordingRef {
  std::int64_t id = 0;
  std::string user;
  std::string model_path;
  bool operator==(const RecordingRef&) const = default;
};

// One user's recordings to enrol.
struct Enrolment {
  std::string user;
  std::vector<Recording> recordings;
};

class UserStore {
 public:
  virtual ~UserStore() = default;

  // Adds the recordings to the user, creating the user when new, in one
  // transaction. The ids of the new rows, in the order given. Nothing is
  // stored when anything fails: kInvalidArgument for an empty user name, no
  // recordings, a path that is not absolute or statistics that are not
  // finite; kStorage when the store cannot be written.
  virtual Result<std::vector<std::int64_t>> Enrol(const std::string& user, std::span<const Recording> recordings) = 0;

  // Several enrolments in one transaction (a bulk import): all or none.
  virtual Result<void> EnrolAll(std::span<const Enrolment> enrolments) = 0;

  // Removes the user and all their recordings (kNotFound when unknown).
  virtual Result<void> RemoveUser(const std::string& user) = 0;

  // Removes the user's recording whose model file is model_path (kNotFound
  // when the user has none such). Removing a user's last recording removes
  // the user, as the engine does.
  virtual Result<void> RemoveRecording(const std::string& user, const std::string& model_path) = 0;

  // All user names, in byte order.
  virtual Result<std::vector<std::string>> UserNames() = 0;

  // The user's recordings in enrolment order (kNotFound when unknown). A
  // recording whose stored statistics fail their checks makes this kDamaged,
  // naming it: damaged statistics are never used.
  virtual Result<std::vector<StoredRecording>> UserRecordings(const std::string& user) = 0;

  // The recordings of any user whose content hash is hash (the replay check),
  // by an index; empty when none.
  virtual Result<std::vector<RecordingRef>> FindByContentHash(const ContentHash& hash) = 0;

  // How many users are enrolled.
  virtual Result<std::int64_t> UserCount() = 0;

  // Whether the store holds the bytes of every recording's model and feature
  // files (a store shared by several hosts does; the SQLite store keeps only
  // paths on the local disk). When it does, Enrol and EnrolAll refuse a
  // recording without model_data, or without feature_data when it has a
  // feature path (kInvalidArgument).
  virtual bool holds_files() const { return false; }

  // The bytes of the files of the recording numbered id (kNotFound when there
  // is none). A store that does not hold files answers kInvalidArgument.
  virtual Result<RecordingData> RecordingFiles(std::int64_t id) {
    return Error{Error::Kind::kInvalidArgument,
                 "this user store keeps paths only, not the files of recording " + std::to_string(id)};
  }
};

}  // namespace vp::kit
