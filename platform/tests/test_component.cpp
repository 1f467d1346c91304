// A small component module for the tests: class "VpTest.Counter.1" with a
// dispatch interface whose methods post work to, and run, the calling
// thread's message pump; and class "VpTest.Relay.1", which can only be made
// while "VpTest.Counter.1" can be created through the class registry.

#include <array>
#include <cstdint>

#include "vp/platform/class_registry.h"
#include "vp/platform/dispatch.h"
#include "vp/platform/message_pump.h"
#include "vp/platform/module.h"

namespace {

constexpr vp::Guid kClsidCounter = vp::MakeGuid("{5E1B2C3D-4F50-4A6B-8C7D-9E0F1A2B3C4D}");
constexpr vp::Guid kClsidRelay = vp::MakeGuid("{5E1B2C3D-4F50-4A6B-8C7D-9E0F1A2B3C4F}");
constexpr vp::Guid kIidDCounter = vp::MakeGuid("{5E1B2C3D-4F50-4A6B-8C7D-9E0F1A2B3C4E}");

class ICounter {
 public:
  virtual ~ICounter() = default;
  virtual long Add(long a, long b) = 0;  // DISPID 1
  virtual long Post(long count) = 0;     // DISPID 2: posts count increments; returns count
  virtual long Pumped() = 0;             // DISPID 3: increments run so far
  virtual long Pump() = 0;               // DISPID 4: runs one message-pump step; returns 1
};

constexpr std::array<vp::ParamInfo, 2> kAddParams{{{"a", vp::VarType::kI4}, {"b", vp::VarType::kI4}}};
constexpr std::array<vp::ParamInfo, 1> kPostParams{{{"count", vp::VarType::kI4}}};
// The second field is the DISPID. It has to agree with the number for the same method in kThunks,
// because a name is resolved to a DISPID here and the call is then made by that number.
constexpr std::array<vp::MemberInfo, 4> kMembers{{
    {"Add", 1, kAddParams, vp::VarType::kI4, "method Add"},
    {"Post", 2, kPostParams, vp::VarType::kI4, "method Post"},
    {"Pumped", 3, {}, vp::VarType::kI4, "method Pumped"},
    {"Pump", 4, {}, vp::VarType::kI4, "method Pump"},
}};
constexpr vp::InterfaceInfo kCounterInfo{"_DCounter", kIidDCounter, kMembers, "test counter"};
// Maps each DISPID to a thunk for the matching ICounter method. A method added to ICounter needs a
// row here and one in kMembers, and both array sizes must grow with it.
constexpr std::array<vp::DispatchEntry<ICounter>, 4> kThunks{{
    {1, vp::DispatchThunk<&ICounter::Add>},
    {2, vp::DispatchThunk<&ICounter::Post>},
    {3, vp::DispatchThunk<&ICounter::Pumped>},
    {4, vp::DispatchThunk<&ICounter::Pump>},
}};

class Counter final : public vp::Object<vp::IDispatch>, public ICounter {
 public:
  // The token is taken from the module's counter and kept as a member, so it lives as long as the
  // object. DllCanUnloadNow asks the same counter.
  explicit Counter(vp::ModuleCounter& counter) : token_(counter.Lock()) {}

  void* QueryInterface(const vp::Guid& iid) noexcept override {
    // All three ids get the same IDispatch pointer: the counter's own interface is reached by
    // DISPID through Invoke, and ICounter is not handed out through this method. Any other id
    // gives null.
    if (iid == vp::IUnknown::kIid || iid == vp::IDispatch::kIid || iid == kIidDCounter) {
      return Hand<vp::IDispatch>(this);
    }
    return nullptr;
  }
  const vp::InterfaceInfo& GetTypeInfo() const noexcept override { return kCounterInfo; }
  vp::Status GetIDsOfNames(std::string_view name, vp::DispId& dispid) const noexcept override {
    return vp::GetIDsOfNamesFromTable(kCounterInfo, name, dispid);
  }
  vp::CallResult Invoke(vp::DispId dispid, std::span<const vp::Variant> args) noexcept override {
    return vp::InvokeFromTable<ICounter>(kCounterInfo, kThunks, *this, dispid, args);
  }

  long Add(long a, long b) override { return a + b; }
  // Queues count separate work items and returns at once. Post(3) returns 3, and pumped_ grows by
  // 3 only as the pump runs those items. A zero or negative count queues nothing and is returned
  // unchanged.
  long Post(long count) override {
    for (long i = 0; i < count; ++i) {
      // Adopt takes over a reference that already exists, so one is added first for each item. The
      // closure then owns it and keeps the object alive until the work has run, even if the caller
      // has let go of the object. Without the AddRef, the closures would release references they
      // never held.
      AddRef();
      vp::PostWork([self = vp::Ref<Counter>::Adopt(this)] { ++self->pumped_; });
    }
    return count;
  }
  long Pumped() override { return pumped_; }
  // Returns 1 however much work was run; use Pumped to see the effect.
  long Pump() override {
    vp::PumpMessages();
    return 1;
  }

 private:
  long pumped_ = 0;
  vp::ModuleCounter::Token token_;
};

// The counter is created on first use and shared by every object and entry point of this module.
// The address of this function also serves to find the module's path when registering.
vp::ModuleCounter& ThisModule() {
  static vp::ModuleCounter counter;
  return counter;
}

vp::Status CreateCounter(vp::ModuleCounter& counter, vp::Ref<vp::IUnknown>& object) {
  object = vp::MakeObject<Counter>(counter).As<vp::IUnknown>();
  return vp::Status::kOk;
}

// Like a client module that needs another class: when that class cannot be
// created, creation fails with the code of that failure.
vp::Status CreateRelay(vp::ModuleCounter& counter, vp::Ref<vp::IUnknown>& object) {
  vp::Ref<vp::IUnknown> inner;
  // The inner object is made only to prove that the class can be created, and is released on
  // return. The lookup goes through the class registry rather than calling CreateCounter directly,
  // so removing the Counter entry makes the relay fail with that same status.
  if (const vp::Status status = vp::CreateObject("VpTest.Counter.1", inner); status != vp::Status::kOk) return status;
  // The relay hands out a plain Counter, so its methods are those of VpTest.Counter.1.
  return CreateCounter(counter, object);
}

constexpr std::array<vp::ServedClass, 2> kServed{{{kClsidCounter, &CreateCounter}, {kClsidRelay, &CreateRelay}}};

}  // namespace

extern "C" {

std::uint32_t DllRegisterServer() noexcept {
  const std::string library = vp::ModulePathOf(reinterpret_cast<const void*>(&ThisModule));
  // Both classes and both ProgIDs are written within one registry update. Each class has two
  // entries that refer to each other: the ClassEntry names the ProgID, and the ProgIdEntry leads
  // back to the CLSID.
  const vp::Status status = vp::UpdateClassRegistry([&](vp::ClassRegistry& registry) {
    registry.Put(vp::ClassEntry{.clsid = kClsidCounter, .library = library, .threading_model = "Apartment",
                                .prog_id = "VpTest.Counter.1"});
    registry.Put(vp::ProgIdEntry{"VpTest.Counter.1", kClsidCounter});
    registry.Put(vp::ClassEntry{.clsid = kClsidRelay, .library = library, .threading_model = "Apartment",
                                .prog_id = "VpTest.Relay.1"});
    registry.Put(vp::ProgIdEntry{"VpTest.Relay.1", kClsidRelay});
    return true;
  });
  // Any failure is reported as kSelfRegClass, so the caller does not learn the underlying status
  // from this code.
  return static_cast<std::uint32_t>(status == vp::Status::kOk ? status : vp::Status::kSelfRegClass);
}

std::uint32_t DllUnregisterServer() noexcept {
  const vp::Status status = vp::UpdateClassRegistry([](vp::ClassRegistry& registry) {
    bool changed = registry.RemoveProgId("VpTest.Counter.1");
    // The removal stands to the left of || so that it runs even when changed is already true; the
    // other way round, short-circuiting would skip it. The callback's result is true if at least
    // one entry was removed.
    changed = registry.RemoveClass(kClsidCounter) || changed;
    changed = registry.RemoveProgId("VpTest.Relay.1") || changed;
    return registry.RemoveClass(kClsidRelay) || changed;
  });
  return static_cast<std::uint32_t>(status == vp::Status::kOk ? status : vp::Status::kSelfRegClass);
}

std::uint32_t DllGetClassObject(const vp::Guid* clsid, const vp::Guid* iid, void** factory) noexcept {
  return vp::ServeClassObject(kServed, ThisModule(), clsid, iid, factory);
}

std::uint32_t DllCanUnloadNow() noexcept {
  // kFalse is the answer "not yet" rather than an error.
  return static_cast<std::uint32_t>(ThisModule().CanUnload() ? vp::Status::kOk : vp::Status::kFalse);
}

}  // extern "C"
