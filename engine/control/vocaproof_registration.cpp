/*
 * Builds the registry records for the control, its property page, the type library and two
 * interfaces, and adds them to or removes them from the class registry. Both directions use the
 * same entry builders, so removal covers the identifiers that registration puts in. Each direction
 * runs two updates in a fixed order, type library and interfaces first, classes second, and
 * returns at the first failure with a status that tells which half failed.
 */
#include "vocaproof_registration.h"

#include <array>
#include <utility>

#include "vocaproof_typeinfo.h"

namespace vp::vocaproof {
namespace {

constexpr int kStringUserTypeName = 1;
constexpr int kStringPropPageTypeName = 2;
constexpr int kStringPropPageCaption = 200;

constexpr std::array<std::pair<int, std::string_view>, 3> kStrings{{
    {kStringUserTypeName, "Vocaproof Control"},
    {kStringPropPageTypeName, "Vocaproof Property Page"},
    {kStringPropPageCaption, "General"},
}};

constexpr std::string_view kTypeLibHelp = "Vocaproof ActiveX Control module";
constexpr std::string_view kTypeLibHelpFile = "Vocaproof.hlp";
constexpr std::string_view kCoclassHelp = "Vocaproof Control";

// Runs one registry update; any failure, also an exception, becomes failure_code.
Status Step(Status failure_code, const std::function<bool(ClassRegistry&)>& change) noexcept {
  // The function is noexcept, so an exception leaving it would end the process.
  try {
    return UpdateClassRegistry(change) == Status::kOk ? Status::kOk : failure_code;
  } catch (...) {
    return failure_code;
  }
}

}  // namespace

// Linear search by id: 200 gives "General", an id outside the table an empty view. The views refer
// to string literals, so callers need not keep anything alive.
std::string_view ResourceString(int id) {
  for (const auto& [key, text] : kStrings) {
    if (key == id) return text;
  }
  return {};
}

namespace {

// What every class of this module records: its identity, the module and the threading model.
ClassEntry ModuleClass(const Guid& clsid, std::string_view prog_id, int name_string_id, const std::string& library) {
  ClassEntry entry;
  entry.clsid = clsid;
  entry.library = library;
  entry.threading_model = kThreadingModel;
  entry.prog_id = prog_id;
  entry.user_type_name = ResourceString(name_string_id);
  return entry;
}

}  // namespace

std::vector<ClassEntry> ClassEntries(const std::string& library) {
  ClassEntry control = ModuleClass(kClsidControl, kProgIdControl, kStringUserTypeName, library);
  // These fields are set for the control alone; the property page keeps the defaults of
  // ClassEntry.
  control.help = kCoclassHelp;
  control.type_library = kLibidVocaproofLib;
  control.type_library_version = kTypeLibVersion;
  control.misc_status = kControlMiscStatus;
  control.toolbox_bitmap = kToolboxBitmapId;
  control.insertable = false;
  control.control = true;
  return {control, ModuleClass(kClsidPropPage, kProgIdPropPage, kStringPropPageTypeName, library)};
}

TypeLibEntry TypeLibraryEntry(const std::string& library) {
  TypeLibEntry entry;
  entry.id = kLibidVocaproofLib;
  entry.version = kTypeLibVersion;
  entry.locale = kTypeLibLocale;
  entry.flags = kTypeLibControl;
  entry.library = library;
  entry.help = kTypeLibHelp;
  entry.help_file = kTypeLibHelpFile;
  return entry;
}

std::vector<InterfaceEntry> InterfaceEntries() {
  std::vector<InterfaceEntry> entries;
  for (const InterfaceInfo* info : {&kDVocaproofInfo, &kDVocaproofEventsInfo}) {
    entries.push_back({info->iid, std::string(info->name), std::string(info->help), kLibidVocaproofLib,
                       std::string(kTypeLibVersion)});
  }
  return entries;
}

Status RegisterServer(const std::string& library) {
  // Refused before any update, with the same code as a failed type library step.
  if (library.empty()) return Status::kSelfRegTypeLib;
  const Status type_lib = Step(Status::kSelfRegTypeLib, [&](ClassRegistry& registry) {
    registry.Put(TypeLibraryEntry(library));
    for (auto& entry : InterfaceEntries()) registry.Put(std::move(entry));
    return true;
  });
  if (type_lib != Status::kOk) return type_lib;
  return Step(Status::kSelfRegClass, [&](ClassRegistry& registry) {
    for (auto& entry : ClassEntries(library)) {
      // This record reads entry, so it must be put before entry is moved from.
      registry.Put(ProgIdEntry{entry.prog_id, entry.clsid});
      registry.Put(std::move(entry));
    }
    return true;
  });
}

Status UnregisterServer() {
  const Status type_lib = Step(Status::kSelfRegTypeLib, [](ClassRegistry& registry) {
    bool changed = registry.RemoveTypeLib(kLibidVocaproofLib, kTypeLibVersion);
    // The call stands left of || so that it runs even when changed is already true; swapped, one
    // success would skip the remaining interfaces.
    for (const auto& entry : InterfaceEntries()) changed = registry.RemoveInterface(entry.iid) || changed;
    return changed;
  });
  if (type_lib != Status::kOk) return type_lib;
  return Step(Status::kSelfRegClass, [](ClassRegistry& registry) {
    bool changed = false;
    // Removal reads only the ProgID and class id of each entry, so no library path is needed.
    for (const auto& entry : ClassEntries({})) {
      changed = registry.RemoveProgId(entry.prog_id) || changed;
      changed = registry.RemoveClass(entry.clsid) || changed;
    }
    return changed;
  });
}

}  // namespace vp::vocaproof
