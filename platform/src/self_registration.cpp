/*
 * Writes a module's type library, interfaces and classes to the class registry, or removes them.
 * Each direction runs two updates through Step, type library first, and stops at the first
 * failure. The updates are separate, so a failure in the second does not undo the first.
 */
#include "vp/platform/self_registration.h"

#include <functional>

namespace vp {
namespace {

// Runs one registry update; any failure, also an exception, becomes failure_code.
Status Step(Status failure_code, const std::function<bool(ClassRegistry&)>& change) noexcept {
  try {
    return UpdateClassRegistry(change) == Status::kOk ? Status::kOk : failure_code;
  } catch (...) {
    return failure_code;
  }
}

}  // namespace

Status RegisterModule(const ModuleRegistration& module) {
  // Refused before any update, so the registry stays untouched.
  if (module.type_library.library.empty()) return Status::kSelfRegTypeLib;
  const Status type_lib = Step(Status::kSelfRegTypeLib, [&](ClassRegistry& registry) {
    registry.Put(module.type_library);
    for (const auto& entry : module.interfaces) registry.Put(entry);
    return true;
  });
  if (type_lib != Status::kOk) return type_lib;
  return Step(Status::kSelfRegClass, [&](ClassRegistry& registry) {
    for (const auto& entry : module.classes) {
      if (!entry.prog_id.empty()) registry.Put(ProgIdEntry{entry.prog_id, entry.clsid});
      registry.Put(entry);
    }
    return true;
  });
}

Status UnregisterModule(const ModuleRegistration& module) {
  const Status type_lib = Step(Status::kSelfRegTypeLib, [&](ClassRegistry& registry) {
    bool changed = registry.RemoveTypeLib(module.type_library.id, module.type_library.version);
    // The removal stands before || so that it runs even when changed is already true; swapped,
    // short-circuiting would skip the remaining interfaces.
    for (const auto& entry : module.interfaces) changed = registry.RemoveInterface(entry.iid) || changed;
    return changed;
  });
  if (type_lib != Status::kOk) return type_lib;
  return Step(Status::kSelfRegClass, [&](ClassRegistry& registry) {
    bool changed = false;
    for (const auto& entry : module.classes) {
      // The ProgID is optional; without one only the class entry is removed.
      if (!entry.prog_id.empty()) changed = registry.RemoveProgId(entry.prog_id) || changed;
      changed = registry.RemoveClass(entry.clsid) || changed;
    }
    return changed;
  });
}

}  // namespace vp
