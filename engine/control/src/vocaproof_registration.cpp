/*
 * Describes the module to the registration layer as plain records: one type library, two
 * interfaces and two classes, the control and its property page. Registration gathers the three
 * parts. RegisterServer and UnregisterServer both pass its result on, so adding and removing work
 * from the same identifiers. Display names are looked up by number in one constant table.
 */
#include "vp/control/vocaproof_registration.h"

#include <array>
#include <utility>

#include "vp/control/vocaproof_typeinfo.h"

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

}  // namespace

// Scans the table in order and returns a view of a string literal, so the result stays valid for
// the whole run. An id that is not in the table gives an empty view, not an error.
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
  control.help = kCoclassHelp;
  control.type_library = kLibidVocaproofLib;
  control.type_library_version = kTypeLibVersion;
  control.misc_status = kControlMiscStatus;
  control.toolbox_bitmap = kToolboxBitmapId;
  control.insertable = false;
  control.control = true;
  // The property page gets just the fields ModuleClass fills in; the rest keep the defaults of
  // ClassEntry.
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

ModuleRegistration Registration(const std::string& library) {
  return {TypeLibraryEntry(library), InterfaceEntries(), ClassEntries(library)};
}

Status RegisterServer(const std::string& library) {
  // An empty path is refused before any record is built, so RegisterModule is not called.
  if (library.empty()) return Status::kSelfRegTypeLib;
  return RegisterModule(Registration(library));
}

// Removal has no library path to give, so the path fields stay empty while the identifiers match
// those used for registering.
Status UnregisterServer() { return UnregisterModule(Registration({})); }

}  // namespace vp::vocaproof
