#pragma once
// The per-user class registry: which library serves a CLSID, ProgIDs, type
// libraries and interfaces, with the registration values of each class.
//
// File: $VOCAPROOF_CLASS_REGISTRY when set and not empty, else
// <XDG config home>/vocaproof/classes.xml. XML (format in
// docs/component-layer.md):
//
//   <classregistry version="1">
//     <class clsid="{...}" library="/abs/vocaproof.so" threading-model="Apartment" progid="..."
//            user-type-name="..." help="..." typelib="{...}" typelib-version="1.0"
//            misc-status="0x00020491" toolbox-bitmap="1" insertable="false" control="true"/>
//     <progid name="VOCAPROOF.VocaproofCtrl.1" clsid="{...}"/>
//     <typelib id="{...}" version="1.0" locale="1033" flags="2" library="..." help="..." help-file="..."/>
//     <interface iid="{...}" name="_DVocaproof" typelib="{...}" typelib-version="1.0" help="..."/>
//   </classregistry>
//
// Saving writes a unique temporary file in the registry's folder and renames
// it over the registry, so readers see the old or the new file, never a part;
// the folder is created (mode 0700) when missing. UpdateClassRegistry holds an
// exclusive lock (flock on "<registry>.lock") across read, change and write,
// so concurrent registrations do not lose each other's entries.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vp/platform/guid.h"
#include "vp/platform/status.h"

namespace vp {

struct ClassEntry {
  Guid clsid{};
  std::string library{};          // absolute path of the module file
  std::string threading_model{};  // "Apartment", "Free", "Both" or "" (single)
  std::string prog_id{};
  std::string user_type_name{};
  std::string help{};
  std::optional<Guid> type_library{};
  std::string type_library_version{};  // "1.0"
  std::uint32_t misc_status = 0;     // OLEMISC flags
  int toolbox_bitmap = 0;            // resource id; 0 = none
  bool insertable = false;
  bool control = false;
  friend bool operator==(const ClassEntry&, const ClassEntry&) = default;
};

struct ProgIdEntry {
  std::string prog_id{};
  Guid clsid{};
  friend bool operator==(const ProgIdEntry&, const ProgIdEntry&) = default;
};

// Type library flags (LIBFLAGS).
inline constexpr std::uint32_t kTypeLibRestricted = 0x1;
inline constexpr std::uint32_t kTypeLibControl = 0x2;
inline constexpr std::uint32_t kTypeLibHidden = 0x4;

struct TypeLibEntry {
  Guid id{};
  std::string version{};  // "1.0"
  std::uint32_t locale = 0;
  std::uint32_t flags = 0;
  std::string library{};
  std::string help{};
  std::string help_file{};
  friend bool operator==(const TypeLibEntry&, const TypeLibEntry&) = default;
};

struct InterfaceEntry {
  Guid iid{};
  std::string name{};
  std::string help{};
  Guid type_library{};
  std::string type_library_version{};
  friend bool operator==(const InterfaceEntry&, const InterfaceEntry&) = default;
};

class ClassRegistry {
 public:
  // Reads the registry at path. A missing file is an empty registry; an
  // unreadable or malformed one gives kRegistryRead (why says what).
  static Status Load(const std::string& path, ClassRegistry& registry, std::string* why = nullptr);
  // Writes the registry to path atomically. kRegistryWrite on failure; the
  // file at path is then unchanged and no temporary file is left.
  Status Save(const std::string& path, std::string* why = nullptr) const;

  // Put replaces an entry with the same key (CLSID; ProgID without regard to
  // case; type library id and version; IID) or appends one.
  void Put(ClassEntry entry);
  void Put(ProgIdEntry entry);
  void Put(TypeLibEntry entry);
  void Put(InterfaceEntry entry);
  // Remove* return whether an entry was removed.
  bool RemoveClass(const Guid& clsid);
  bool RemoveProgId(std::string_view prog_id);
  bool RemoveTypeLib(const Guid& id, std::string_view version);
  bool RemoveInterface(const Guid& iid);

  const ClassEntry* FindClass(const Guid& clsid) const;
  std::optional<Guid> FindProgId(std::string_view prog_id) const;  // ASCII case-insensitive
  const TypeLibEntry* FindTypeLib(const Guid& id, std::string_view version) const;
  const InterfaceEntry* FindInterface(const Guid& iid) const;

  const std::vector<ClassEntry>& classes() const { return classes_; }
  const std::vector<ProgIdEntry>& prog_ids() const { return prog_ids_; }
  const std::vector<TypeLibEntry>& type_libs() const { return type_libs_; }
  const std::vector<InterfaceEntry>& interfaces() const { return interfaces_; }
  bool empty() const { return classes_.empty() && prog_ids_.empty() && type_libs_.empty() && interfaces_.empty(); }

 private:
  std::vector<ClassEntry> classes_;
  std::vector<ProgIdEntry> prog_ids_;
  std::vector<TypeLibEntry> type_libs_;
  std::vector<InterfaceEntry> interfaces_;
};

// Where the registry lives (see above); empty when VOCAPROOF_CLASS_REGISTRY
// is not set and there is no configuration folder (ConfigHome() is empty).
// Then reading and updating fail, saying so.
std::string ClassRegistryPath();

// Locks the registry, reads it, applies change and writes it back. Nothing is
// written when change returns false. kRegistryRead / kRegistryWrite on failure.
Status UpdateClassRegistry(const std::function<bool(ClassRegistry&)>& change, std::string* why = nullptr);

// Reads the registry at ClassRegistryPath() (no lock: readers see whole files).
Status ReadClassRegistry(ClassRegistry& registry, std::string* why = nullptr);

}  // namespace vp
