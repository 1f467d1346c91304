#include "vp/kit/sqlite_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "sqlite_statement.h"
#include "statistics_blob.h"
#include "vp/platform/file_io.h"

namespace vp::kit {
namespace {

using sqlite::Database;
using sqlite::Statement;

// Schema version 1. A user has at least one recording: an enrolment brings
// one or more, and removing a user's last recording removes the user. The
// user count is kept by triggers, so that counting costs the same at any
// number of users.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE recordings(
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  model_path TEXT NOT NULL,
  feature_path TEXT NOT NULL,
  copy_path TEXT NOT NULL,
  content_hash BLOB NOT NULL CHECK(length(content_hash) = 32),
  checksum INTEGER NOT NULL CHECK(checksum BETWEEN 0 AND 65535),
  duration REAL NOT NULL,
  statistics BLOB NOT NULL
);
CREATE INDEX recordings_by_user ON recordings(user_id);
CREATE INDEX recordings_by_content_hash ON recordings(content_hash);
CREATE TABLE counts(
  id INTEGER PRIMARY KEY CHECK(id = 1),
  users INTEGER NOT NULL
);
INSERT INTO counts(id, users) VALUES(1, 0);
CREATE TRIGGER count_added_user AFTER INSERT ON users BEGIN
  UPDATE counts SET users = users + 1 WHERE id = 1;
END;
CREATE TRIGGER count_removed_user AFTER DELETE ON users BEGIN
  UPDATE counts SET users = users - 1 WHERE id = 1;
END;
PRAGMA user_version = 1;
)sql";
static_assert(kSqliteSchemaVersion == 1, "kSchema creates version 1");

// A recording's row is about 1.9 KB (its statistics 1656 bytes), and a page
// holds a whole number of rows: SQLite's default 4 KiB pages hold two, 16 KiB
// pages eight, so a row costs 2 KiB whatever its size below that. 64 KiB
// pages hold 34 and leave about 50 bytes a row unused; with the indexes a
// recording then takes about 1.95 KB. The price is a larger log append per
// commit (an enrolment's commit measured about 1 ms slower than with 16 KiB
// pages, beside the sync both pay). Only a new database takes the size.
constexpr int kPageSize = 65536;

// SQLite's last error on db as a store error: kDamaged when the file is not
// a database or is corrupt, kStorage otherwise.
Error StorageError(sqlite3* db, const std::string& what) {
  const int code = sqlite3_errcode(db);
  const bool damaged = code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
  return Error{damaged ? Error::Kind::kDamaged : Error::Kind::kStorage, what + ": " + sqlite3_errmsg(db)};
}

Error NewerVersion(const std::string& path, std::int64_t version) {
  return Error{Error::Kind::kIncompatible, "the user store " + path + " has schema version " +
                                               std::to_string(version) + ", written by a newer kit; this kit reads version " +
                                               std::to_string(kSqliteSchemaVersion)};
}

// Runs one or more statements that return no rows.
bool Execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The first column of the first row of sql as text.
std::optional<std::string> QueryText(sqlite3* db, std::string_view sql) {
  std::string why;
  auto statement = Statement::Prepare(db, sql, &why);
  if (!statement) return std::nullopt;
  auto use = statement->Start();
  if (use.Step() != SQLITE_ROW) return std::nullopt;
  return use.Text(0);
}


// Switches db to write-ahead logging (a no-op once it is: the mode is kept in
// the file). The switch needs the file to itself, and SQLite reports it busy
// at once, without its busy handler, while another process opening the same
// new store holds it; so a busy switch is tried again until the busy timeout.
bool SwitchToWal(sqlite3* db) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSqliteBusyTimeoutMs);
  for (;;) {
    if (QueryText(db, "PRAGMA journal_mode = WAL") == "wal") return true;
    if ((sqlite3_errcode(db) & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) return false;
    sqlite3_sleep(2);
  }
}

// The schema version and the number of tables, read in one statement, so
// from one snapshot: a store another process creates meanwhile is seen
// either not yet made or whole.
struct SchemaState {
  std::int64_t version = 0;
  std::int64_t tables = 0;
};
std::optional<SchemaState> ReadSchemaState(sqlite3* db) {
  std::string why;
  auto statement = Statement::Prepare(
      db, "SELECT (SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_schema)", &why);
  if (!statement) return std::nullopt;
  auto use = statement->Start();
  if (use.Step() != SQLITE_ROW) return std::nullopt;
  return SchemaState{use.Int64(0), use.Int64(1)};
}

// A newer kit's store, and a database of version 0 that holds tables (it
// belongs to someone else), are refused.
Result<void> CheckSchemaState(const SchemaState& state, const std::string& path) {
  if (state.version > kSqliteSchemaVersion) return NewerVersion(path, state.version);
  if (state.version == 0 && state.tables != 0) {
    return Error{Error::Kind::kDamaged, "the database " + path + " holds tables but is no user store"};
  }
  return {};
}

// A write transaction: BEGIN IMMEDIATE takes the write lock at once, waiting
// through the busy timeout for another writer (a deferred transaction that
// read first could not wait: SQLite fails its upgrade at once). Rolled back
// unless committed.
class WriteTransaction {
 public:
  explicit WriteTransaction(sqlite3* db) : db_(db), open_(Execute(db, "BEGIN IMMEDIATE")) {}
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  ~WriteTransaction() {
    if (open_) Execute(db_, "ROLLBACK");
  }
  bool open() const { return open_; }
  bool Commit() {
    if (!Execute(db_, "COMMIT")) return false;  // still open: the destructor rolls it back
    open_ = false;
    return true;
  }

 private:
  sqlite3* db_;
  bool open_;
};

// Creates the database file owner-only when it does not exist yet, so that
// SQLite, which gives its -wal and -shm files the mode of the database file,
// makes those owner-only too. An existing file keeps its mode.
Result<void> CreateOwnerOnly(const std::string& path) {
  std::string why;
  if (!MakeFolders(ParentFolder(path), &why)) return Error{Error::Kind::kStorage, why};
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerOnlyFileMode));
  if (!fd.valid()) {
    if (errno == EEXIST) return {};
    return Error{Error::Kind::kStorage, ErrnoMessage("cannot create the user store " + path)};
  }
  // The umask may have taken bits away; owner-only means exactly 0600.
  if (::fchmod(fd.get(), kOwnerOnlyFileMode) != 0 || !fd.Close()) {
    return Error{Error::Kind::kStorage, ErrnoMessage("cannot create the user store " + path)};
  }
  return {};
}

class SqliteStore final : public UserStore {
 public:
  static Result<std::unique_ptr<UserStore>> Open(const std::string& given_path);

  Result<std::vector<std::int64_t>> Enrol(const std::string& user, std::span<const Recording> recordings) override;
  Result<void> EnrolAll(std::span<const Enrolment> enrolments) override;
  Result<void> RemoveUser(const std::string& user) override;
  Result<void> RemoveRecording(const std::string& user, const std::string& model_path) override;
  Result<std::vector<std::string>> UserNames() override;
  Result<std::vector<StoredRecording>> UserRecordings(const std::string& user) override;
  Result<std::vector<RecordingRef>> FindByContentHash(const ContentHash& hash) override;
  Result<std::int64_t> UserCount() override;

 private:
  SqliteStore(std::string path, Database db)
      : path_(std::move(path)), folder_(ParentFolder(path_) == "/" ? "/" : ParentFolder(path_) + "/"), db_(std::move(db)) {}

  // Paths under the store's own folder are kept relative to it: the working
  // folder's name is not repeated in every row (about 100 bytes a
  // recording), and a working folder that moves takes its store along.
  std::string_view Stored(std::string_view path) const {
    return path.size() > folder_.size() && path.starts_with(folder_) ? path.substr(folder_.size()) : path;
  }
  std::string Loaded(std::string stored) const {
    return stored.empty() || stored.front() == '/' ? stored : folder_ + stored;
  }

  Result<void> Prepare();
  // Inserts one enrolment inside an open transaction; the new ids when ids is given.
  Result<void> Insert(const std::string& user, std::span<const Recording> recordings,
                      std::vector<std::int64_t>* ids);
  Error WriteError() const { return StorageError(db_.get(), "cannot write the user store " + path_); }
  Error ReadError() const { return StorageError(db_.get(), "cannot read the user store " + path_); }

  std::string path_;    // absolute
  std::string folder_;  // the folder of path_, ending in "/"
  Database db_;
  std::optional<Statement> add_user_;
  std::optional<Statement> user_id_;
  std::optional<Statement> add_recording_;
  std::optional<Statement> remove_user_;
  std::optional<Statement> remove_recording_;
  std::optional<Statement> remove_user_if_empty_;
  std::optional<Statement> user_names_;
  std::optional<Statement> user_recordings_;
  std::optional<Statement> by_content_hash_;
  std::optional<Statement> user_count_;
};

// Whatever a call throws (only std::bad_alloc can) comes back as an error.
template <class F>
auto Guarded(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    return Error{Error::Kind::kStorage, std::string("the user store failed: ") + e.what()};
  }
}

Result<std::unique_ptr<UserStore>> SqliteStore::Open(const std::string& given_path) {
  std::error_code error;
  const std::string path = std::filesystem::absolute(given_path, error).string();
  if (error) return Error{Error::Kind::kStorage, "cannot find the user store " + given_path + ": " + error.message()};
  if (auto created = CreateOwnerOnly(path); !created) return created.error();
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  Database db(raw);
  if (opened != SQLITE_OK) {
    return Error{Error::Kind::kStorage, "cannot open the user store " + path + ": " +
                                            (db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(opened))};
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), kSqliteBusyTimeoutMs);

  // The first read of the file tells whether it is a database at all. A
  // newer kit's store and another program's database are refused before
  // anything in them changes.
  auto state = ReadSchemaState(db.get());
  if (!state) return StorageError(db.get(), "cannot read the user store " + path);
  if (auto checked = CheckSchemaState(*state, path); !checked) return checked.error();
  const std::string page_size = "PRAGMA page_size = " + std::to_string(kPageSize);
  if (!Execute(db.get(), page_size.c_str())) return StorageError(db.get(), "cannot set up the user store " + path);
  // Write-ahead logging: readers never wait for a writer, and a commit is
  // one append to the log.
  if (!SwitchToWal(db.get())) {
    return StorageError(db.get(), "cannot switch the user store " + path + " to write-ahead logging");
  }
  // Durability: FULL syncs the log at every commit, so an enrolment reported
  // as stored survives a power cut. NORMAL would sync only at checkpoints and
  // could lose the last commits (the store would stay consistent, but a
  // reported enrolment could vanish). One sync per enrolment is small beside
  // the enrolment itself (reading, converting and modelling the recordings).
  // Foreign keys let a removed user take their recordings along.
  if (!Execute(db.get(), "PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON")) {
    return StorageError(db.get(), "cannot set up the user store " + path);
  }

  if (state->version != kSqliteSchemaVersion) {
    // Creating the schema takes the write lock first and looks again, so
    // that of several processes opening a new store at once exactly one
    // creates it and the others find it made.
    WriteTransaction transaction(db.get());
    if (!transaction.open()) return StorageError(db.get(), "cannot write the user store " + path);
    state = ReadSchemaState(db.get());
    if (!state) return StorageError(db.get(), "cannot read the user store " + path);
    if (auto checked = CheckSchemaState(*state, path); !checked) return checked.error();
    if (state->version == 0) {
      if (!Execute(db.get(), std::string(kSchema).c_str()) || !transaction.Commit()) {
        return StorageError(db.get(), "cannot create the user store " + path);
      }
      state->version = kSqliteSchemaVersion;
    }
  }
  if (state->version != kSqliteSchemaVersion) {
    return Error{Error::Kind::kDamaged,
                 "the user store " + path + " has an unknown schema version " + std::to_string(state->version)};
  }

  std::unique_ptr<SqliteStore> store(new SqliteStore(path, std::move(db)));
  if (auto prepared = store->Prepare(); !prepared) return prepared.error();
  return std::unique_ptr<UserStore>(std::move(store));
}

Result<void> SqliteStore::Prepare() {
  struct Item {
    std::optional<Statement>* statement;
    std::string_view sql;
  };
  const Item items[] = {
      {&add_user_, "INSERT INTO users(name) VALUES(?1) ON CONFLICT(name) DO NOTHING"},
      {&user_id_, "SELECT id FROM users WHERE name = ?1"},
      {&add_recording_,
       "INSERT INTO recordings(user_id, model_path, feature_path, copy_path, content_hash, checksum, duration, "
       "statistics) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"},
      {&remove_user_, "DELETE FROM users WHERE name = ?1"},
      {&remove_recording_,
       "DELETE FROM recordings WHERE model_path = ?2 AND user_id = (SELECT id FROM users WHERE name = ?1)"},
      {&remove_user_if_empty_,
       "DELETE FROM users WHERE name = ?1 AND NOT EXISTS (SELECT 1 FROM recordings WHERE user_id = users.id)"},
      {&user_names_, "SELECT name FROM users ORDER BY name"},
      {&user_recordings_,
       "SELECT r.id, r.model_path, r.feature_path, r.copy_path, r.content_hash, r.checksum, r.duration, "
       "r.statistics FROM users u JOIN recordings r ON r.user_id = u.id WHERE u.name = ?1 ORDER BY r.id"},
      {&by_content_hash_,
       "SELECT r.id, u.name, r.model_path FROM recordings r JOIN users u ON u.id = r.user_id "
       "WHERE r.content_hash = ?1 ORDER BY r.id"},
      {&user_count_, "SELECT users FROM counts WHERE id = 1"},
  };
  for (const Item& item : items) {
    std::string why;
    *item.statement = Statement::Prepare(db_.get(), item.sql, &why);
    if (!*item.statement) {
      return Error{Error::Kind::kDamaged, "the user store " + path_ + " does not have the expected tables: " + why};
    }
  }
  return {};
}

Result<void> SqliteStore::Insert(const std::string& user, std::span<const Recording> recordings,
                                 std::vector<std::int64_t>* ids) {
  if (user.empty()) return Error{Error::Kind::kInvalidArgument, "a user name is empty"};
  if (recordings.empty()) return Error{Error::Kind::kInvalidArgument, "no recordings to enrol for " + user};
  if (auto use = add_user_->Start(); use.BindText(1, user).Step() != SQLITE_DONE) return WriteError();
  std::int64_t user_id = 0;
  {
    auto use = user_id_->Start();
    if (use.BindText(1, user).Step() != SQLITE_ROW) return WriteError();
    user_id = use.Int64(0);
  }
  for (const Recording& recording : recordings) {
    std::string why;
    const auto blob = EncodeStatistics(recording.statistics, &why);
    if (!blob) return Error{Error::Kind::kInvalidArgument, "cannot store " + recording.model_path + ": " + why};
    for (const std::string* file : {&recording.model_path, &recording.feature_path, &recording.copy_path}) {
      if (!file->starts_with('/') && !(file->empty() && file != &recording.model_path)) {
        return Error{Error::Kind::kInvalidArgument,
                     "a recording of " + user + " names a file by a path that is not absolute: \"" + *file + "\""};
      }
    }
    const auto& hash = recording.content_hash.bytes;
    auto use = add_recording_->Start();
    use.Bind(1, user_id)
        .BindText(2, Stored(recording.model_path))
        .BindText(3, Stored(recording.feature_path))
        .BindText(4, Stored(recording.copy_path))
        .BindBlob(5, std::string_view(reinterpret_cast<const char*>(hash.data()), hash.size()))
        .Bind(6, static_cast<std::int64_t>(recording.checksum))
        .Bind(7, recording.duration_seconds)
        .BindBlob(8, *blob);
    if (use.Step() != SQLITE_DONE) return WriteError();
    if (ids != nullptr) ids->push_back(sqlite3_last_insert_rowid(db_.get()));
  }
  return {};
}

Result<std::vector<std::int64_t>> SqliteStore::Enrol(const std::string& user, std::span<const Recording> recordings) {
  return Guarded([&]() -> Result<std::vector<std::int64_t>> {
    WriteTransaction transaction(db_.get());
    if (!transaction.open()) return WriteError();
    std::vector<std::int64_t> ids;
    if (auto inserted = Insert(user, recordings, &ids); !inserted) return inserted.error();
    if (!transaction.Commit()) return WriteError();
    return ids;
  });
}

Result<void> SqliteStore::EnrolAll(std::span<const Enrolment> enrolments) {
  return Guarded([&]() -> Result<void> {
    WriteTransaction transaction(db_.get());
    if (!transaction.open()) return WriteError();
    for (const Enrolment& enrolment : enrolments) {
      if (auto inserted = Insert(enrolment.user, enrolment.recordings, nullptr); !inserted) return inserted.error();
    }
    if (!transaction.Commit()) return WriteError();
    return {};
  });
}

Result<void> SqliteStore::RemoveUser(const std::string& user) {
  return Guarded([&]() -> Result<void> {
    // One statement is one transaction; the user's recordings go with it.
    auto use = remove_user_->Start();
    if (use.BindText(1, user).Step() != SQLITE_DONE) return WriteError();
    if (sqlite3_changes(db_.get()) == 0) return Error{Error::Kind::kNotFound, "no user " + user + " is enrolled"};
    return {};
  });
}

Result<void> SqliteStore::RemoveRecording(const std::string& user, const std::string& model_path) {
  return Guarded([&]() -> Result<void> {
    WriteTransaction transaction(db_.get());
    if (!transaction.open()) return WriteError();
    {
      auto use = remove_recording_->Start();
      if (use.BindText(1, user).BindText(2, Stored(model_path)).Step() != SQLITE_DONE) return WriteError();
      if (sqlite3_changes(db_.get()) == 0) {
        return Error{Error::Kind::kNotFound, "user " + user + " has no recording " + model_path};
      }
    }
    if (auto use = remove_user_if_empty_->Start(); use.BindText(1, user).Step() != SQLITE_DONE) return WriteError();
    if (!transaction.Commit()) return WriteError();
    return {};
  });
}

Result<std::vector<std::string>> SqliteStore::UserNames() {
  return Guarded([&]() -> Result<std::vector<std::string>> {
    std::vector<std::string> names;
    auto use = user_names_->Start();
    int step;
    while ((step = use.Step()) == SQLITE_ROW) names.push_back(use.Text(0));
    if (step != SQLITE_DONE) return ReadError();
    return names;
  });
}

Result<std::vector<StoredRecording>> SqliteStore::UserRecordings(const std::string& user) {
  return Guarded([&]() -> Result<std::vector<StoredRecording>> {
    std::vector<StoredRecording> recordings;
    auto use = user_recordings_->Start();
    use.BindText(1, user);
    int step;
    while ((step = use.Step()) == SQLITE_ROW) {
      StoredRecording& r = recordings.emplace_back();
      r.id = use.Int64(0);
      r.user = user;
      r.model_path = Loaded(use.Text(1));
      r.feature_path = Loaded(use.Text(2));
      r.copy_path = Loaded(use.Text(3));
      const std::string_view hash = use.Blob(4);
      if (hash.size() != ContentHash::kSize) {
        return Error{Error::Kind::kDamaged, "the content hash of " + r.model_path + " in " + path_ + " is damaged"};
      }
      std::copy(hash.begin(), hash.end(), r.content_hash.bytes.begin());
      r.checksum = static_cast<std::uint16_t>(use.Int64(5));
      r.duration_seconds = use.Double(6);
      std::string why;
      auto statistics = DecodeStatistics(use.Blob(7), &why);
      if (!statistics) {
        return Error{Error::Kind::kDamaged, "the statistics of " + r.model_path + " (user " + user + ") in " +
                                                path_ + " are damaged: " + why};
      }
      r.statistics = *statistics;
    }
    if (step != SQLITE_DONE) return ReadError();
    if (recordings.empty()) return Error{Error::Kind::kNotFound, "no user " + user + " is enrolled"};
    return recordings;
  });
}

Result<std::vector<RecordingRef>> SqliteStore::FindByContentHash(const ContentHash& hash) {
  return Guarded([&]() -> Result<std::vector<RecordingRef>> {
    std::vector<RecordingRef> found;
    auto use = by_content_hash_->Start();
    use.BindBlob(1, std::string_view(reinterpret_cast<const char*>(hash.bytes.data()), hash.bytes.size()));
    int step;
    while ((step = use.Step()) == SQLITE_ROW) found.push_back({use.Int64(0), use.Text(1), Loaded(use.Text(2))});
    if (step != SQLITE_DONE) return ReadError();
    return found;
  });
}

Result<std::int64_t> SqliteStore::UserCount() {
  return Guarded([&]() -> Result<std::int64_t> {
    auto use = user_count_->Start();
    if (use.Step() != SQLITE_ROW) return ReadError();
    return use.Int64(0);
  });
}

}  // namespace

Result<std::unique_ptr<UserStore>> OpenSqliteStore(const std::string& path) {
  return Guarded([&] { return SqliteStore::Open(path); });
}

}  // namespace vp::kit
