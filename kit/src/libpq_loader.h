#pragma once
// libpq, loaded the first time a PostgreSQL store is opened instead of linked
// into every program that links the kit: libpq brings some twenty libraries
// of its own (TLS, Kerberos, LDAP, ...) that the dynamic loader would map and
// relocate at the start of every process, though only a kit whose store is a
// postgresql:// URL calls it. <libpq-fe.h> still gives the types, and the
// function pointers take their types from libpq's own declarations.

#include <libpq-fe.h>

#include <memory>

#include "vp/kit/result.h"

namespace vp::kit {

// The soname the kit loads (Debian package libpq5).
inline constexpr const char* kLibPqName = "libpq.so.5";

// The libpq functions the PostgreSQL store calls, named as libpq names them
// without the prefix PQ.
struct LibPq {
  decltype(&::PQconnectdb) connectdb = nullptr;
  decltype(&::PQstatus) status = nullptr;
  decltype(&::PQerrorMessage) errorMessage = nullptr;
  decltype(&::PQexec) exec = nullptr;
  decltype(&::PQprepare) prepare = nullptr;
  decltype(&::PQexecPrepared) execPrepared = nullptr;
  decltype(&::PQresultStatus) resultStatus = nullptr;
  decltype(&::PQntuples) ntuples = nullptr;
  decltype(&::PQgetvalue) getvalue = nullptr;
  decltype(&::PQgetlength) getlength = nullptr;
  decltype(&::PQgetisnull) getisnull = nullptr;
  decltype(&::PQcmdTuples) cmdTuples = nullptr;
  decltype(&::PQclear) clear = nullptr;
  decltype(&::PQfinish) finish = nullptr;
  decltype(&::PQreset) reset = nullptr;
  decltype(&::PQtransactionStatus) transactionStatus = nullptr;
  decltype(&::PQsetNoticeProcessor) setNoticeProcessor = nullptr;
  decltype(&::PQresultErrorMessage) resultErrorMessage = nullptr;
  decltype(&::PQresultErrorField) resultErrorField = nullptr;
};

// A loaded libpq and its functions; the library stays loaded while this lives.
class LoadedLibPq {
 public:
  // Loads library (dlopen, every symbol bound now, none made global, never
  // unloaded) and
  // resolves every function of LibPq in it. kStorage when the library cannot
  // be loaded or lacks one of them, with the loader's message.
  static Result<LoadedLibPq> Load(const char* library);

  const LibPq& functions() const { return functions_; }

 private:
  struct Closer {
    void operator()(void* handle) const;
  };
  std::unique_ptr<void, Closer> handle_;
  LibPq functions_;
};

// The process's libpq (kLibPqName): loaded by the first call, from any
// thread; every later call returns the same, a failure too.
const Result<LoadedLibPq>& ProcessLibPq();

}  // namespace vp::kit
