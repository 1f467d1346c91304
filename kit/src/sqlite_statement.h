#pragma once
// Owners of SQLite's handles: a database connection closed on destruction,
// and a prepared statement finalised on destruction and reset after each use
// (a statement left stepping would hold its read transaction open and keep
// the write-ahead log from being checkpointed).

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vp::kit::sqlite {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;

class Statement {
 public:
  // The statement, or nullopt (*why set to SQLite's message) when sql does
  // not compile.
  static std::optional<Statement> Prepare(sqlite3* db, std::string_view sql, std::string* why);

  // One use of the statement: bind, step, read columns; the statement is
  // reset and its bindings cleared when the use ends.
  class Use {
   public:
    explicit Use(sqlite3_stmt* statement) : statement_(statement) {}
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    ~Use() {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }

    // Parameters are numbered from 1. Text and blobs are copied by SQLite.
    Use& Bind(int index, std::int64_t value) {
      Note(sqlite3_bind_int64(statement_, index, value));
      return *this;
    }
    Use& Bind(int index, double value) {
      Note(sqlite3_bind_double(statement_, index, value));
      return *this;
    }
    Use& BindText(int index, std::string_view text) {
      Note(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
      return *this;
    }
    Use& BindBlob(int index, std::string_view bytes) {
      // A zero-length blob still binds as a blob, never as NULL.
      Note(bytes.empty() ? sqlite3_bind_zeroblob(statement_, index, 0)
                         : sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
      return *this;
    }

    // SQLITE_ROW, SQLITE_DONE or an error code (a failed binding included).
    int Step() { return bind_error_ != SQLITE_OK ? bind_error_ : sqlite3_step(statement_); }

    std::int64_t Int64(int column) const { return sqlite3_column_int64(statement_, column); }
    double Double(int column) const { return sqlite3_column_double(statement_, column); }
    std::string Text(int column) const {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
      return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                  : std::string();
    }
    // Valid until the next Step or the end of this use.
    std::string_view Blob(int column) const {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, column));
      return bytes ? std::string_view(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                   : std::string_view();
    }

   private:
    void Note(int code) {
      if (bind_error_ == SQLITE_OK) bind_error_ = code;
    }
    sqlite3_stmt* statement_;
    int bind_error_ = SQLITE_OK;
  };

  Use Start() { return Use(statement_.get()); }

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

inline std::optional<Statement> Statement::Prepare(sqlite3* db, std::string_view sql, std::string* why) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                         nullptr) != SQLITE_OK) {
    *why = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return std::nullopt;
  }
  return Statement(statement);
}

}  // namespace vp::kit::sqlite
