// Entry points of the module vocaproof.so: self-registration, class objects
// for the control and its property page, and the unload query.

#include <array>
#include <cstdint>

#include "vp/control/VocaproofPropPage.h"
#include "vp/control/vocaproof_object.h"
#include "vp/control/vocaproof_registration.h"
#include "vp/control/vocaproof_typeinfo.h"
#include "vp/platform/module.h"

namespace {

// Live objects, class factories and server locks of this module. The count
// is module-wide by nature: DllCanUnloadNow has no other place to ask.
vp::ModuleCounter& ThisModule() {
  static vp::ModuleCounter counter;
  return counter;
}

const std::array<vp::ServedClass, 2> kServedClasses{{
    {vp::vocaproof::kClsidControl, &vp::vocaproof::CreateControl},
    {vp::vocaproof::kClsidPropPage, &CVocaproofPropPage::Create},
}};

std::string ThisModulePath() { return vp::ModulePathOf(reinterpret_cast<const void*>(&ThisModule)); }

}  // namespace

extern "C" {

std::uint32_t DllRegisterServer() noexcept {
  try {
    return static_cast<std::uint32_t>(vp::vocaproof::RegisterServer(ThisModulePath()));
  } catch (...) {
    return static_cast<std::uint32_t>(vp::Status::kSelfRegTypeLib);  // the module path could not be built
  }
}

std::uint32_t DllUnregisterServer() noexcept {
  return static_cast<std::uint32_t>(vp::vocaproof::UnregisterServer());
}

std::uint32_t DllGetClassObject(const vp::Guid* clsid, const vp::Guid* iid, void** factory) noexcept {
  return vp::ServeClassObject(kServedClasses, ThisModule(), clsid, iid, factory);
}

std::uint32_t DllCanUnloadNow() noexcept {
  return static_cast<std::uint32_t>(ThisModule().CanUnload() ? vp::Status::kOk : vp::Status::kFalse);
}

}  // extern "C"
