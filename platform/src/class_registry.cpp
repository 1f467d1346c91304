/*
 * Loads, edits, queries and saves a registry of class, progid, typelib and interface entries held
 * in one XML file. Load and Save both pass each entry through EntryFields, which is handed a
 * FieldReader or a FieldWriter. A bad attribute does not stop the parse: one Reader keeps the
 * first problem, and Load fails on it before touching the caller's registry. UpdateClassRegistry
 * runs load, change and save under an exclusive lock, so that processes using it do not undo each
 * other's edits. ReadClassRegistry takes no lock, because Save puts the new file in place whole,
 * by a rename.
 */
#include "vp/platform/class_registry.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <pugixml.hpp>
#include <type_traits>

#include "vp/platform/file_io.h"
#include "vp/platform/file_lock.h"
#include "vp/platform/system_dir.h"
#include "vp/platform/text.h"

namespace vp {
namespace {

constexpr const char* kRootName = "classregistry";
constexpr const char* kFormatVersion = "1";
constexpr const char* kRegistryFileName = "/vocaproof/classes.xml";

// Pads to eight digits, so that 255 becomes "0x000000ff". Reader::Unsigned accepts the prefix when
// the value is read back.
std::string HexText(std::uint32_t value) {
  std::array<char, 8> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
  (void)ec;  // 8 digits hold 32 bits
  const std::string hex(digits.data(), end);
  return "0x" + std::string(8 - hex.size(), '0') + hex;
}

// The longest value, -9223372036854775808, takes 20 characters, so the buffer cannot run out and
// the error code can be ignored.
std::string DecimalText(long long value) {
  std::array<char, 24> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  (void)ec;
  return std::string(digits.data(), end);
}

// Reading: each helper records the first problem in `error` and returns a default.
struct Reader {
  // Empty means no problem so far. One Reader serves a whole Load, so the message names the first
  // bad attribute in document order.
  std::string error;

  void Fail(const pugi::xml_node& node, std::string_view attribute, std::string_view what) {
    if (error.empty()) {
      error.append("<").append(node.name()).append("> attribute \"");
      error.append(attribute).append("\": ").append(what);
    }
  }
  // pugixml gives "" for an attribute that is not there, so a missing text and an empty one read
  // the same and neither is an error.
  std::string Text(const pugi::xml_node& node, const char* name) { return node.attribute(name).value(); }
  // After a failure the default Guid only lets reading go on. It does not reach the caller's
  // registry, since Load drops its result once error is set.
  Guid RequiredGuid(const pugi::xml_node& node, const char* name) {
    const auto guid = Guid::Parse(node.attribute(name).value());
    if (!guid) Fail(node, name, "missing or not a GUID");
    return guid.value_or(Guid());
  }
  // Unlike RequiredGuid, takes a missing or empty attribute as "no value". Only text that is
  // present and does not parse is a problem.
  std::optional<Guid> OptionalGuid(const pugi::xml_node& node, const char* name) {
    const std::string_view text = node.attribute(name).value();
    if (text.empty()) return std::nullopt;
    const auto guid = Guid::Parse(text);
    if (!guid) Fail(node, name, "not a GUID");
    return guid;
  }
  // Decimal, or hexadecimal with "0x".
  std::uint32_t Unsigned(const pugi::xml_node& node, const char* name) {
    std::string_view text = node.attribute(name).value();
    // Needed before the conversion, because from_chars reports empty text as invalid, while a
    // missing number counts as 0 here.
    if (text.empty()) return 0;
    int base = 10;
    // "0x1F" loses its prefix and gives 31. A bare "0x" is too short for this branch, stays
    // decimal and fails below, where parsing stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      text.remove_prefix(2);
      base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The test of end rejects trailing characters: "12a" converts to 12 but stops before the a. A
    // number above 4294967295 sets ec, and a minus sign is not accepted for an unsigned type.
    if (ec != std::errc() || end != text.data() + text.size()) Fail(node, name, "not an unsigned number");
    return value;
  }
  // Only the exact lower-case words count, so "True" or "1" is an error, while a missing attribute
  // means false.
  bool Flag(const pugi::xml_node& node, const char* name) {
    const std::string_view text = node.attribute(name).value();
    if (text.empty() || text == "false") return false;
    if (text == "true") return true;
    Fail(node, name, "neither true nor false");
    return false;
  }
};

// Fills an entry's fields from the attributes of its element (see EntryFields).
class FieldReader {
 public:
  // Keeps a reference to the Reader, which must outlive this object, so that the problems of all
  // entries meet in one place.
  FieldReader(Reader& read, pugi::xml_node node) : read_(read), node_(node) {}
  // Inside this class the name Guid means this method, hence the qualified vp::Guid for the type.
  void Guid(const char* name, vp::Guid& value) { value = read_.RequiredGuid(node_, name); }
  void OptionalGuid(const char* name, std::optional<vp::Guid>& value) { value = read_.OptionalGuid(node_, name); }
  void Text(const char* name, std::string& value) { value = read_.Text(node_, name); }
  // Read whether or not it was written.
  void TextIf(bool /*written*/, const char* name, std::string& value) { Text(name, value); }
  void Hex(const char* name, std::uint32_t& value) { value = read_.Unsigned(node_, name); }
  void Decimal(const char* name, std::uint32_t& value) { value = read_.Unsigned(node_, name); }
  // An int field takes 0 ... INT_MAX: a larger number would come back negative,
  // which Save writes as such and no Load accepts.
  void Decimal(const char* name, int& value) {
    const std::uint32_t number = read_.Unsigned(node_, name);
    if (number > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
      read_.Fail(node_, name, "above 2147483647");
      value = 0;
      return;
    }
    value = static_cast<int>(number);
  }
  void Flag(const char* name, bool& value) { value = read_.Flag(node_, name); }

 private:
  Reader& read_;
  pugi::xml_node node_;
};

// Writes an entry's fields as attributes of its element (see EntryFields).
class FieldWriter {
 public:
  // Must offer the same method names and argument order as FieldReader, since EntryFields is
  // compiled against both.
  explicit FieldWriter(pugi::xml_node node) : node_(node) {}
  void Guid(const char* name, const vp::Guid& value) { Set(name, value.ToString()); }
  // No value writes no attribute at all, which OptionalGuid in the reader turns back into "no
  // value".
  void OptionalGuid(const char* name, const std::optional<vp::Guid>& value) {
    if (value) Set(name, value->ToString());
  }
  void Text(const char* name, const std::string& value) { Set(name, value); }
  void TextIf(bool written, const char* name, const std::string& value) {
    if (written) Set(name, value);
  }
  void Hex(const char* name, std::uint32_t value) { Set(name, HexText(value)); }
  // Takes long long so that both the int and the std::uint32_t fields fit without changing their
  // value.
  void Decimal(const char* name, long long value) { Set(name, DecimalText(value)); }
  void Flag(const char* name, bool value) { Set(name, value ? "true" : "false"); }

 private:
  // pugixml copies the characters into the document, so the temporary strings passed in here may
  // go right after the call.
  void Set(const char* name, const std::string& value) { node_.append_attribute(name) = value.c_str(); }
  pugi::xml_node node_;
};

// Each kind of entry's attributes, in the order they are written and checked:
// Load and Save walk the same list, so a field's name and form are given once.
template <typename Fields, typename Entry>
void EntryFields(Fields& io, Entry& entry) {
  using Plain = std::remove_const_t<Entry>;
  // Entry is const when writing and not when reading. Plain drops the const, so both directions
  // take the same branch.
  if constexpr (std::is_same_v<Plain, ClassEntry>) {
    io.Guid("clsid", entry.clsid);
    io.Text("library", entry.library);
    io.Text("threading-model", entry.threading_model);
    io.Text("progid", entry.prog_id);
    io.Text("user-type-name", entry.user_type_name);
    io.Text("help", entry.help);
    io.OptionalGuid("typelib", entry.type_library);
    // Written only together with a typelib. When reading, the condition is ignored and the version
    // is taken in any case.
    io.TextIf(entry.type_library.has_value(), "typelib-version", entry.type_library_version);
    io.Hex("misc-status", entry.misc_status);
    io.Decimal("toolbox-bitmap", entry.toolbox_bitmap);
    io.Flag("insertable", entry.insertable);
    io.Flag("control", entry.control);
  } else if constexpr (std::is_same_v<Plain, ProgIdEntry>) {
    io.Text("name", entry.prog_id);
    io.Guid("clsid", entry.clsid);
  } else if constexpr (std::is_same_v<Plain, TypeLibEntry>) {
    io.Guid("id", entry.id);
    io.Text("version", entry.version);
    io.Decimal("locale", entry.locale);
    io.Decimal("flags", entry.flags);
    io.Text("library", entry.library);
    io.Text("help", entry.help);
    io.Text("help-file", entry.help_file);
  } else {
    // A new entry type without a branch of its own stops the build here instead of being treated
    // as an interface.
    static_assert(std::is_same_v<Plain, InterfaceEntry>);
    io.Guid("iid", entry.iid);
    io.Text("name", entry.name);
    io.Text("help", entry.help);
    io.Guid("typelib", entry.type_library);
    io.Text("typelib-version", entry.type_library_version);
  }
}

// Reads one element into a new entry appended to entries.
template <typename Entry>
void ReadEntry(Reader& read, const pugi::xml_node& node, std::vector<Entry>& entries) {
  Entry entry;
  FieldReader fields(read, node);
  EntryFields(fields, entry);
  // Appended even when a field was bad, because Load throws away the whole result in that case.
  // Duplicates are not looked for either.
  entries.push_back(std::move(entry));
}

// Appends one element named element_name per entry.
template <typename Entry>
void WriteEntries(pugi::xml_node& root, const char* element_name, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) {
    FieldWriter fields(root.append_child(element_name));
    EntryFields(fields, entry);
  }
}

// Replaces the registry file at path with content through an owner-only
// temporary beside it: a record under the durability rule of file_io.h.
bool ReplaceFile(const std::string& path, std::string_view content, std::string* why) {
  // The new file is owner-only whatever mode the old one had. The early returns below need no
  // cleanup, as the destructor of file removes the temporary.
  auto file = ReplacementFile::Create(path, kOwnerOnlyFileMode);
  if (!file) {
    if (why != nullptr) *why = ErrnoMessage("cannot create a temporary file in " + ParentFolder(path));
    return false;
  }
  if (!file->WriteAll(content) || !file->Finish(ReplacementFile::Sync::kToDisk)) {
    // The message is built from errno, so no call that may change errno belongs between the failed
    // step and this line.
    if (why != nullptr) *why = ErrnoMessage("cannot write " + file->temp_path());
    return false;
  }
  if (!file->CommitDurably()) {
    if (why != nullptr) *why = ErrnoMessage("cannot replace " + path);
    return false;
  }
  return true;
}

}  // namespace

std::string ClassRegistryPath() {
  // A variable that is set but empty counts as not set.
  if (const char* path = std::getenv("VOCAPROOF_CLASS_REGISTRY"); path != nullptr && *path != '\0') return path;
  const std::string config_home = ConfigHome();
  // An empty result means that no place for the registry is known. ReadClassRegistry and
  // UpdateClassRegistry both turn it into an error.
  return config_home.empty() ? std::string() : config_home + kRegistryFileName;
}

Status ClassRegistry::Load(const std::string& path, ClassRegistry& registry, std::string* why) {
  const std::optional<std::string> content = ReadRegularFile(path);
  if (!content) {
    // A file that does not exist yet is an empty registry, not a failure, so the first update
    // needs no setup. Other reasons, such as a folder at that path, are reported.
    if (errno == ENOENT) {
      registry = ClassRegistry();
      return Status::kOk;
    }
    if (why != nullptr) *why = ErrnoMessage("cannot read " + path);
    return Status::kRegistryRead;
  }
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(content->data(), content->size());
  if (!parsed) {
    if (why != nullptr) {
      *why = path + ": malformed XML at offset " + DecimalText(parsed.offset) + ": " + parsed.description();
    }
    return Status::kRegistryRead;
  }
  const pugi::xml_node root = doc.child(kRootName);
  if (!root) {
    if (why != nullptr) *why = path + ": not a class registry (no <" + kRootName + "> element)";
    return Status::kRegistryRead;
  }
  // Filled apart from the caller's registry, which therefore stays as it was on each failure
  // return below.
  ClassRegistry result;
  Reader read;
  for (const pugi::xml_node& node : root.children()) {
    const std::string_view name = node.name();
    if (name == "class") {
      ReadEntry(read, node, result.classes_);
    } else if (name == "progid") {
      ReadEntry(read, node, result.prog_ids_);
    } else if (name == "typelib") {
      ReadEntry(read, node, result.type_libs_);
    } else if (name == "interface") {
      ReadEntry(read, node, result.interfaces_);
    }
    // Other elements are left for newer versions of the format.
  }
  if (!read.error.empty()) {
    if (why != nullptr) *why = path + ": " + read.error;
    return Status::kRegistryRead;
  }
  registry = std::move(result);
  return Status::kOk;
}

Status ClassRegistry::Save(const std::string& path, std::string* why) const {
  pugi::xml_document doc;
  // pugixml writes nodes in document order, so the declaration has to be appended before the root
  // element.
  auto declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  auto root = doc.append_child(kRootName);
  root.append_attribute("version") = kFormatVersion;
  WriteEntries(root, "class", classes_);
  WriteEntries(root, "progid", prog_ids_);
  WriteEntries(root, "typelib", type_libs_);
  WriteEntries(root, "interface", interfaces_);

  struct StringWriter final : pugi::xml_writer {
    std::string text;
    // pugixml may hand over the output in several pieces, so each one is appended rather than
    // assigned.
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  } writer;
  doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);

  std::string reason;
  // UpdateClassRegistry has already made this folder, but Save can also be called directly with a
  // path whose folder is still missing.
  if (!MakeFolders(ParentFolder(path), &reason) ||
      !ReplaceFile(path, writer.text, &reason)) {
    if (why != nullptr) *why = reason;
    return Status::kRegistryWrite;
  }
  return Status::kOk;
}

// Replaces the first entry with the same clsid where it stands, so its place in the file is kept.
// The old entry goes as a whole; fields left empty in the new one are not filled from it.
void ClassRegistry::Put(ClassEntry entry) {
  const auto it = std::find_if(classes_.begin(), classes_.end(), [&](const auto& e) { return e.clsid == entry.clsid; });
  if (it != classes_.end()) *it = std::move(entry);
  else classes_.push_back(std::move(entry));
}

// The key ignores ASCII case: putting "Foo.Bar" over "foo.bar" replaces that entry and keeps the
// new spelling.
void ClassRegistry::Put(ProgIdEntry entry) {
  const auto it = std::find_if(prog_ids_.begin(), prog_ids_.end(),
                               [&](const auto& e) { return EqualsIgnoringAsciiCase(e.prog_id, entry.prog_id); });
  if (it != prog_ids_.end()) *it = std::move(entry);
  else prog_ids_.push_back(std::move(entry));
}

// Id and version together form the key, so versions 1.0 and 1.1 of one id live side by side.
// Versions compare as text, which makes "1.0" and "1.00" different.
void ClassRegistry::Put(TypeLibEntry entry) {
  const auto it = std::find_if(type_libs_.begin(), type_libs_.end(),
                               [&](const auto& e) { return e.id == entry.id && e.version == entry.version; });
  if (it != type_libs_.end()) *it = std::move(entry);
  else type_libs_.push_back(std::move(entry));
}

// The iid alone is the key, so an entry that names another type library replaces the earlier one.
void ClassRegistry::Put(InterfaceEntry entry) {
  const auto it =
      std::find_if(interfaces_.begin(), interfaces_.end(), [&](const auto& e) { return e.iid == entry.iid; });
  if (it != interfaces_.end()) *it = std::move(entry);
  else interfaces_.push_back(std::move(entry));
}

// Removes all matches, since a loaded file may hold duplicates. Progid entries that name this
// clsid stay, and the caller has to remove them separately.
bool ClassRegistry::RemoveClass(const Guid& clsid) {
  return std::erase_if(classes_, [&](const auto& e) { return e.clsid == clsid; }) > 0;
}

bool ClassRegistry::RemoveProgId(std::string_view prog_id) {
  return std::erase_if(prog_ids_, [&](const auto& e) { return EqualsIgnoringAsciiCase(e.prog_id, prog_id); }) > 0;
}

bool ClassRegistry::RemoveTypeLib(const Guid& id, std::string_view version) {
  return std::erase_if(type_libs_, [&](const auto& e) { return e.id == id && e.version == version; }) > 0;
}

bool ClassRegistry::RemoveInterface(const Guid& iid) {
  return std::erase_if(interfaces_, [&](const auto& e) { return e.iid == iid; }) > 0;
}

// The pointer leads into the vector, so use it before the next Put, RemoveClass or assignment to
// this registry. With duplicates the first entry wins, the same one that Put replaces.
const ClassEntry* ClassRegistry::FindClass(const Guid& clsid) const {
  const auto it = std::find_if(classes_.begin(), classes_.end(), [&](const auto& e) { return e.clsid == clsid; });
  return it != classes_.end() ? &*it : nullptr;
}

// Returns a copy, which later changes do not affect. Whether a class entry exists for that clsid
// is not checked.
std::optional<Guid> ClassRegistry::FindProgId(std::string_view prog_id) const {
  for (const auto& entry : prog_ids_) {
    if (EqualsIgnoringAsciiCase(entry.prog_id, prog_id)) return entry.clsid;
  }
  return std::nullopt;
}

// Needs the exact version text; no nearby version is tried. The pointer has the same short life as
// that of FindClass.
const TypeLibEntry* ClassRegistry::FindTypeLib(const Guid& id, std::string_view version) const {
  const auto it = std::find_if(type_libs_.begin(), type_libs_.end(),
                               [&](const auto& e) { return e.id == id && e.version == version; });
  return it != type_libs_.end() ? &*it : nullptr;
}

const InterfaceEntry* ClassRegistry::FindInterface(const Guid& iid) const {
  const auto it = std::find_if(interfaces_.begin(), interfaces_.end(), [&](const auto& e) { return e.iid == iid; });
  return it != interfaces_.end() ? &*it : nullptr;
}

// Creates neither a folder nor a lock file, so it also works where the caller may not write.
Status ReadClassRegistry(ClassRegistry& registry, std::string* why) {
  const std::string path = ClassRegistryPath();
  if (path.empty()) {
    if (why != nullptr) *why = "no class registry: " + NoBaseFolderMessage();
    return Status::kRegistryRead;
  }
  return ClassRegistry::Load(path, registry, why);
}

Status UpdateClassRegistry(const std::function<bool(ClassRegistry&)>& change, std::string* why) {
  const std::string path = ClassRegistryPath();
  if (path.empty()) {
    if (why != nullptr) *why = "no class registry: " + NoBaseFolderMessage();
    return Status::kRegistryWrite;
  }
  std::string reason;
  // The lock file lies in the registry's folder, so the folder has to exist before the lock can be
  // opened.
  if (!MakeFolders(ParentFolder(path), &reason)) {
    if (why != nullptr) *why = reason;
    return Status::kRegistryWrite;
  }
  // The lock is on a separate file because Save renames a new file over the registry. A lock on
  // the registry itself would stay with the replaced file, and another process could lock the new
  // one at the same time.
  const std::optional<FileLock> lock = FileLock::OpenAndTake(path + ".lock", FileLock::Kind::kExclusive, why);
  if (!lock) return Status::kRegistryWrite;
  ClassRegistry registry;
  // Must come after the lock, so that change sees the last saved state. A file that cannot be read
  // or parsed ends the update here and is not overwritten.
  if (const Status status = ClassRegistry::Load(path, registry, why); status != Status::kOk) return status;
  // By returning false, change says there is nothing to save. The file stays untouched and the
  // update still counts as a success.
  if (!change(registry)) return Status::kOk;
  return registry.Save(path, why);  // the lock is released on return
}

}  // namespace vp
