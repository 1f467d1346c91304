#pragma once
// What the PostgreSQL store tests share: the server scripts/with-postgres.sh
// starts (VOCAPROOF_TEST_PG_URL; the tests skip without it), a schema of
// their own on it for each test, and a plain libpq connection to look behind
// the store.

#include <libpq-fe.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

namespace vp::kit::testing {

inline constexpr const char* kNoServer =
    "VOCAPROOF_TEST_PG_URL is not set: the PostgreSQL tests need the private server that "
    "scripts/with-postgres.sh starts (scripts/test.sh runs the tests under it)";

// The test server's URL, or "" when there is none.
inline std::string PostgresTestUrl() {
  const char* url = std::getenv("VOCAPROOF_TEST_PG_URL");
  return url != nullptr ? url : "";
}

// url with a connection option that makes schema the one tables go to.
inline std::string UrlInSchema(const std::string& url, const std::string& schema) {
  return url + (url.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
}

// A plain libpq connection, for what the store's interface does not do.
class RawPostgres {
 public:
  explicit RawPostgres(const std::string& url) : connection_(PQconnectdb(url.c_str())) {
    EXPECT_EQ(PQstatus(connection_.get()), CONNECTION_OK) << PQerrorMessage(connection_.get());
    PQsetNoticeProcessor(connection_.get(), [](void*, const char*) {}, nullptr);
  }

  // Runs sql (one or more statements); the first column of the first row of
  // the last as text ("" when there is none).
  std::string Text(const std::string& sql) const {
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection_.get(), sql.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(connection_.get());
    if (status != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return "";
    return PQgetvalue(result.get(), 0, 0);
  }
  void Execute(const std::string& sql) const { (void)Text(sql); }

 private:
  struct Closer {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  std::unique_ptr<PGconn, Closer> connection_;
};

// A schema of its own on the test server for one test (tests of several
// processes share the server), dropped with everything in it at the end.
class PrivateSchema {
 public:
  PrivateSchema() {
    static std::atomic<int> count{0};
    name_ = "vp_test_" + std::to_string(::getpid()) + "_" + std::to_string(count++);
    RawPostgres(PostgresTestUrl()).Execute("DROP SCHEMA IF EXISTS " + name_ + " CASCADE; CREATE SCHEMA " + name_);
  }
  ~PrivateSchema() { RawPostgres(PostgresTestUrl()).Execute("DROP SCHEMA IF EXISTS " + name_ + " CASCADE"); }
  PrivateSchema(const PrivateSchema&) = delete;
  PrivateSchema& operator=(const PrivateSchema&) = delete;

  const std::string& name() const { return name_; }
  // The store's URL: the test server, tables in this schema.
  std::string Url() const { return UrlInSchema(PostgresTestUrl(), name_); }
  // Empties the schema, as a new database would be.
  void Reset() const {
    RawPostgres(PostgresTestUrl()).Execute("DROP SCHEMA " + name_ + " CASCADE; CREATE SCHEMA " + name_);
  }

 private:
  std::string name_;
};

}  // namespace vp::kit::testing
