#include "libpq_loader.h"

#include <dlfcn.h>

#include <string>
#include <type_traits>
#include <utility>

namespace vp::kit {
namespace {

Error LoadError(const char* library) {
  const char* message = ::dlerror();
  return Error{Error::Kind::kStorage, std::string("PostgreSQL stores need libpq (") + library +
                                          ", Debian package libpq5): " +
                                          (message != nullptr ? message : "unknown error")};
}

}  // namespace

void LoadedLibPq::Closer::operator()(void* handle) const { ::dlclose(handle); }

Result<LoadedLibPq> LoadedLibPq::Load(const char* library) {
  LoadedLibPq loaded;
  // Never unmapped, not even by dlclose at exit: a store that a static or an
  // exiting thread still holds may call into it after the handle has gone.
  loaded.handle_.reset(::dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (!loaded.handle_) return LoadError(library);

  bool missing = false;
  auto resolve = [&](auto& slot, const char* name) {
    if (missing) return;
    ::dlerror();  // a null symbol is told from a missing one by dlerror
    void* symbol = ::dlsym(loaded.handle_.get(), name);
    if (symbol == nullptr) {
      missing = true;
      return;
    }
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
  };
  LibPq& f = loaded.functions_;
  resolve(f.connectdb, "PQconnectdb");
  resolve(f.status, "PQstatus");
  resolve(f.errorMessage, "PQerrorMessage");
  resolve(f.exec, "PQexec");
  resolve(f.prepare, "PQprepare");
  resolve(f.execPrepared, "PQexecPrepared");
  resolve(f.resultStatus, "PQresultStatus");
  resolve(f.ntuples, "PQntuples");
  resolve(f.getvalue, "PQgetvalue");
  resolve(f.getlength, "PQgetlength");
  resolve(f.getisnull, "PQgetisnull");
  resolve(f.cmdTuples, "PQcmdTuples");
  resolve(f.clear, "PQclear");
  resolve(f.finish, "PQfinish");
  resolve(f.reset, "PQreset");
  resolve(f.transactionStatus, "PQtransactionStatus");
  resolve(f.setNoticeProcessor, "PQsetNoticeProcessor");
  resolve(f.resultErrorMessage, "PQresultErrorMessage");
  resolve(f.resultErrorField, "PQresultErrorField");
  if (missing) return LoadError(library);
  return loaded;
}

const Result<LoadedLibPq>& ProcessLibPq() {
  static const Result<LoadedLibPq> loaded = LoadedLibPq::Load(kLibPqName);
  return loaded;
}

}  // namespace vp::kit
