#pragma once
// The self-registration steps of a component module, as its
// DllRegisterServer and DllUnregisterServer run them on the class registry:
// first the type library with its interfaces, then the classes with their
// ProgIDs.

#include <vector>

#include "vp/platform/class_registry.h"
#include "vp/platform/status.h"

namespace vp {

// Everything one module enters in the class registry.
struct ModuleRegistration {
  TypeLibEntry type_library;
  std::vector<InterfaceEntry> interfaces;
  std::vector<ClassEntry> classes;  // each with its ProgID, when it has one
};

// Enters (1) the type library and its interfaces, else kSelfRegTypeLib; (2)
// the classes and their ProgIDs, else kSelfRegClass. A failed step leaves
// what the earlier step wrote. kOk on success.
Status RegisterModule(const ModuleRegistration& module);

// Removes (1) the type library (its id and version) and the interfaces,
// (2) the classes and their ProgIDs, with the same codes. Entries that are not
// there are no failure.
Status UnregisterModule(const ModuleRegistration& module);

}  // namespace vp
