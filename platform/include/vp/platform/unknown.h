#pragma once
// Objects of the component layer: COM-style interfaces with intrusive
// reference counts, and the smart pointer that holds them.
//
//   vp::Ref<vp::IDispatch> object;
//   vp::CreateObject("VOCAPROOF.VocaproofCtrl.1", object);   // module.h
//   auto events = object.As<vp::IConnectionPointContainer>();  // QueryInterface
//
// Every interface derives from IUnknown and names its identifier as the
// static member kIid. An object is created with one reference, counted up and
// down by Ref, and deletes itself when the count reaches zero.
//
// Objects served by a loaded module: Ref also carries a keep-alive handle of
// the module (see module.h). It releases the object first and the handle after,
// so the module stays loaded while any Ref to one of its objects exists.

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "vp/platform/guid.h"

namespace vp {

class IUnknown {
 public:
  static constexpr Guid kIid = MakeGuid("{00000000-0000-0000-C000-000000000046}");

  virtual std::uint32_t AddRef() noexcept = 0;
  // Deletes the object when the last reference goes.
  virtual std::uint32_t Release() noexcept = 0;
  // The interface iid of this object with one reference added for the caller,
  // or nullptr when the object does not have it. This is the one place where a
  // raw pointer crosses: Ref::As adopts it at once.
  virtual void* QueryInterface(const Guid& iid) noexcept = 0;

 protected:
  ~IUnknown() = default;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref& other) : object_(other.object_), keep_alive_(other.keep_alive_) {
    if (object_ != nullptr) object_->AddRef();
  }
  Ref(Ref&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), keep_alive_(std::move(other.keep_alive_)) {}
  // From a Ref to a derived class of the same object.
  template <class U>
    requires(!std::is_same_v<U, T> && std::is_convertible_v<U*, T*>)
  Ref(Ref<U> other) noexcept  // NOLINT: implicit upcast like T* from U*
      : object_(other.Detach()), keep_alive_(other.keep_alive()) {}
  Ref& operator=(Ref other) noexcept {
    swap(other);
    return *this;
  }
  ~Ref() { reset(); }

  // Takes over one reference that the caller already owns (a fresh object, or
  // the result of QueryInterface or of a class factory).
  static Ref Adopt(T* object, std::shared_ptr<const void> keep_alive = {}) {
    Ref ref;
    ref.object_ = object;
    ref.keep_alive_ = object != nullptr ? std::move(keep_alive) : nullptr;
    return ref;
  }

  // Releases the object, then the module keep-alive.
  void reset() noexcept {
    if (T* object = std::exchange(object_, nullptr); object != nullptr) object->Release();
    keep_alive_.reset();
  }

  // QueryInterface: the same object as interface U, or an empty Ref.
  template <class U>
  Ref<U> As() const {
    if (object_ == nullptr) return {};
    return Ref<U>::Adopt(static_cast<U*>(object_->QueryInterface(U::kIid)), keep_alive_);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  const std::shared_ptr<const void>& keep_alive() const { return keep_alive_; }

  void swap(Ref& other) noexcept {
    std::swap(object_, other.object_);
    keep_alive_.swap(other.keep_alive_);
  }

  // Gives up the reference without releasing it (used by the upcast).
  T* Detach() noexcept { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
  std::shared_ptr<const void> keep_alive_;
};

// Base of an object implementing Interfaces: the reference count and the
// self-deletion. The final class implements QueryInterface.
template <class... Interfaces>
class Object : public Interfaces... {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  std::uint32_t AddRef() noexcept final { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() noexcept final {
    const std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;  // the object owns itself through its count
    return left;
  }

 protected:
  virtual ~Object() = default;

  // For QueryInterface: iface with one reference added, as void*.
  template <class I>
  void* Hand(I* iface) noexcept {
    AddRef();
    return iface;
  }

 private:
  std::atomic<std::uint32_t> refs_{1};
};

// Creates an object of class T (derived from Object<...>) holding its first reference.
template <class T, class... Args>
Ref<T> MakeObject(Args&&... args) {
  return Ref<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Live objects and server locks of one module, for DllCanUnloadNow. Every
// object and class factory of the module holds a Token while it lives.
class ModuleCounter {
 public:
  class Token {
   public:
    explicit Token(ModuleCounter& counter) : counter_(&counter) { counter_->count_.fetch_add(1); }
    Token(const Token& other) : Token(*other.counter_) {}
    Token& operator=(const Token&) = delete;
    ~Token() { counter_->count_.fetch_sub(1); }

   private:
    ModuleCounter* counter_;  // not owned: the module's counter outlives its objects
  };

  Token Lock() { return Token(*this); }
  // Server locks (IClassFactory::LockServer) outside any object's lifetime.
  void AddLock() { count_.fetch_add(1); }
  void RemoveLock() { count_.fetch_sub(1); }
  bool CanUnload() const { return count_.load() == 0; }
  long Count() const { return count_.load(); }

 private:
  std::atomic<long> count_{0};
};

}  // namespace vp
