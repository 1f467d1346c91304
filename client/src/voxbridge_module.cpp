// Entry points of the module Voxbridge.so: self-registration, the class
// object of VoxEngine, and the unload query.

#include <array>
#include <cstdint>

#include "VoxEngine.h"
#include "recording_paths.h"
#include "voxbridge_registration.h"
#include "vp/platform/module.h"

namespace {

// Live objects, class factories and server locks of this module. The count
// is module-wide by nature: DllCanUnloadNow has no other place to ask.
vp::ModuleCounter& ThisModule() {
  static vp::ModuleCounter counter;
  return counter;
}

vp::Status CreateVoxEngine(vp::ModuleCounter& counter, vp::Ref<vp::IUnknown>& object) {
  return vp::voxbridge::VoxEngine::Create(counter, vp::voxbridge::LibraryFolder(), object);
}

const std::array<vp::ServedClass, 1> kServedClasses{{{vp::voxbridge::kClsidVoxEngine, &CreateVoxEngine}}};

std::string ThisModulePath() { return vp::ModulePathOf(reinterpret_cast<const void*>(&ThisModule)); }

}  // namespace

extern "C" {

std::uint32_t DllRegisterServer() noexcept {
  try {
    const std::string library = ThisModulePath();
    if (library.empty()) return static_cast<std::uint32_t>(vp::Status::kSelfRegTypeLib);
    return static_cast<std::uint32_t>(vp::RegisterModule(vp::voxbridge::Registration(library)));
  } catch (...) {
    return static_cast<std::uint32_t>(vp::Status::kSelfRegTypeLib);
  }
}

std::uint32_t DllUnregisterServer() noexcept {
  try {
    return static_cast<std::uint32_t>(vp::UnregisterModule(vp::voxbridge::Registration({})));
  } catch (...) {
    return static_cast<std::uint32_t>(vp::Status::kSelfRegTypeLib);
  }
}

std::uint32_t DllGetClassObject(const vp::Guid* clsid, const vp::Guid* iid, void** factory) noexcept {
  return vp::ServeClassObject(kServedClasses, ThisModule(), clsid, iid, factory);
}

std::uint32_t DllCanUnloadNow() noexcept {
  return static_cast<std::uint32_t>(ThisModule().CanUnload() ? vp::Status::kOk : vp::Status::kFalse);
}

}  // extern "C"
