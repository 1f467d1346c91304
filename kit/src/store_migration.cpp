/*
 * Copies the users of one store into another and commits them to the target in groups.
 * MigrateStore opens both stores and lists their users; for a user the target lacks, Collect reads
 * the recordings and shapes them to what the target holds, file contents or paths. Collected users
 * wait in a batch until store_batch hands it to the target, and the report's counts grow after
 * that has succeeded. A user that cannot be read or copied is noted in the report and passed over,
 * whereas a failing store ends the run.
 */
#include "vp/kit/store_migration.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "kit_open.h"
#include "vp/kit/file_cache.h"
#include "vp/kit/open_store.h"
#include "vp/kit/paths.h"
#include "vp/platform/file_io.h"

namespace vp::kit {
namespace {

namespace fs = std::filesystem;
using Kind = Error::Kind;

// Users per transaction of the target store.
constexpr std::size_t kUsersPerBatch = 500;

// The recordings of one user of the source, ready for the target; a reason
// when the user cannot be moved.
struct MovedUser {
  Enrolment enrolment;
  // Empty for a user that can be stored. When it is set, enrolment may be half filled and must not
  // be used.
  std::string skipped;
};

// A file the source keeps in this host's cache, as a file of the working
// folder's own (the cache may be emptied; train/ holds the kit's files).
std::optional<std::string> KeepInTrain(const std::string& cached, const std::string& train) {
  // A recording may lack a feature file, so an empty path passes through as an empty string;
  // nullopt then still means a failed copy.
  if (cached.empty()) return std::string();
  const std::string kept = (fs::path(train) / fs::path(cached).filename()).string();
  if (!CopyFileReplacing(cached, kept, kOwnerOnlyFileMode)) return std::nullopt;
  return kept;
}

// A user moves whole or not at all: the first recording that fails sets skipped and ends the work.
// A target that holds files gets their bytes, a target of paths fed by a store of files gets
// copies in train, and between two stores of paths the paths stay as they are.
MovedUser Collect(UserStore& source, UserStore& target, const std::string& user, const std::string& cache,
                  const std::string& train) {
  MovedUser moved;
  moved.enrolment.user = user;
  // A source that holds files has them put in the cache first, so the loop below works from paths
  // in both cases.
  Result<std::vector<StoredRecording>> rows =
      source.holds_files() ? MaterialiseUserFiles(source, user, cache) : source.UserRecordings(user);
  if (!rows) {
    moved.skipped = user + ": " + rows.error().reason;
    return moved;
  }
  for (const StoredRecording& row : *rows) {
    Recording recording = row;  // the fields a store takes
    // Contents are dropped here and read again from the paths below when the target holds files; a
    // target that keeps paths is given none.
    recording.model_data.reset();
    recording.feature_data.reset();
    if (target.holds_files()) {
      recording.model_data = ReadRegularFile(row.model_path);
      if (!row.feature_path.empty()) recording.feature_data = ReadRegularFile(row.feature_path);
      // A missing feature path is allowed, but a feature file that is named and cannot be read
      // fails the user.
      if (!recording.model_data || (!row.feature_path.empty() && !recording.feature_data)) {
        moved.skipped = user + ": " + ErrnoMessage("cannot read the files of " + row.model_path);
        return moved;
      }
    } else if (source.holds_files()) {
      const std::optional<std::string> model = KeepInTrain(row.model_path, train);
      const std::optional<std::string> feature = KeepInTrain(row.feature_path, train);
      if (!model || !feature) {
        moved.skipped = user + ": " + ErrnoMessage("cannot copy the files of " + row.model_path + " to " + train);
        return moved;
      }
      recording.model_path = *model;
      recording.feature_path = *feature;
      // The copy of the recording stayed on the host that enrolled it.
      recording.copy_path.clear();
    }
    moved.enrolment.recordings.push_back(std::move(recording));
  }
  return moved;
}

}  // namespace

Result<ImportReport> MigrateStore(const std::string& from, const std::string& to, const KitOptions& options,
                                  const ProgressCallback& progress) {
  if (from.empty() || to.empty()) return Error{Kind::kInvalidArgument, "name both stores"};
  if (from == to) return Error{Kind::kInvalidArgument, "the stores to migrate from and to are the same"};
  Result<PreparedFolder> folder = PrepareWorkingFolder(options);
  if (!folder) return folder.error();
  Result<std::unique_ptr<UserStore>> source = OpenStore(from);
  if (!source) return source.error();
  Result<std::unique_ptr<UserStore>> target = OpenStore(to);
  if (!target) return target.error();
  Result<std::vector<std::string>> users = (*source)->UserNames();
  if (!users) return users.error();
  Result<std::vector<std::string>> present = (*target)->UserNames();
  if (!present) return present.error();

  const std::string cache = (fs::path(folder->working_folder) / kCacheFolderName).string();
  const std::string train = (fs::path(folder->working_folder) / kTrainFolderName).string();
  ImportReport report;
  std::vector<Enrolment> batch;
  ImportReport pending;  // what the batch adds once it is stored
  // An empty batch counts as success, so the cancelling branch and the end of the loop can call
  // this without a check. After a failure the pending counts stay out of the report.
  const auto store_batch = [&]() -> Result<void> {
    if (batch.empty()) return {};
    if (Result<void> stored = (*target)->EnrolAll(batch); !stored) return stored;
    report.users += pending.users;
    report.recordings += pending.recordings;
    batch.clear();
    pending = {};
    return {};
  };
  for (std::size_t i = 0; i < users->size(); ++i) {
    const std::string& user = (*users)[i];
    // The percentage covers the users before this one: with 8 users, i = 2 gives 200 / 8 = 25.
    // Multiplying first keeps the integer division from giving 0, and 100 is left for the call
    // after the last batch.
    if (progress && !progress(user, static_cast<int>(100 * i / users->size()))) {
      // Users already collected are stored before the stop is reported, so the count in the
      // message includes them and a later run finds them in the target.
      if (Result<void> stored = store_batch(); !stored) return stored.error();
      return Error{Kind::kCancelled, "stopped after " + std::to_string(report.users) + " users"};
    }
    // Both lists are in byte order.
    if (std::binary_search(present->begin(), present->end(), user)) {
      report.skipped.push_back(user + ": already in the target store");
      continue;
    }
    MovedUser moved = Collect(**source, **target, user, cache, train);
    if (!moved.skipped.empty()) {
      report.skipped.push_back(std::move(moved.skipped));
      continue;
    }
    ++pending.users;
    pending.recordings += static_cast<int>(moved.enrolment.recordings.size());
    batch.push_back(std::move(moved.enrolment));
    // store_batch empties the batch, so counting starts again: 1200 collected users go as 500, 500
    // and, after the loop, 200.
    if (batch.size() == kUsersPerBatch) {
      if (Result<void> stored = store_batch(); !stored) return stored.error();
    }
  }
  if (Result<void> stored = store_batch(); !stored) return stored.error();
  // The answer is ignored, since everything is stored and nothing is left to stop.
  if (progress) progress("", 100);
  return report;
}

}  // namespace vp::kit
