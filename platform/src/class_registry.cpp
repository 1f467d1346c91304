#include "vp/platform/class_registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <pugixml.hpp>

#include "vp/platform/file_io.h"
#include "vp/platform/system_dir.h"

namespace vp {
namespace {

constexpr const char* kRootName = "classregistry";
constexpr const char* kFormatVersion = "1";
constexpr const char* kRegistryFileName = "/vocaproof/classes.xml";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string HexText(std::uint32_t value) {
  std::array<char, 8> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16);
  (void)ec;  // 8 digits hold 32 bits
  const std::string hex(digits.data(), end);
  return "0x" + std::string(8 - hex.size(), '0') + hex;
}

std::string DecimalText(long long value) {
  std::array<char, 24> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  (void)ec;
  return std::string(digits.data(), end);
}

// Reading: each helper records the first problem in `error` and returns a default.
struct Reader {
  std::string error;

  void Fail(const pugi::xml_node& node, std::string_view attribute, std::string_view what) {
    if (error.empty()) {
      error.append("<").append(node.name()).append("> attribute \"");
      error.append(attribute).append("\": ").append(what);
    }
  }
  std::string Text(const pugi::xml_node& node, const char* name) { return node.attribute(name).value(); }
  Guid RequiredGuid(const pugi::xml_node& node, const char* name) {
    const auto guid = Guid::Parse(node.attribute(name).value());
    if (!guid) Fail(node, name, "missing or not a GUID");
    return guid.value_or(Guid());
  }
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
    if (text.empty()) return 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      text.remove_prefix(2);
      base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size()) Fail(node, name, "not an unsigned number");
    return value;
  }
  bool Flag(const pugi::xml_node& node, const char* name) {
    const std::string_view text = node.attribute(name).value();
    if (text.empty() || text == "false") return false;
    if (text == "true") return true;
    Fail(node, name, "neither true nor false");
    return false;
  }
};

// Replaces the registry file at path with content through an owner-only
// temporary beside it, synced before the rename; the rename itself is then
// made durable too.
bool ReplaceFile(const std::string& path, std::string_view content, std::string* why) {
  auto file = ReplacementFile::Create(path, kOwnerOnlyFileMode);
  if (!file) {
    if (why != nullptr) *why = ErrnoMessage("cannot create a temporary file in " + ParentFolder(path));
    return false;
  }
  if (!file->WriteAll(content) || !file->Finish(ReplacementFile::Sync::kToDisk)) {
    if (why != nullptr) *why = ErrnoMessage("cannot write " + file->temp_path());
    return false;
  }
  if (!file->Commit()) {
    if (why != nullptr) *why = ErrnoMessage("cannot replace " + path);
    return false;
  }
  // A failure here loses nothing already visible.
  if (const UniqueFd folder(::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.valid()) {
    ::fsync(folder.get());
  }
  return true;
}

}  // namespace

std::string ClassRegistryPath() {
  if (const char* path = std::getenv("VOCAPROOF_CLASS_REGISTRY"); path != nullptr && *path != '\0') return path;
  return ConfigHome() + kRegistryFileName;
}

Status ClassRegistry::Load(const std::string& path, ClassRegistry& registry, std::string* why) {
  const std::optional<std::string> content = ReadRegularFile(path);
  if (!content) {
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
  ClassRegistry result;
  Reader read;
  for (const pugi::xml_node& node : root.children()) {
    const std::string_view name = node.name();
    if (name == "class") {
      ClassEntry entry;
      entry.clsid = read.RequiredGuid(node, "clsid");
      entry.library = read.Text(node, "library");
      entry.threading_model = read.Text(node, "threading-model");
      entry.prog_id = read.Text(node, "progid");
      entry.user_type_name = read.Text(node, "user-type-name");
      entry.help = read.Text(node, "help");
      entry.type_library = read.OptionalGuid(node, "typelib");
      entry.type_library_version = read.Text(node, "typelib-version");
      entry.misc_status = read.Unsigned(node, "misc-status");
      entry.toolbox_bitmap = static_cast<int>(read.Unsigned(node, "toolbox-bitmap"));
      entry.insertable = read.Flag(node, "insertable");
      entry.control = read.Flag(node, "control");
      result.classes_.push_back(std::move(entry));
    } else if (name == "progid") {
      result.prog_ids_.push_back({read.Text(node, "name"), read.RequiredGuid(node, "clsid")});
    } else if (name == "typelib") {
      TypeLibEntry entry;
      entry.id = read.RequiredGuid(node, "id");
      entry.version = read.Text(node, "version");
      entry.locale = read.Unsigned(node, "locale");
      entry.flags = read.Unsigned(node, "flags");
      entry.library = read.Text(node, "library");
      entry.help = read.Text(node, "help");
      entry.help_file = read.Text(node, "help-file");
      result.type_libs_.push_back(std::move(entry));
    } else if (name == "interface") {
      InterfaceEntry entry;
      entry.iid = read.RequiredGuid(node, "iid");
      entry.name = read.Text(node, "name");
      entry.help = read.Text(node, "help");
      entry.type_library = read.RequiredGuid(node, "typelib");
      entry.type_library_version = read.Text(node, "typelib-version");
      result.interfaces_.push_back(std::move(entry));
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
  auto declaration = doc.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  auto root = doc.append_child(kRootName);
  root.append_attribute("version") = kFormatVersion;
  auto set = [](pugi::xml_node& node, const char* name, const std::string& value) {
    node.append_attribute(name) = value.c_str();
  };
  for (const auto& entry : classes_) {
    auto node = root.append_child("class");
    set(node, "clsid", entry.clsid.ToString());
    set(node, "library", entry.library);
    set(node, "threading-model", entry.threading_model);
    set(node, "progid", entry.prog_id);
    set(node, "user-type-name", entry.user_type_name);
    set(node, "help", entry.help);
    if (entry.type_library) {
      set(node, "typelib", entry.type_library->ToString());
      set(node, "typelib-version", entry.type_library_version);
    }
    set(node, "misc-status", HexText(entry.misc_status));
    set(node, "toolbox-bitmap", DecimalText(entry.toolbox_bitmap));
    set(node, "insertable", entry.insertable ? "true" : "false");
    set(node, "control", entry.control ? "true" : "false");
  }
  for (const auto& entry : prog_ids_) {
    auto node = root.append_child("progid");
    set(node, "name", entry.prog_id);
    set(node, "clsid", entry.clsid.ToString());
  }
  for (const auto& entry : type_libs_) {
    auto node = root.append_child("typelib");
    set(node, "id", entry.id.ToString());
    set(node, "version", entry.version);
    set(node, "locale", DecimalText(entry.locale));
    set(node, "flags", DecimalText(entry.flags));
    set(node, "library", entry.library);
    set(node, "help", entry.help);
    set(node, "help-file", entry.help_file);
  }
  for (const auto& entry : interfaces_) {
    auto node = root.append_child("interface");
    set(node, "iid", entry.iid.ToString());
    set(node, "name", entry.name);
    set(node, "help", entry.help);
    set(node, "typelib", entry.type_library.ToString());
    set(node, "typelib-version", entry.type_library_version);
  }

  struct StringWriter final : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
  } writer;
  doc.save(writer, "  ", pugi::format_default, pugi::encoding_utf8);

  std::string reason;
  if (!MakeFolders(ParentFolder(path), &reason) ||
      !ReplaceFile(path, writer.text, &reason)) {
    if (why != nullptr) *why = reason;
    return Status::kRegistryWrite;
  }
  return Status::kOk;
}

void ClassRegistry::Put(ClassEntry entry) {
  const auto it = std::find_if(classes_.begin(), classes_.end(), [&](const auto& e) { return e.clsid == entry.clsid; });
  if (it != classes_.end()) *it = std::move(entry);
  else classes_.push_back(std::move(entry));
}

void ClassRegistry::Put(ProgIdEntry entry) {
  const auto it = std::find_if(prog_ids_.begin(), prog_ids_.end(),
                               [&](const auto& e) { return EqualsIgnoringCase(e.prog_id, entry.prog_id); });
  if (it != prog_ids_.end()) *it = std::move(entry);
  else prog_ids_.push_back(std::move(entry));
}

void ClassRegistry::Put(TypeLibEntry entry) {
  const auto it = std::find_if(type_libs_.begin(), type_libs_.end(),
                               [&](const auto& e) { return e.id == entry.id && e.version == entry.version; });
  if (it != type_libs_.end()) *it = std::move(entry);
  else type_libs_.push_back(std::move(entry));
}

void ClassRegistry::Put(InterfaceEntry entry) {
  const auto it =
      std::find_if(interfaces_.begin(), interfaces_.end(), [&](const auto& e) { return e.iid == entry.iid; });
  if (it != interfaces_.end()) *it = std::move(entry);
  else interfaces_.push_back(std::move(entry));
}

bool ClassRegistry::RemoveClass(const Guid& clsid) {
  return std::erase_if(classes_, [&](const auto& e) { return e.clsid == clsid; }) > 0;
}

bool ClassRegistry::RemoveProgId(std::string_view prog_id) {
  return std::erase_if(prog_ids_, [&](const auto& e) { return EqualsIgnoringCase(e.prog_id, prog_id); }) > 0;
}

bool ClassRegistry::RemoveTypeLib(const Guid& id, std::string_view version) {
  return std::erase_if(type_libs_, [&](const auto& e) { return e.id == id && e.version == version; }) > 0;
}

bool ClassRegistry::RemoveInterface(const Guid& iid) {
  return std::erase_if(interfaces_, [&](const auto& e) { return e.iid == iid; }) > 0;
}

const ClassEntry* ClassRegistry::FindClass(const Guid& clsid) const {
  const auto it = std::find_if(classes_.begin(), classes_.end(), [&](const auto& e) { return e.clsid == clsid; });
  return it != classes_.end() ? &*it : nullptr;
}

std::optional<Guid> ClassRegistry::FindProgId(std::string_view prog_id) const {
  for (const auto& entry : prog_ids_) {
    if (EqualsIgnoringCase(entry.prog_id, prog_id)) return entry.clsid;
  }
  return std::nullopt;
}

const TypeLibEntry* ClassRegistry::FindTypeLib(const Guid& id, std::string_view version) const {
  const auto it = std::find_if(type_libs_.begin(), type_libs_.end(),
                               [&](const auto& e) { return e.id == id && e.version == version; });
  return it != type_libs_.end() ? &*it : nullptr;
}

const InterfaceEntry* ClassRegistry::FindInterface(const Guid& iid) const {
  const auto it = std::find_if(interfaces_.begin(), interfaces_.end(), [&](const auto& e) { return e.iid == iid; });
  return it != interfaces_.end() ? &*it : nullptr;
}

Status ReadClassRegistry(ClassRegistry& registry, std::string* why) {
  return ClassRegistry::Load(ClassRegistryPath(), registry, why);
}

Status UpdateClassRegistry(const std::function<bool(ClassRegistry&)>& change, std::string* why) {
  const std::string path = ClassRegistryPath();
  std::string reason;
  if (!MakeFolders(ParentFolder(path), &reason)) {
    if (why != nullptr) *why = reason;
    return Status::kRegistryWrite;
  }
  const std::string lock_path = path + ".lock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) {
    if (why != nullptr) *why = ErrnoMessage("cannot open " + lock_path);
    return Status::kRegistryWrite;
  }
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      if (why != nullptr) *why = ErrnoMessage("cannot lock " + lock_path);
      return Status::kRegistryWrite;
    }
  }
  ClassRegistry registry;
  if (const Status status = ClassRegistry::Load(path, registry, why); status != Status::kOk) return status;
  if (!change(registry)) return Status::kOk;
  return registry.Save(path, why);  // the lock goes with the descriptor
}

}  // namespace vp
