/*
 * Holds a component library open for the length of one call: the handle's owner closes it on each
 * return after a successful load.
 */
#include "self_registration_call.h"

#include <dlfcn.h>

#include <memory>
#include <type_traits>

#include "vp/platform/module.h"

namespace vp::panel {
namespace {

struct LibraryCloser {
  // unique_ptr skips its deleter for a null handle, so a failed dlopen closes nothing.
  void operator()(void* handle) const { ::dlclose(handle); }
};
using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

}  // namespace

SelfRegistrationCall CallSelfRegistration(const std::string& library_path, bool register_server) {
  // dlopen("") would hand out the running program itself.
  if (library_path.empty()) return SelfRegistrationCall::kNotLoaded;
  // RTLD_NOW makes a library with unresolved functions fail here instead of inside the entry
  // point.
  const LibraryHandle library(::dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) return SelfRegistrationCall::kNotLoaded;
  const char* entry_name = register_server ? "DllRegisterServer" : "DllUnregisterServer";
  void* entry = ::dlsym(library.get(), entry_name);
  if (entry == nullptr) return SelfRegistrationCall::kNoEntryPoint;
  // Both entry points have the same signature.
  static_assert(std::is_same_v<DllRegisterServerFn, DllUnregisterServerFn>);
  reinterpret_cast<DllRegisterServerFn>(entry)();
  return SelfRegistrationCall::kCalled;
}

}  // namespace vp::panel
