/*
 * Loads shared libraries that export the four Dll entry points, creates objects from them, and
 * supplies the serving side that such a library needs. CreateObject turns a ProgID or CLSID into a
 * registry entry, loads its library, asks it for a class factory and lets the factory make the
 * object. On the serving side, ServeClassObject answers that request with a ClassFactory tied to
 * the library's ModuleCounter. The Module is passed along with the references made from it,
 * because their code must stay mapped while they are used.
 */
#include "vp/platform/module.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "vp/platform/class_registry.h"

namespace vp {
namespace {

// Factory for one class: it wraps a creation function and holds a counter token for as long as it
// exists. The counter is kept by reference, so it must outlive the factory.
class ClassFactory final : public Object<IClassFactory> {
 public:
  ClassFactory(CreateFn create, ModuleCounter& counter)
      : create_(create), counter_(counter), token_(counter.Lock()) {}

  void* QueryInterface(const Guid& iid) noexcept override {
    if (iid == IUnknown::kIid || iid == IClassFactory::kIid) return Hand<IClassFactory>(this);
    return nullptr;
  }

  Status CreateInstance(Ref<IUnknown>& object) noexcept override {
    // The method is noexcept, so an escaping exception would end the process; it is turned into a
    // status instead. object is assigned only after a full success.
    try {
      Ref<IUnknown> created;
      const Status status = create_(counter_, created);
      if (!Succeeded(status)) return status;
      if (!created) return Status::kFail;  // success without an object
      object = std::move(created);
      return Status::kOk;
    } catch (const std::bad_alloc&) {
      return Status::kOutOfMemory;
    } catch (...) {
      return Status::kFail;
    }
  }

  Status LockServer(bool lock) noexcept override {
    if (lock) counter_.AddLock();
    else counter_.RemoveLock();
    return Status::kOk;
  }

 private:
  CreateFn create_;
  ModuleCounter& counter_;
  ModuleCounter::Token token_;
};

std::string LoaderError() {
  // dlerror clears the pending message when read, so it is called once and its result kept.
  const char* message = ::dlerror();
  return message != nullptr ? message : "unknown loader error";
}

}  // namespace

void ModuleCloser::operator()(void* handle) const {
  // The question is put to the module's own code, so it must come before dlclose. A null pointer
  // means loading stopped before all the entry points were found, and the handle is closed without
  // asking.
  if (can_unload_now == nullptr || can_unload_now() == static_cast<std::uint32_t>(Status::kOk)) ::dlclose(handle);
  // Otherwise the module stays mapped: something still uses its code.
}

Status Module::Load(const std::string& path, std::shared_ptr<Module>& module, std::string* why) {
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call.
  std::unique_ptr<void, ModuleCloser> handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle) {
    if (why != nullptr) *why = LoaderError();
    return Status::kModuleNotFound;
  }
  auto loaded = std::make_shared<Module>(Key{});
  loaded->path_ = path;
  struct Export {
    const char* name;
    void** target;
  };
  void* symbols[4] = {};
  const Export exports[] = {{"DllRegisterServer", &symbols[0]},
                            {"DllUnregisterServer", &symbols[1]},
                            {"DllGetClassObject", &symbols[2]},
                            {"DllCanUnloadNow", &symbols[3]}};
  // One missing export refuses the whole library, and handle's deleter closes it on that return.
  for (const auto& e : exports) {
    *e.target = ::dlsym(handle.get(), e.name);
    if (*e.target == nullptr) {
      if (why != nullptr) *why = path + ": no entry point " + e.name;
      return Status::kEntryPointNotFound;
    }
  }
  loaded->register_ = reinterpret_cast<DllRegisterServerFn>(symbols[0]);
  loaded->unregister_ = reinterpret_cast<DllUnregisterServerFn>(symbols[1]);
  loaded->get_class_object_ = reinterpret_cast<DllGetClassObjectFn>(symbols[2]);
  loaded->can_unload_now_ = reinterpret_cast<DllCanUnloadNowFn>(symbols[3]);
  // Set on handle before the move below, which carries the deleter along with the pointer.
  handle.get_deleter().can_unload_now = loaded->can_unload_now_;
  loaded->handle_ = std::move(handle);
  module = std::move(loaded);
  return Status::kOk;
}

Status Module::RegisterServer() const { return static_cast<Status>(register_()); }

Status Module::UnregisterServer() const { return static_cast<Status>(unregister_()); }

bool Module::CanUnloadNow() const { return can_unload_now_() == static_cast<std::uint32_t>(Status::kOk); }

Status Module::GetClassObject(const Guid& clsid, Ref<IClassFactory>& factory) {
  void* raw = nullptr;
  // Only kOk counts here; another success code is returned as it is and leaves factory untouched.
  const auto status = static_cast<Status>(get_class_object_(&clsid, &IClassFactory::kIid, &raw));
  if (status != Status::kOk) return status;
  if (raw == nullptr) return Status::kClassNotAvailable;
  // The library hands over a reference it has already counted, so it is adopted. The cast from
  // void* is valid only if the library stored an IClassFactory pointer, as ServeClassObject does.
  factory = Ref<IClassFactory>::Adopt(static_cast<IClassFactory*>(raw), shared_from_this());
  return Status::kOk;
}

Status ClassIdFromName(std::string_view class_name, Guid& clsid, std::string* why) {
  // A leading brace selects CLSID parsing, with no registry read; other text, even empty, is
  // looked up as a ProgID.
  if (!class_name.empty() && class_name.front() == '{') {
    const auto parsed = Guid::Parse(class_name);
    if (!parsed) {
      if (why != nullptr) *why = std::string(class_name) + ": not a CLSID";
      return Status::kInvalidClassString;
    }
    clsid = *parsed;
    return Status::kOk;
  }
  ClassRegistry registry;
  if (const Status status = ReadClassRegistry(registry, why); status != Status::kOk) return status;
  const auto found = registry.FindProgId(class_name);
  if (!found) {
    if (why != nullptr) *why = std::string(class_name) + ": no such ProgID in " + ClassRegistryPath();
    return Status::kInvalidClassString;
  }
  clsid = *found;
  return Status::kOk;
}

Status CreateObject(std::string_view class_name, Ref<IUnknown>& object, std::string* why) {
  Guid clsid;
  if (const Status status = ClassIdFromName(class_name, clsid, why); status != Status::kOk) return status;
  ClassRegistry registry;
  if (const Status status = ReadClassRegistry(registry, why); status != Status::kOk) return status;
  const ClassEntry* entry = registry.FindClass(clsid);
  // An entry without a library has nothing to load, so it is treated as unregistered.
  if (entry == nullptr || entry->library.empty()) {
    if (why != nullptr) *why = clsid.ToString() + ": class not registered in " + ClassRegistryPath();
    return Status::kClassNotRegistered;
  }
  // A relative name would be searched through the loader's path and could load another file.
  if (entry->library.front() != '/') {
    if (why != nullptr) {
      *why = clsid.ToString() + ": the registered library \"" + entry->library + "\" is not an absolute path (" +
             ClassRegistryPath() + ")";
    }
    return Status::kClassNotRegistered;
  }
  std::shared_ptr<Module> module;
  if (const Status status = Module::Load(entry->library, module, why); status != Status::kOk) return status;
  Ref<IClassFactory> factory;
  if (const Status status = module->GetClassObject(clsid, factory); status != Status::kOk) {
    if (why != nullptr) *why = entry->library + " does not serve " + clsid.ToString();
    return status;
  }
  Ref<IUnknown> created;
  if (const Status status = factory->CreateInstance(created); status != Status::kOk) {
    if (why != nullptr) {
      *why = clsid.ToString() + ": the object could not be created: " + std::string(StatusMessage(status)) + " (" +
             StatusCode(status) + ")";
    }
    return status;
  }
  // Rebuilds the reference with the module attached, since the local shared_ptr ends with this
  // call.
  object = Ref<IUnknown>::Adopt(created.Detach(), module);
  return Status::kOk;
}

std::uint32_t ServeClassObject(std::span<const ServedClass> classes, ModuleCounter& counter, const Guid* clsid,
                               const Guid* iid, void** factory) noexcept {
  if (factory == nullptr) return static_cast<std::uint32_t>(Status::kInvalidArgument);
  *factory = nullptr;
  // *factory is already null here, so the failure returns below leave the caller no stale pointer.
  if (clsid == nullptr || iid == nullptr) return static_cast<std::uint32_t>(Status::kInvalidArgument);
  if (*iid != IClassFactory::kIid && *iid != IUnknown::kIid) return static_cast<std::uint32_t>(Status::kNoInterface);
  for (const auto& served : classes) {
    if (served.clsid != *clsid) continue;
    try {
      Ref<ClassFactory> made = MakeObject<ClassFactory>(served.create, counter);
      *factory = static_cast<IClassFactory*>(made.Detach());  // the caller adopts this reference
      return static_cast<std::uint32_t>(Status::kOk);
    } catch (...) {
      return static_cast<std::uint32_t>(Status::kOutOfMemory);
    }
  }
  return static_cast<std::uint32_t>(Status::kClassNotAvailable);
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  // realpath with a null buffer allocates with malloc, hence free as the deleter. If it fails, the
  // loader's own name is returned.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(info.dli_fname, nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string(info.dli_fname);
}

}  // namespace vp
