#pragma once
// Component modules: shared objects that serve classes, and creating objects
// from them by CLSID or ProgID through the class registry.
//
// A module exports four entry points with C linkage (codes are Status values):
//
//   std::uint32_t DllRegisterServer();    // enters its classes in the class registry
//   std::uint32_t DllUnregisterServer();  // removes exactly its entries again
//   std::uint32_t DllGetClassObject(const vp::Guid* clsid, const vp::Guid* iid, void** factory);
//   std::uint32_t DllCanUnloadNow();      // kOk when no object or lock of it lives, else kFalse
//
// Host side:
//
//   vp::Ref<vp::IDispatch> engine;
//   std::string why;
//   if (vp::CreateObject("VOCAPROOF.VocaproofCtrl.1", engine, &why) != vp::Status::kOk) { ... why ... }
//
// The returned Ref keeps the module loaded (Ref::keep_alive). A module is
// unloaded when its last keep-alive goes and DllCanUnloadNow agrees; when the
// module still reports live objects (someone holds a reference outside a
// Ref), it stays loaded rather than pull code from under them.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vp/platform/dispatch.h"
#include "vp/platform/guid.h"
#include "vp/platform/status.h"
#include "vp/platform/unknown.h"

namespace vp {

class IClassFactory : public IUnknown {
 public:
  static constexpr Guid kIid = MakeGuid("{00000001-0000-0000-C000-000000000046}");

  // A new, independent object, as its IUnknown; on failure the code that says
  // why (kFail when the class gave no reason).
  virtual Status CreateInstance(Ref<IUnknown>& object) noexcept = 0;
  // Holds the module loaded (lock) or lets it go (unlock).
  virtual Status LockServer(bool lock) noexcept = 0;

 protected:
  ~IClassFactory() = default;
};

extern "C" {
using DllRegisterServerFn = std::uint32_t (*)();
using DllUnregisterServerFn = std::uint32_t (*)();
using DllGetClassObjectFn = std::uint32_t (*)(const Guid* clsid, const Guid* iid, void** factory);
using DllCanUnloadNowFn = std::uint32_t (*)();
}

// Closes a dlopen handle, unless the module still reports live objects.
struct ModuleCloser {
  DllCanUnloadNowFn can_unload_now = nullptr;
  void operator()(void* handle) const;
};

// A loaded module file (dlopen). Owned through shared_ptr: every object Ref
// created from it holds one.
class Module : public std::enable_shared_from_this<Module> {
  struct Key {};  // only Load constructs modules

 public:
  // Loads the file at path. kModuleNotFound (why: the loader's message) or
  // kEntryPointNotFound (why: which one) on failure.
  static Status Load(const std::string& path, std::shared_ptr<Module>& module, std::string* why = nullptr);

  explicit Module(Key) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() = default;

  Status RegisterServer() const;
  Status UnregisterServer() const;
  // The class factory of clsid; the Ref keeps this module loaded.
  Status GetClassObject(const Guid& clsid, Ref<IClassFactory>& factory);
  bool CanUnloadNow() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::unique_ptr<void, ModuleCloser> handle_;
  DllRegisterServerFn register_ = nullptr;
  DllUnregisterServerFn unregister_ = nullptr;
  DllGetClassObjectFn get_class_object_ = nullptr;
  DllCanUnloadNowFn can_unload_now_ = nullptr;
};

// The CLSID of class_name: a CLSID in braces, or a ProgID found in the class
// registry. kInvalidClassString when it is neither; kRegistryRead.
Status ClassIdFromName(std::string_view class_name, Guid& clsid, std::string* why = nullptr);

// Creates a new object of class_name (ProgID or "{CLSID}") from the module
// that the class registry names for it, as its IUnknown. An entry whose
// library is not an absolute path counts as not registered. Codes:
// kInvalidClassString, kClassNotRegistered, kRegistryRead, kModuleNotFound,
// kEntryPointNotFound, kClassNotAvailable, or the code with which the class
// factory failed (why names it).
Status CreateObject(std::string_view class_name, Ref<IUnknown>& object, std::string* why = nullptr);

// The same, asking for interface T (kNoInterface when the object lacks it).
template <class T>
Status CreateObject(std::string_view class_name, Ref<T>& object, std::string* why = nullptr) {
  Ref<IUnknown> unknown;
  if (const Status status = CreateObject(class_name, unknown, why); status != Status::kOk) return status;
  Ref<T> typed = unknown.As<T>();
  if (!typed) {
    if (why != nullptr) *why = std::string(class_name) + ": the object does not support the requested interface";
    return Status::kNoInterface;
  }
  object = std::move(typed);
  return Status::kOk;
}

// ---------------------------------------------------------------------------
// Module side.

// One class a module serves: its CLSID and how to make a new object. create
// sets object and returns kOk, or returns the code that says why there is no
// object (for example the code of an object it could not create in turn); the
// class factory's CreateInstance passes that code on.
using CreateFn = Status (*)(ModuleCounter& counter, Ref<IUnknown>& object);
struct ServedClass {
  Guid clsid;
  CreateFn create;
};

// DllGetClassObject of a module serving classes: a class factory for clsid
// (as IClassFactory; iid must be IClassFactory or IUnknown). Never throws.
std::uint32_t ServeClassObject(std::span<const ServedClass> classes, ModuleCounter& counter, const Guid* clsid,
                               const Guid* iid, void** factory) noexcept;

// Absolute path of the module file that contains address (dladdr + realpath);
// empty when it cannot be found.
std::string ModulePathOf(const void* address);

}  // namespace vp
