#pragma once
// Calling the self-registration entry point of a component library: load it
// with dlopen, call DllRegisterServer or DllUnregisterServer without
// arguments, unload it. The entry point's result is not examined.

#include <string>

namespace vp::panel {

enum class SelfRegistrationCall {
  kCalled,        // the library was loaded and the entry point called
  kNoEntryPoint,  // loaded, but it has no such entry point: nothing called
  kNotLoaded,     // the library could not be loaded (missing, not a library, empty path)
};

// register_server true calls DllRegisterServer, false DllUnregisterServer.
// The library is unloaded again before the call returns.
SelfRegistrationCall CallSelfRegistration(const std::string& library_path, bool register_server);

}  // namespace vp::panel
