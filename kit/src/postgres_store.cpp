/*
 * Keeps users, their recordings and the bytes of the recordings' files in a PostgreSQL database
 * behind the UserStore interface. Opening loads libpq, connects, creates or checks the tables and
 * prepares the statements before a store is handed out. Writes then run their body through
 * InTransaction and reads through Read; both call Ready first, which reconnects and prepares again
 * when needed. Bodies send values with Params and take them from results with Row. Run and Command
 * pass through Checked, which leaves the cause of a failure in failure_ and last_error_; from
 * these the two wrappers choose between another run, the body's own error and a store error.
 */
#include "vp/kit/postgres_store.h"

#include <endian.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <cstdlib>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "libpq_loader.h"
#include "statistics_blob.h"

namespace vp::kit {
namespace {

// Schema version 1: the SQLite store's tables with the files' bytes and their
// SHA-256 beside each recording, and a table that carries the version. A user
// has at least one recording, as there. The user count is counted from the
// users' primary key: a counter row kept by triggers would make every
// enrolment of a new user wait for every other one.
constexpr const char* kSchema = R"sql(
CREATE TABLE vocaproof_store(
  version integer NOT NULL
);
INSERT INTO vocaproof_store(version) VALUES(1);
CREATE TABLE users(
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL UNIQUE
);
CREATE TABLE recordings(
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  user_id bigint NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  model_path text NOT NULL,
  feature_path text NOT NULL,
  copy_path text NOT NULL,
  content_hash bytea NOT NULL CHECK(length(content_hash) = 32),
  checksum integer NOT NULL CHECK(checksum BETWEEN 0 AND 65535),
  duration double precision NOT NULL,
  statistics bytea NOT NULL,
  model_hash bytea NOT NULL CHECK(length(model_hash) = 32),
  model_data bytea NOT NULL,
  feature_hash bytea CHECK(length(feature_hash) = 32),
  feature_data bytea,
  CHECK((feature_hash IS NULL) = (feature_data IS NULL))
);
CREATE INDEX recordings_by_user ON recordings(user_id, id);
CREATE INDEX recordings_by_content_hash ON recordings(content_hash);
)sql";
// The version is a literal in kSchema's INSERT, so raising the constant alone stops the build here
// instead of creating stores whose row still says 1.
static_assert(kPostgresSchemaVersion == 1, "kSchema creates version 1");

// The files are numbers as text and compress to about a third, which the
// server does as it stores them. Its default method (pglz) compresses a
// feature file of a few seconds of speech at a few megabytes a second, slow
// enough to bound a bulk import; lz4 is many times faster for nearly the same
// size. A server built without lz4 keeps its default.
constexpr const char* kFastCompression =
    "ALTER TABLE recordings ALTER COLUMN model_data SET COMPRESSION lz4, "
    "ALTER COLUMN feature_data SET COMPRESSION lz4";

// Of several processes opening a new store at once, one creates the schema
// under this transaction-scoped advisory lock; the others wait and find it.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7215630447011370241)";

// A transaction that fails because another one got in its way (a
// serialization failure or a deadlock) is run again, after a short random
// pause that grows with every attempt, this many times at most.
constexpr int kMaxAttempts = 32;

// The types of bound parameters (PostgreSQL's fixed type numbers).
constexpr Oid kByteaOid = 17;
// Params::Int64 sends eight bytes, so its parameters are declared bigint even where the column is
// integer, as checksum is. The server narrows the value as it assigns it; a parameter declared
// integer would not accept eight bytes in binary form.
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat8Oid = 701;

// libpq's functions. Only called on a connection or a result, which exist
// once PostgresStore::Open has loaded libpq.
const LibPq& Pq() { return ProcessLibPq()->functions(); }

// Connections whose attempt failed need finish as well, since libpq returns an object for them
// too. A null pointer never gets here, because unique_ptr does not call its deleter for one.
struct ConnectionCloser {
  void operator()(PGconn* connection) const { Pq().finish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

// Frees the result and with it the memory that Row's views point into, so a value that must
// outlive the PgResult has to be copied first, as Row::Text does.
struct ResultClearer {
  void operator()(PGresult* result) const { Pq().clear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultClearer>;

// A view into hash, not a copy. The hash has to stay alive until the statement has been sent.
std::string_view AsChars(const ContentHash& hash) {
  return {reinterpret_cast<const char*>(hash.bytes.data()), hash.bytes.size()};
}

// libpq's message without its trailing line break.
std::string Trimmed(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The parameters of one statement, all in binary form: text and bytea as
// their bytes, numbers in network byte order. Text and bytes are not copied:
// what they view must outlive the call that sends them.
class Params {
 public:
  // A view without data gets a pointer to an empty string, because libpq reads a null value
  // pointer as SQL NULL. An empty string therefore stays an empty value, and NULL is sent only
  // through Null().
  Params& Bytes(std::string_view bytes) {
    values_.push_back(bytes.data() != nullptr ? bytes.data() : "");
    lengths_.push_back(static_cast<int>(bytes.size()));
    return *this;
  }
  Params& Int64(std::int64_t value) {
    // The eight bytes need a home that outlives this call, since values_ holds just a pointer. A
    // deque does not move its elements as it grows at the end, where a vector could leave earlier
    // pointers dangling. The value 5 is stored as seven zero bytes followed by 05.
    auto& slot = numbers_.emplace_back();
    const std::uint64_t big = htobe64(static_cast<std::uint64_t>(value));
    std::memcpy(slot.data(), &big, sizeof big);
    return Bytes({slot.data(), slot.size()});
  }
  // PostgreSQL's binary float8 is the IEEE 754 bit pattern in network byte order, so the bits
  // travel as an integer with the same byte swap.
  Params& Double(double value) { return Int64(std::bit_cast<std::int64_t>(value)); }
  Params& Null() {
    values_.push_back(nullptr);
    lengths_.push_back(0);
    return *this;
  }
  // Keeps absent and empty apart: nullopt becomes NULL, while an empty view becomes a value of
  // length zero.
  Params& OptionalBytes(const std::optional<std::string_view>& bytes) { return bytes ? Bytes(*bytes) : Null(); }

  int size() const { return static_cast<int>(values_.size()); }
  const char* const* values() const { return values_.data(); }
  const int* lengths() const { return lengths_.data(); }
  // Format 1 marks a parameter as binary. The array is built here to match the number of values,
  // so the adding methods need not keep a third list in step; the pointer holds until the next
  // call.
  const int* formats() const {
    formats_.assign(values_.size(), 1);
    return formats_.data();
  }

 private:
  std::deque<std::array<char, 8>> numbers_;  // stable addresses
  std::vector<const char*> values_;
  std::vector<int> lengths_;
  mutable std::vector<int> formats_;
};

// A field of a binary result row.
struct Row {
  // Borrowed: the PgResult that owns it must outlive the Row. The readers below expect binary
  // fields, as Run asks for; the results of Command are text and are read directly.
  const PGresult* result;
  int row;

  bool IsNull(int column) const { return Pq().getisnull(result, row, column) != 0; }
  // The view points into the result. For NULL libpq gives an empty value of length zero, so a
  // caller that must tell NULL from empty has to ask IsNull.
  std::string_view Bytes(int column) const {
    return {Pq().getvalue(result, row, column), static_cast<std::size_t>(Pq().getlength(result, row, column))};
  }
  std::string Text(int column) const { return std::string(Bytes(column)); }
  std::int64_t Int64(int column) const {
    const std::string_view bytes = Bytes(column);
    // An integer column arrives in four bytes, a bigint in eight. Going through int32_t keeps the
    // sign: FF FF FF FF becomes -1, not 4294967295.
    if (bytes.size() == 4) {
      std::uint32_t big = 0;
      std::memcpy(&big, bytes.data(), 4);
      return static_cast<std::int32_t>(be32toh(big));
    }
    std::uint64_t big = 0;
    // The copy is bounded by the field's length, so a NULL field, which has no bytes, reads as 0.
    std::memcpy(&big, bytes.data(), std::min<std::size_t>(bytes.size(), 8));
    return static_cast<std::int64_t>(be64toh(big));
  }
  double Double(int column) const { return std::bit_cast<double>(Int64(column)); }
  // NULL and a wrong length both give nullopt. Whether that means damage is for the caller to
  // decide: a missing feature hash is normal for a recording without features.
  std::optional<ContentHash> Hash(int column) const {
    const std::string_view bytes = Bytes(column);
    if (IsNull(column) || bytes.size() != ContentHash::kSize) return std::nullopt;
    ContentHash hash;
    std::copy(bytes.begin(), bytes.end(), hash.bytes.begin());
    return hash;
  }
};

// A prepared statement: its name on the connection, its text and the types
// of its parameters.
struct PreparedStatement {
  const char* name;
  const char* sql;
  // In the order of $1, $2 and so on; their number is also the parameter count given to prepare. A
  // statement without parameters has an empty list.
  std::vector<Oid> types;
};

// Indexes into the array that Statements() returns, so both must keep the same order.
// kStatementCount stays last, as it gives the array's size.
enum Statement {
  kAddUser,
  kAddRecording,
  kRemoveUser,
  kRemoveRecording,
  kRemoveUserIfEmpty,
  kUserNames,
  kUserRecordings,
  kRecordingFiles,
  kByContentHash,
  kUserCount,
  kStatementCount,
};

// A new statement needs its entry at the position of its enumerator. Too few entries would still
// compile and leave null names at the end. Run looks for the words SELECT and RETURNING in the
// text, so they have to be in capitals.
const std::array<PreparedStatement, kStatementCount>& Statements() {
  static const std::array<PreparedStatement, kStatementCount> statements = {{
      // Taking the user's row (an update even when it exists) makes a
      // concurrent removal of the same user wait for this enrolment.
      {"vp_add_user",
       "INSERT INTO users(name) VALUES($1) ON CONFLICT(name) DO UPDATE SET name = excluded.name RETURNING id",
       {kTextOid}},
      {"vp_add_recording",
       "INSERT INTO recordings(user_id, model_path, feature_path, copy_path, content_hash, checksum, duration, "
       "statistics, model_hash, model_data, feature_hash, feature_data) "
       "VALUES($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) RETURNING id",
       {kInt8Oid, kTextOid, kTextOid, kTextOid, kByteaOid, kInt8Oid, kFloat8Oid, kByteaOid, kByteaOid, kByteaOid,
        kByteaOid, kByteaOid}},
      {"vp_remove_user", "DELETE FROM users WHERE name = $1", {kTextOid}},
      {"vp_remove_recording",
       "DELETE FROM recordings WHERE model_path = $2 AND user_id = (SELECT id FROM users WHERE name = $1)",
       {kTextOid, kTextOid}},
      {"vp_remove_user_if_empty",
       "DELETE FROM users WHERE name = $1 AND NOT EXISTS (SELECT 1 FROM recordings WHERE user_id = users.id)",
       {kTextOid}},
      {"vp_user_names", "SELECT name FROM users ORDER BY name COLLATE \"C\"", {}},
      {"vp_user_recordings",
       "SELECT r.id, r.model_path, r.feature_path, r.copy_path, r.content_hash, r.checksum, r.duration, "
       "r.statistics, r.model_hash, r.feature_hash FROM users u JOIN recordings r ON r.user_id = u.id "
       "WHERE u.name = $1 ORDER BY r.id",
       {kTextOid}},
      {"vp_recording_files", "SELECT model_data, feature_data, model_hash, feature_hash FROM recordings WHERE id = $1",
       {kInt8Oid}},
      {"vp_by_content_hash",
       "SELECT r.id, u.name, r.model_path FROM recordings r JOIN users u ON u.id = r.user_id "
       "WHERE r.content_hash = $1 ORDER BY r.id",
       {kByteaOid}},
      {"vp_user_count", "SELECT count(*) FROM users", {}},
  }};
  return statements;
}

// Why the last command failed, as far as the retry logic cares.
enum class Failure {
  // Also the state after a statement that succeeded. An Error that a body returns while this is
  // set is therefore its own finding, such as a user that does not exist, and running the body
  // again would not help.
  kNone,
  kConflict,        // a serialization failure or deadlock: run the transaction again
  kConnectionLost,  // the server went away (restarted, shut down, network)
  kOther,
};

// Judges by SQLSTATE first: 40001 is a serialization failure and 40P01 a deadlock. Class 08 covers
// connection errors, and 57P01 to 57P03 are sent by a server that is shutting down, has crashed or
// is not ready yet. Without a result there is no code, and the state of the connection decides
// between kConnectionLost and kOther.
Failure Classify(PGconn* connection, const PGresult* result) {
  const char* state = result != nullptr ? Pq().resultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string_view code = state != nullptr ? state : "";
  if (code == "40001" || code == "40P01") return Failure::kConflict;
  if (Pq().status(connection) == CONNECTION_BAD || code.starts_with("08") || code == "57P01" || code == "57P02" ||
      code == "57P03") {
    return Failure::kConnectionLost;
  }
  return Failure::kOther;
}

// Whatever a call throws (only std::bad_alloc can) comes back as an error.
template <class F>
auto Guarded(F&& body) -> decltype(body()) {
  // Both returns must convert to body's return type, so body has to return a Result that can be
  // built from an Error.
  try {
    return body();
  } catch (const std::exception& e) {
    return Error{Error::Kind::kStorage, std::string("the user store failed: ") + e.what()};
  }
}

// One connection serves the whole store, and the connection, failure_ and last_error_ are used
// without a lock, so calls on one store must not overlap. Different stores, in one process or
// several, are kept apart by the server's transactions.
class PostgresStore final : public UserStore {
 public:
  static Result<std::unique_ptr<UserStore>> Open(const std::string& url);

  Result<std::vector<std::int64_t>> Enrol(const std::string& user, std::span<const Recording> recordings) override;
  Result<void> EnrolAll(std::span<const Enrolment> enrolments) override;
  Result<void> RemoveUser(const std::string& user) override;
  Result<void> RemoveRecording(const std::string& user, const std::string& model_path) override;
  Result<std::vector<std::string>> UserNames() override;
  Result<std::vector<StoredRecording>> UserRecordings(const std::string& user) override;
  Result<std::vector<RecordingRef>> FindByContentHash(const ContentHash& hash) override;
  Result<std::int64_t> UserCount() override;
  // Insert upholds this by refusing a recording that comes without the bytes of its model, or of a
  // feature file that it names.
  bool holds_files() const override { return true; }
  Result<RecordingData> RecordingFiles(std::int64_t id) override;

 private:
  PostgresStore(std::string url, Connection connection)
      : url_(std::move(url)), shown_(MaskedUrl(url_)), connection_(std::move(connection)) {}

  // Connects again when the connection is broken, then prepares the
  // statements (a new connection has none).
  Result<void> Ready();
  Result<void> CreateSchema();
  Result<void> PrepareStatements();

  // Runs a prepared statement (binary parameters and results), or a plain
  // command; null, with failure_ and last_error_ set, when it fails.
  PgResult Run(Statement statement, const Params& params);
  PgResult Command(const char* sql);
  PgResult Checked(PgResult result, ExecStatusType expected);

  // body inside one SERIALIZABLE transaction, run again on a conflict, and
  // once more after reconnecting when the connection was found broken before
  // anything was committed. body returns an Error for a statement that
  // failed (failure_ says how) or for a refusal of its own (failure_ kNone).
  template <class T, class Body>
  Result<T> InTransaction(const std::string& what, Body&& body);
  // A read of one statement, tried once more after reconnecting when the
  // connection was found broken.
  template <class T, class Body>
  Result<T> Read(const std::string& what, Body&& body);

  // Must run in a body of InTransaction: it writes several rows and leaves undoing them to the
  // caller's rollback. ids may be null when the new ids are not wanted.
  Result<void> Insert(const std::string& user, std::span<const Recording> recordings,
                      std::vector<std::int64_t>* ids);
  // Takes its reason from last_error_, so it has to be built before another command can fail and
  // replace that text.
  Error StoreError(const std::string& what) const {
    return Error{Error::Kind::kStorage, what + " " + shown_ + ": " + last_error_};
  }

  // Declared before shown_ because members are initialised in the order of their declaration and
  // shown_ is computed from this one.
  std::string url_;
  std::string shown_;  // url_ with the password masked
  Connection connection_;
  // True once the current session has every statement. Ready clears it before a reset, since
  // prepared statements belong to the session that is lost.
  bool prepared_ = false;
  // Describes the latest statement or command, or a reconnection that failed. InTransaction and
  // Read look at it right after the body returns, so a body must not run another statement between
  // a failure and its return.
  Failure failure_ = Failure::kNone;
  std::string last_error_;
  // Seeded with the process id, so that processes whose transactions collide draw different
  // pauses.
  std::minstd_rand random_{static_cast<std::minstd_rand::result_type>(::getpid())};
};

// Every statement and command ends here, which keeps failure_ current. The result passes through
// when its status is the expected one; otherwise it is freed and null comes back. Success sets
// failure_ to kNone but leaves last_error_ as it was, so that text means something only after a
// failure.
PgResult PostgresStore::Checked(PgResult result, ExecStatusType expected) {
  if (result && Pq().resultStatus(result.get()) == expected) {
    failure_ = Failure::kNone;
    return result;
  }
  failure_ = Classify(connection_.get(), result.get());
  // Without a result, as when memory ran out or nothing could be sent, the reason is on the
  // connection. The next line falls back to it as well when the result carries no text.
  last_error_ = Trimmed(result ? Pq().resultErrorMessage(result.get()) : Pq().errorMessage(connection_.get()));
  if (last_error_.empty()) last_error_ = Trimmed(Pq().errorMessage(connection_.get()));
  if (failure_ == Failure::kConnectionLost) last_error_ = "the connection to the server was lost: " + last_error_;
  return nullptr;
}

PgResult PostgresStore::Run(Statement statement, const Params& params) {
  const PreparedStatement& prepared = Statements()[statement];
  PgResult result(Pq().execPrepared(connection_.get(), prepared.name, params.size(), params.values(), params.lengths(),
                                 params.formats(), 1));
  // A statement that returns rows succeeds with a different status than one that does not, even
  // when it returns no row. So vp_add_user, with its RETURNING, is expected to give
  // PGRES_TUPLES_OK and vp_remove_user PGRES_COMMAND_OK.
  const bool returns_rows = std::string_view(prepared.sql).starts_with("SELECT") ||
                            std::string_view(prepared.sql).find("RETURNING") != std::string_view::npos;
  return Checked(std::move(result), returns_rows ? PGRES_TUPLES_OK : PGRES_COMMAND_OK);
}

PgResult PostgresStore::Command(const char* sql) {
  PgResult result(Pq().exec(connection_.get(), sql));
  // Plain commands include SELECTs, such as the one that takes the schema lock, so either success
  // status is accepted. A failure goes to the second call, where it is classified.
  if (result && Pq().resultStatus(result.get()) == PGRES_TUPLES_OK) return Checked(std::move(result), PGRES_TUPLES_OK);
  return Checked(std::move(result), PGRES_COMMAND_OK);
}

Result<void> PostgresStore::Ready() {
  if (Pq().status(connection_.get()) != CONNECTION_OK) {
    prepared_ = false;
    // Connects anew with the parameters of the first connection and keeps the same PGconn, so
    // connection_ stays valid.
    Pq().reset(connection_.get());
    if (Pq().status(connection_.get()) != CONNECTION_OK) {
      failure_ = Failure::kConnectionLost;
      last_error_ = Trimmed(Pq().errorMessage(connection_.get()));
      return Error{Error::Kind::kStorage, "cannot reach the user store " + shown_ + ": " + last_error_};
    }
  }
  if (!prepared_) return PrepareStatements();
  return {};
}

Result<void> PostgresStore::PrepareStatements() {
  for (const PreparedStatement& prepared : Statements()) {
    PgResult result(Pq().prepare(connection_.get(), prepared.name, prepared.sql, static_cast<int>(prepared.types.size()),
                              prepared.types.empty() ? nullptr : prepared.types.data()));
    if (!Checked(std::move(result), PGRES_COMMAND_OK)) {
      // A lost connection says nothing about the tables. Any other refusal is reported as
      // kDamaged, since preparing makes the server check the tables and columns that the statement
      // names.
      if (failure_ == Failure::kConnectionLost) return StoreError("cannot reach the user store");
      return Error{Error::Kind::kDamaged, "the user store " + shown_ + " does not have the expected tables: " + last_error_};
    }
  }
  prepared_ = true;
  return {};
}

template <class T, class Body>
Result<T> PostgresStore::InTransaction(const std::string& what, Body&& body) {
  bool reconnected = false;
  // Each round runs the body from its start, so a body must keep its results in its own locals and
  // have no effect outside the database.
  for (int attempt = 1;; ++attempt) {
    if (auto ready = Ready(); !ready) return ready.error();
    std::optional<Result<T>> outcome;
    if (Command("BEGIN ISOLATION LEVEL SERIALIZABLE")) {
      // outcome stays empty when BEGIN failed, which tells that case from a refusal by the body
      // further down.
      outcome.emplace(body());
      if (*outcome && Command("COMMIT")) return std::move(*outcome);
      // A true outcome with a lost connection means that COMMIT itself failed. This is not run
      // again: nothing in the tables forbids the same recording twice, so a second run after a
      // commit that did arrive would store it again.
      if (*outcome && failure_ == Failure::kConnectionLost) {
        // The commit may or may not have reached the server's log.
        return Error{Error::Kind::kStorage, what + " " + shown_ + ": " + last_error_ +
                                                 " while committing; the change may or may not have been stored"};
      }
    }
    // ROLLBACK goes through Checked too and would replace the cause of the failure, so both values
    // are saved here and put back afterwards.
    const Failure failure = failure_;
    const std::string error = last_error_;
    // After a failed BEGIN or COMMIT there may be no transaction left to end, and on a broken
    // connection the server ends it itself.
    if (Pq().status(connection_.get()) == CONNECTION_OK && Pq().transactionStatus(connection_.get()) != PQTRANS_IDLE) {
      Command("ROLLBACK");
    }
    failure_ = failure;
    last_error_ = error;
    if (outcome && failure == Failure::kNone) return std::move(*outcome);  // the body's own refusal
    if (failure == Failure::kConflict && attempt < kMaxAttempts) {
      // A random pause keeps the transactions that collided from colliding again.
      std::uniform_int_distribution<int> pause(0, 200 * std::min(attempt, 10));
      std::this_thread::sleep_for(std::chrono::microseconds(pause(random_)));
      continue;
    }
    // One reconnection per call. The next round's Ready does the work, and a failure to reach the
    // server there ends the call at once.
    if (failure == Failure::kConnectionLost && !reconnected) {
      reconnected = true;
      continue;
    }
    return StoreError(what);
  }
}

template <class T, class Body>
Result<T> PostgresStore::Read(const std::string& what, Body&& body) {
  // The flag is set as the second round begins, so there are two rounds at most.
  for (bool reconnected = false;; reconnected = true) {
    if (auto ready = Ready(); !ready) return ready.error();
    Result<T> outcome = body();
    // An error with failure_ at kNone was found in rows that were read well, such as no such user
    // or a damaged hash, and is returned with its own kind.
    if (outcome || failure_ == Failure::kNone) return outcome;
    if (failure_ != Failure::kConnectionLost || reconnected) return StoreError(what);
  }
}

Result<std::unique_ptr<UserStore>> PostgresStore::Open(const std::string& url) {
  const std::string shown = MaskedUrl(url);
  // This check has to come before any use of Pq(), which reads the loaded library without looking
  // whether loading succeeded.
  if (const auto& libpq = ProcessLibPq(); !libpq) {
    return Error{Error::Kind::kStorage, "cannot open the user store " + shown + ": " + libpq.error().reason};
  }
  Connection connection(Pq().connectdb(url.c_str()));
  // libpq returns null only when it cannot allocate the connection object; an attempt that fails
  // otherwise gives an object with a bad status, tested next.
  if (!connection) return Error{Error::Kind::kStorage, "cannot connect to the user store " + shown + ": out of memory"};
  if (Pq().status(connection.get()) != CONNECTION_OK) {
    return Error{Error::Kind::kStorage,
                 "cannot connect to the user store " + shown + ": " + Trimmed(Pq().errorMessage(connection.get()))};
  }
  // Notices (what the server tells besides results) would go to stderr.
  Pq().setNoticeProcessor(connection.get(), [](void*, const char*) {}, nullptr);
  // The constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<PostgresStore> store(new PostgresStore(url, std::move(connection)));
  if (auto created = store->CreateSchema(); !created) return created.error();
  // The tables must exist by now, since the server resolves their names when it prepares a
  // statement.
  if (auto prepared = store->PrepareStatements(); !prepared) return prepared.error();
  return std::unique_ptr<UserStore>(std::move(store));
}

// Creates the tables in a database that has none, under the schema lock, and
// checks the version of one that has them. Another program's tables of the
// same names, and a newer kit's store, are refused before anything changes.
Result<void> PostgresStore::CreateSchema() {
  const std::string what = "cannot set up the user store";
  // The lock comes before the look at the tables. In the other order two processes could both find
  // none, and the second would fail on creating what the first had made. The lock goes with the
  // end of the transaction, however it ends.
  if (!Command("BEGIN") || !Command(kSchemaLock)) return StoreError(what);
  // The Error is built by the caller before ROLLBACK runs, so it keeps the reason of the failure
  // even when the rollback fails too.
  auto rollback = [&](Error error) {
    Command("ROLLBACK");
    return error;
  };
  PgResult found = Command(
      "SELECT to_regclass('vocaproof_store') IS NOT NULL, "
      "to_regclass('users') IS NOT NULL OR to_regclass('recordings') IS NOT NULL");
  // to_regclass gives NULL for a name that does not exist instead of an error, which would abort
  // the transaction.
  if (!found || Pq().ntuples(found.get()) != 1) return rollback(StoreError(what));
  const bool versioned = std::string_view(Pq().getvalue(found.get(), 0, 0)) == "t";
  const bool taken = std::string_view(Pq().getvalue(found.get(), 0, 1)) == "t";
  if (versioned) {
    PgResult version = Command("SELECT max(version) FROM vocaproof_store");
    if (!version || Pq().ntuples(version.get()) != 1) return rollback(StoreError(what));
    const std::string text = Pq().getvalue(version.get(), 0, 0);
    // max over an empty table is NULL and arrives as an empty text, which counts as 0. With
    // kPostgresSchemaVersion at 1, "2" is refused as kIncompatible below, and "0" or an empty text
    // as kDamaged.
    const long number = text.empty() ? 0 : std::atol(text.c_str());
    if (number > kPostgresSchemaVersion) {
      return rollback(Error{Error::Kind::kIncompatible,
                            "the user store " + shown_ + " has schema version " + text +
                                ", written by a newer kit; this kit reads version " +
                                std::to_string(kPostgresSchemaVersion)});
    }
    if (number != kPostgresSchemaVersion) {
      return rollback(Error{Error::Kind::kDamaged,
                            "the user store " + shown_ + " has an unknown schema version \"" + text + "\""});
    }
  } else if (taken) {
    return rollback(Error{Error::Kind::kDamaged,
                          "the database " + shown_ + " holds tables named users or recordings but is no user store"});
  } else if (!Command(kSchema)) {
    return rollback(StoreError("cannot create the user store"));
  } else if (!Command("SAVEPOINT compression") || (!Command(kFastCompression) && !Command("ROLLBACK TO SAVEPOINT compression"))) {
    // A server that refuses lz4 does not end up here. Any failed command aborts a PostgreSQL
    // transaction, so the attempt has its own savepoint: going back to it drops the failed ALTER
    // and keeps the tables just created. This is reached when the savepoint cannot be set or gone
    // back to.
    return rollback(StoreError("cannot create the user store"));
  }
  if (!Command("COMMIT")) return StoreError(what);
  return {};
}

Result<void> PostgresStore::Insert(const std::string& user, std::span<const Recording> recordings,
                                   std::vector<std::int64_t>* ids) {
  if (user.empty()) return Error{Error::Kind::kInvalidArgument, "a user name is empty"};
  if (recordings.empty()) return Error{Error::Kind::kInvalidArgument, "no recordings to enrol for " + user};
  // Everything is checked before anything is written.
  std::vector<std::string> blobs;
  // The encoded statistics are kept in blobs, one per recording in the same order, because the
  // second loop sends views of them.
  for (const Recording& recording : recordings) {
    std::string why;
    auto blob = EncodeStatistics(recording.statistics, &why);
    if (!blob) return Error{Error::Kind::kInvalidArgument, "cannot store " + recording.model_path + ": " + why};
    blobs.push_back(std::move(*blob));
    for (const std::string* file : {&recording.model_path, &recording.feature_path, &recording.copy_path}) {
      // The model path must be absolute and not empty; the other two may be empty, meaning no such
      // file. So an empty copy_path passes, an empty model_path is refused, and so is "train/a"
      // for any of them. The comparison of pointers tells which path is being looked at.
      if (!file->starts_with('/') && !(file->empty() && file != &recording.model_path)) {
        return Error{Error::Kind::kInvalidArgument,
                     "a recording of " + user + " names a file by a path that is not absolute: \"" + *file + "\""};
      }
    }
    if (!recording.model_data || (!recording.feature_path.empty() && !recording.feature_data)) {
      return Error{Error::Kind::kInvalidArgument,
                   "the user store " + shown_ + " holds the files of every recording, and " + recording.model_path +
                       " comes without the bytes of its " + (recording.model_data ? "feature" : "model") + " file"};
    }
  }
  // Returns the id of a user who already exists as well as of a new one, so enrolling again adds
  // recordings to the same user.
  PgResult added = Run(kAddUser, Params().Bytes(user));
  if (!added || Pq().ntuples(added.get()) != 1) return StoreError("cannot write the user store");
  const std::int64_t user_id = Row{added.get(), 0}.Int64(0);
  for (std::size_t i = 0; i < recordings.size(); ++i) {
    const Recording& recording = recordings[i];
    // The feature path alone decides. Without one, hash and data both go in as NULL, even if bytes
    // were given, which the table's CHECK demands: both or neither.
    const bool has_features = !recording.feature_path.empty();
    // Held in named variables, as params keeps views of the hashes until Run has sent them. The
    // stored hashes let RecordingFiles notice changed bytes later.
    const ContentHash model_hash = HashOfBytes(*recording.model_data);
    const std::optional<ContentHash> feature_hash =
        has_features ? std::optional(HashOfBytes(*recording.feature_data)) : std::nullopt;
    Params params;
    params.Int64(user_id)
        .Bytes(recording.model_path)
        .Bytes(recording.feature_path)
        .Bytes(recording.copy_path)
        .Bytes(AsChars(recording.content_hash))
        .Int64(recording.checksum)
        .Double(recording.duration_seconds)
        .Bytes(blobs[i])
        .Bytes(AsChars(model_hash))
        .Bytes(*recording.model_data)
        .OptionalBytes(feature_hash ? std::optional(AsChars(*feature_hash)) : std::nullopt)
        .OptionalBytes(has_features ? std::optional<std::string_view>(*recording.feature_data) : std::nullopt);
    PgResult row = Run(kAddRecording, params);
    if (!row || Pq().ntuples(row.get()) != 1) return StoreError("cannot write the user store");
    // The ids come out in the order of recordings.
    if (ids != nullptr) ids->push_back(Row{row.get(), 0}.Int64(0));
  }
  return {};
}

Result<std::vector<std::int64_t>> PostgresStore::Enrol(const std::string& user, std::span<const Recording> recordings) {
  return Guarded([&] {
    return InTransaction<std::vector<std::int64_t>>("cannot write the user store",
                                                    [&]() -> Result<std::vector<std::int64_t>> {
                                                      // Created inside the body, so a run repeated after a
                                                      // conflict starts with an empty list and does not
                                                      // keep ids of rows that were rolled back.
                                                      std::vector<std::int64_t> ids;
                                                      if (auto inserted = Insert(user, recordings, &ids); !inserted) {
                                                        return inserted.error();
                                                      }
                                                      return ids;
                                                    });
  });
}

Result<void> PostgresStore::EnrolAll(std::span<const Enrolment> enrolments) {
  return Guarded([&] {
    return InTransaction<void>("cannot write the user store", [&]() -> Result<void> {
      for (const Enrolment& enrolment : enrolments) {
        // An error leaves the loop and makes InTransaction roll back, so the users already
        // inserted by this call disappear too: either every enrolment is stored or none. An empty
        // list commits an empty transaction and succeeds.
        if (auto inserted = Insert(enrolment.user, enrolment.recordings, nullptr); !inserted) return inserted.error();
      }
      return {};
    });
  });
}

Result<void> PostgresStore::RemoveUser(const std::string& user) {
  return Guarded([&] {
    return InTransaction<void>("cannot write the user store", [&]() -> Result<void> {
      PgResult removed = Run(kRemoveUser, Params().Bytes(user));
      if (!removed) return StoreError("cannot write the user store");
      // cmdTuples gives the number of deleted rows as text. It counts users alone, not the
      // recordings that the foreign key's cascade deletes with them.
      if (std::string_view(Pq().cmdTuples(removed.get())) == "0") {
        return Error{Error::Kind::kNotFound, "no user " + user + " is enrolled"};
      }
      return {};
    });
  });
}

Result<void> PostgresStore::RemoveRecording(const std::string& user, const std::string& model_path) {
  return Guarded([&] {
    return InTransaction<void>("cannot write the user store", [&]() -> Result<void> {
      // The values follow $1 and $2, not the order in which the SQL mentions them. Should the user
      // have several recordings with this model path, they all go.
      PgResult removed = Run(kRemoveRecording, Params().Bytes(user).Bytes(model_path));
      if (!removed) return StoreError("cannot write the user store");
      if (std::string_view(Pq().cmdTuples(removed.get())) == "0") {
        return Error{Error::Kind::kNotFound, "user " + user + " has no recording " + model_path};
      }
      // Keeps the rule that a user has at least one recording. It runs in the same transaction as
      // the removal, so no one sees a user without any. Deleting no row is the usual outcome and
      // no failure, so the count is not looked at.
      if (!Run(kRemoveUserIfEmpty, Params().Bytes(user))) return StoreError("cannot write the user store");
      return {};
    });
  });
}

Result<std::vector<std::string>> PostgresStore::UserNames() {
  return Guarded([&] {
    return Read<std::vector<std::string>>("cannot read the user store", [&]() -> Result<std::vector<std::string>> {
      // The "C" collation sorts by bytes, so the order of names does not depend on the database's
      // locale.
      PgResult rows = Run(kUserNames, Params());
      if (!rows) return StoreError("cannot read the user store");
      std::vector<std::string> names;
      const int count = Pq().ntuples(rows.get());
      names.reserve(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) names.push_back(Row{rows.get(), i}.Text(0));
      return names;
    });
  });
}

Result<std::vector<StoredRecording>> PostgresStore::UserRecordings(const std::string& user) {
  return Guarded([&] {
    return Read<std::vector<StoredRecording>>(
        "cannot read the user store", [&]() -> Result<std::vector<StoredRecording>> {
          PgResult rows = Run(kUserRecordings, Params().Bytes(user));
          if (!rows) return StoreError("cannot read the user store");
          std::vector<StoredRecording> recordings;
          for (int i = 0; i < Pq().ntuples(rows.get()); ++i) {
            const Row row{rows.get(), i};
            StoredRecording& r = recordings.emplace_back();
            // The column numbers follow the SELECT list of vp_user_recordings: 0 to 3 are the id
            // and the paths, 4 to 7 the content hash, checksum, duration and statistics, 8 and 9
            // the file hashes. A change to that list has to be made here as well.
            r.id = row.Int64(0);
            r.user = user;
            r.model_path = row.Text(1);
            r.feature_path = row.Text(2);
            r.copy_path = row.Text(3);
            const auto hash = row.Hash(4);
            r.model_hash = row.Hash(8);
            r.feature_hash = row.Hash(9);
            // A missing feature hash is damage only for a recording that names a feature file. One
            // damaged recording fails the whole call; no partial list is returned.
            if (!hash || !r.model_hash || (!r.feature_path.empty() && !r.feature_hash)) {
              return Error{Error::Kind::kDamaged, "a hash of " + r.model_path + " in " + shown_ + " is damaged"};
            }
            r.content_hash = *hash;
            // The cast loses nothing, since the table's CHECK keeps the value between 0 and 65535.
            r.checksum = static_cast<std::uint16_t>(row.Int64(5));
            r.duration_seconds = row.Double(6);
            std::string why;
            auto statistics = DecodeStatistics(row.Bytes(7), &why);
            if (!statistics) {
              return Error{Error::Kind::kDamaged, "the statistics of " + r.model_path + " (user " + user + ") in " +
                                                      shown_ + " are damaged: " + why};
            }
            r.statistics = *statistics;
          }
          // As a stored user has at least one recording, a join without rows means that there is
          // no such user.
          if (recordings.empty()) return Error{Error::Kind::kNotFound, "no user " + user + " is enrolled"};
          return recordings;
        });
  });
}

Result<RecordingData> PostgresStore::RecordingFiles(std::int64_t id) {
  return Guarded([&] {
    return Read<RecordingData>("cannot read the user store", [&]() -> Result<RecordingData> {
      PgResult rows = Run(kRecordingFiles, Params().Int64(id));
      if (!rows) return StoreError("cannot read the user store");
      if (Pq().ntuples(rows.get()) == 0) {
        return Error{Error::Kind::kNotFound, "the user store " + shown_ + " has no recording " + std::to_string(id)};
      }
      const Row row{rows.get(), 0};
      // NULL has to be asked for first: Text would turn it into an empty string, and a recording
      // without features would seem to have an empty feature file.
      RecordingData data{row.Text(0), row.IsNull(1) ? std::nullopt : std::optional(row.Text(1))};
      // Bytes that no longer match the hash stored with them are never used.
      const bool model_whole = row.Hash(2) == HashOfBytes(data.model);
      // Without feature data its hash must be absent too. A missing or misshapen hash reads as
      // nullopt, which equals no computed hash, so it counts as a mismatch.
      const bool feature_whole = data.feature ? row.Hash(3) == HashOfBytes(*data.feature) : row.IsNull(3);
      if (!model_whole || !feature_whole) {
        return Error{Error::Kind::kDamaged, "the files of recording " + std::to_string(id) + " in " + shown_ +
                                                " do not match their stored hashes"};
      }
      return data;
    });
  });
}

Result<std::vector<RecordingRef>> PostgresStore::FindByContentHash(const ContentHash& hash) {
  return Guarded([&] {
    return Read<std::vector<RecordingRef>>("cannot read the user store", [&]() -> Result<std::vector<RecordingRef>> {
      PgResult rows = Run(kByContentHash, Params().Bytes(AsChars(hash)));
      if (!rows) return StoreError("cannot read the user store");
      std::vector<RecordingRef> found;
      for (int i = 0; i < Pq().ntuples(rows.get()); ++i) {
        const Row row{rows.get(), i};
        found.push_back({row.Int64(0), row.Text(1), row.Text(2)});
      }
      // Finding nothing is a success with an empty list, unlike in UserRecordings. The same
      // content may be enrolled for several users, and matches come in the order of their ids.
      return found;
    });
  });
}

Result<std::int64_t> PostgresStore::UserCount() {
  return Guarded([&] {
    return Read<std::int64_t>("cannot read the user store", [&]() -> Result<std::int64_t> {
      PgResult rows = Run(kUserCount, Params());
      if (!rows || Pq().ntuples(rows.get()) != 1) return StoreError("cannot read the user store");
      return Row{rows.get(), 0}.Int64(0);
    });
  });
}

// The end of a URL's authority (user, password, host and port): the first
// '/', '?' or '#' after the scheme.
std::size_t AuthorityEnd(std::string_view url, std::size_t start) {
  // start is the position just after "://". A URL with nothing behind the host ends with its
  // authority, so its full length is returned.
  const std::size_t end = url.find_first_of("/?#", start);
  return end == std::string_view::npos ? url.size() : end;
}

}  // namespace

// The two schemes that libpq itself takes for a connection URL. The test is case-sensitive, and a
// keyword=value connection string gives false.
bool IsPostgresUrl(std::string_view location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

// Works on a copy for use in messages; Open gives libpq the url as it came.
std::string MaskedUrl(std::string_view url) {
  std::string shown(url);
  // user:password@host
  if (const std::size_t scheme = shown.find("://"); scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    const std::size_t end = AuthorityEnd(shown, start);
    // Searching backwards from the authority's end finds its last '@', which separates the login
    // from the host, and passes over one in the path or query.
    const std::size_t at = shown.rfind('@', end);
    if (at != std::string::npos && at >= start) {
      // The colon has to stand before the '@': me:pw@db becomes me:***@db, while in me@db:5432 the
      // first colon belongs to the port and nothing is replaced.
      const std::size_t colon = shown.find(':', start);
      if (colon != std::string::npos && colon < at) shown.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // password=... as a URL parameter or a keyword of a connection string.
  for (std::size_t at = 0; (at = shown.find("password", at)) != std::string::npos;) {
    std::size_t value = at + 8;
    while (value < shown.size() && shown[value] == ' ') ++value;
    const bool keyword = (at == 0 || std::string_view("?& ").find(shown[at - 1]) != std::string_view::npos);
    if (!keyword || value >= shown.size() || shown[value] != '=') {
      at = value;
      continue;
    }
    ++value;
    std::size_t end = shown.find_first_of("& ", value);
    if (end == std::string::npos) end = shown.size();
    shown.replace(value, end - value, "***");
    // The search goes on behind the three stars just written, so it moves forward in every round
    // and ends.
    at = value + 3;
  }
  return shown;
}

// Guarded also covers the steps before a store exists, such as copying the url, so running out of
// memory there comes back as an error too.
Result<std::unique_ptr<UserStore>> OpenPostgresStore(const std::string& url) {
  return Guarded([&] { return PostgresStore::Open(url); });
}

}  // namespace vp::kit
