// Modules, creation by ProgID and CLSID through the class registry, lifetime
// across dlopen, and the message pump shared between the program and a module.

#include "vp/platform/module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "vp/platform/class_registry.h"
#include "vp/platform/message_pump.h"
#include "vp/testing/scoped_test_home.h"

namespace vp {
namespace {

// Both identifiers must match what the library at VP_TEST_COMPONENT registers, since the tests use
// them to reach the same class.
constexpr std::string_view kProgId = "VpTest.Counter.1";
constexpr std::string_view kClsidText = "{5E1B2C3D-4F50-4A6B-8C7D-9E0F1A2B3C4D}";

// Looks the member up by name and invokes it, recording any failure. It uses EXPECT because
// gtest's ASSERT macros need a function that returns void; after a failed check it still continues
// and returns whatever value the result holds.
Variant Call(IDispatch& object, std::string_view name, std::vector<Variant> args = {}) {
  DispId dispid = 0;
  EXPECT_EQ(object.GetIDsOfNames(name, dispid), Status::kOk) << name;
  const CallResult result = object.Invoke(dispid, args);
  EXPECT_TRUE(result.ok()) << result.message;
  return result.value;
}

// The private home gives each test its own class registry, so a test starts with no classes
// registered and has to call Register when it wants the component.
class ModuleTest : public ::testing::Test {
 protected:
  // The module pointer is dropped on return, but the registry entries stay, and CreateObject later
  // finds the library through them.
  void Register() {
    std::shared_ptr<Module> module;
    std::string why;
    ASSERT_EQ(Module::Load(VP_TEST_COMPONENT, module, &why), Status::kOk) << why;
    ASSERT_EQ(module->RegisterServer(), Status::kOk);
  }

  testing::ScopedTestHome home_;
};

TEST_F(ModuleTest, CreatesRegisteredClassesByProgIdAndClsid) {
  Ref<IDispatch> object;
  std::string why;
  // Three failures are kept apart: an unknown ProgID and a malformed CLSID are both invalid class
  // strings, whereas a well-formed CLSID without an entry is a class that is not registered.
  EXPECT_EQ(CreateObject(kProgId, object, &why), Status::kInvalidClassString);
  EXPECT_EQ(CreateObject(kClsidText, object), Status::kClassNotRegistered);
  EXPECT_EQ(CreateObject("{not-a-guid}", object), Status::kInvalidClassString);

  Register();
  Ref<IDispatch> first;
  Ref<IDispatch> second;
  // The lower-case spelling shows that ProgIDs are matched without regard to case.
  ASSERT_EQ(CreateObject("vptest.counter.1", first, &why), Status::kOk) << why;
  ASSERT_EQ(CreateObject(kClsidText, second, &why), Status::kOk) << why;
  EXPECT_EQ(Call(*first, "Add", {Variant("40"), Variant(2)}), Variant(42));
  // Each creation is a new, independent object.
  Call(*first, "Post", {Variant(2)});
  // Posted work only waits in the queue until this call, so Pumped can reach 2 for the first
  // object while the second stays at 0.
  RunPostedWork();
  EXPECT_EQ(Call(*first, "Pumped"), Variant(2));
  EXPECT_EQ(Call(*second, "Pumped"), Variant(0));
  Ref<IConnectionPointContainer> none;
  // The class is registered and can be created, so the failure comes only from the interface asked
  // for.
  EXPECT_EQ(CreateObject(kProgId, none), Status::kNoInterface);

  // Unregistering removes exactly the module's entries.
  std::shared_ptr<Module> module;
  ASSERT_EQ(Module::Load(VP_TEST_COMPONENT, module), Status::kOk);
  ASSERT_EQ(module->UnregisterServer(), Status::kOk);
  ClassRegistry registry;
  ASSERT_EQ(ReadClassRegistry(registry), Status::kOk);
  EXPECT_TRUE(registry.empty());
  EXPECT_EQ(CreateObject(kProgId, object), Status::kInvalidClassString);
}

TEST_F(ModuleTest, ModuleStaysLoadedWhileItsObjectsLive) {
  Register();
  std::shared_ptr<Module> module;
  ASSERT_EQ(Module::Load(VP_TEST_COMPONENT, module), Status::kOk);
  // Holding the Module pointer does not count as use; objects, class factories and server locks
  // do.
  EXPECT_TRUE(module->CanUnloadNow());
  {
    Ref<IDispatch> object;
    ASSERT_EQ(CreateObject(kProgId, object), Status::kOk);
    EXPECT_FALSE(module->CanUnloadNow());
    // The second reference keeps the object alive after the first is reset, so the module must
    // remain busy and its code callable.
    Ref<IDispatch> copy = object;
    object.reset();
    EXPECT_FALSE(module->CanUnloadNow());
    EXPECT_EQ(Call(*copy, "Add", {Variant(1), Variant(1)}), Variant(2));
  }
  EXPECT_TRUE(module->CanUnloadNow());

  Ref<IClassFactory> factory;
  ASSERT_EQ(module->GetClassObject(*Guid::Parse(kClsidText), factory), Status::kOk);
  EXPECT_FALSE(module->CanUnloadNow());  // a live class factory holds the module
  factory->LockServer(true);
  factory.reset();
  EXPECT_FALSE(module->CanUnloadNow());  // so does a server lock
  // The lock belongs to the module and not to the factory that took it, so a new factory can
  // release it. That factory must then be dropped too before the module is idle.
  ASSERT_EQ(module->GetClassObject(*Guid::Parse(kClsidText), factory), Status::kOk);
  factory->LockServer(false);
  factory.reset();
  EXPECT_TRUE(module->CanUnloadNow());
  EXPECT_EQ(module->GetClassObject(Guid(), factory), Status::kClassNotAvailable);
}

TEST_F(ModuleTest, ReportsLibrariesThatCannotServe) {
  std::string why;
  std::shared_ptr<Module> module;
  EXPECT_EQ(Module::Load(home_.Path("missing.so"), module, &why), Status::kModuleNotFound);
  EXPECT_NE(why.find("missing.so"), std::string::npos) << why;
  // The maths library loads without trouble but lacks the required exports, so the failure is a
  // missing entry point and not a missing module.
  EXPECT_EQ(Module::Load("libm.so.6", module, &why), Status::kEntryPointNotFound);
  EXPECT_NE(why.find("DllRegisterServer"), std::string::npos) << why;

  // A registered class whose library has gone.
  ASSERT_EQ(UpdateClassRegistry([&](ClassRegistry& registry) {
              registry.Put(ClassEntry{.clsid = *Guid::Parse(kClsidText), .library = home_.Path("gone.so")});
              // This ProgID entry is used twice: the second update below replaces just the class
              // entry for the same CLSID, so the lookup by ProgID still leads to it.
              registry.Put(ProgIdEntry{std::string(kProgId), *Guid::Parse(kClsidText)});
              return true;
            }),
            Status::kOk);
  Ref<IDispatch> object;
  EXPECT_EQ(CreateObject(kProgId, object, &why), Status::kModuleNotFound);
  EXPECT_FALSE(object);

  // A relative library name is refused, not searched through the loader's path.
  ASSERT_EQ(UpdateClassRegistry([&](ClassRegistry& registry) {
              registry.Put(ClassEntry{.clsid = *Guid::Parse(kClsidText), .library = "libm.so.6"});
              return true;
            }),
            Status::kOk);
  EXPECT_EQ(CreateObject(kProgId, object, &why), Status::kClassNotRegistered);
  EXPECT_NE(why.find("\"libm.so.6\" is not an absolute path"), std::string::npos) << why;
}

TEST_F(ModuleTest, AClassThatCannotBeMadeReportsWhy) {
  Register();
  Ref<IDispatch> object;
  std::string why;
  // Creation succeeds while both classes are registered, which pins the later failure on the one
  // entry removed below.
  ASSERT_EQ(CreateObject("VpTest.Relay.1", object, &why), Status::kOk) << why;
  object.reset();

  // The relay needs VpTest.Counter.1; without it, creation fails with the code of that failure.
  ASSERT_EQ(UpdateClassRegistry([](ClassRegistry& registry) { return registry.RemoveProgId(kProgId); }), Status::kOk);
  // The relay's own registration is intact, so this code comes from its inner creation of the
  // counter and is passed outwards instead of being replaced by a general failure.
  EXPECT_EQ(CreateObject("VpTest.Relay.1", object, &why), Status::kInvalidClassString);
  EXPECT_FALSE(object);
  EXPECT_NE(why.find("could not be created: invalid class string"), std::string::npos) << why;
}

TEST(MessagePumpTest, RunsPostedWorkInOrderUntilEmpty) {
  std::vector<int> ran;
  PostWork([&] {
    ran.push_back(1);
    PostWork([&] { ran.push_back(3); });  // posted while pumping: runs in the same step
  });
  PostWork([&] { ran.push_back(2); });
  // The nested item does not exist yet; it is posted only when the first one runs.
  EXPECT_EQ(PendingWork(), 2u);
  PumpMessages();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(PendingWork(), 0u);

  int steps = 0;
  // The result is false because no step was installed before, and true when the step is cleared
  // further down.
  EXPECT_FALSE(SetPumpStep([&] { ++steps; }));
  PostWork([&] { ran.push_back(4); });
  PumpMessages();  // the installed step replaces the built-in one
  EXPECT_EQ(steps, 1);
  // The custom step only counts and runs no work, so the posted item is still waiting.
  EXPECT_EQ(PendingWork(), 1u);
  // Clearing brings back the built-in step, which then runs item 4. It also drops a lambda that
  // refers to a local variable of this test.
  EXPECT_TRUE(SetPumpStep({}));
  PumpMessages();
  EXPECT_EQ(ran.back(), 4);
}

TEST_F(ModuleTest, ModuleAndProgramShareTheThreadsMessagePump) {
  Register();
  Ref<IDispatch> object;
  ASSERT_EQ(CreateObject(kProgId, object), Status::kOk);

  // Work posted inside the module lands in this thread's queue.
  Call(*object, "Post", {Variant(3)});
  // Post with 3 queues three separate items, and the program sees them although the module's code
  // posted them.
  EXPECT_EQ(PendingWork(), 3u);
  PumpMessages();
  EXPECT_EQ(Call(*object, "Pumped"), Variant(3));

  // A pump step the program installs runs when the module pumps.
  int steps = 0;
  SetPumpStep([&] {
    ++steps;
    // An installed step replaces the built-in one, so it has to run the queue itself for the
    // posted item to be counted.
    RunPostedWork();
  });
  Call(*object, "Post", {Variant(1)});
  Call(*object, "Pump");
  EXPECT_EQ(steps, 1);
  // Three items from the first round plus one from the second.
  EXPECT_EQ(Call(*object, "Pumped"), Variant(4));
  // The step captures a local by reference, so it must not stay installed after this test returns.
  SetPumpStep({});

  // Another thread has its own pump.
  std::size_t pending_elsewhere = 99;
  Call(*object, "Post", {Variant(1)});
  // Joining at once makes the thread's write visible before the value is read.
  std::thread([&] { pending_elsewhere = PendingWork(); }).join();
  EXPECT_EQ(pending_elsewhere, 0u);
  EXPECT_EQ(PendingWork(), 1u);
  // Empties the queue while the object still lives and leaves no work on this thread for a later
  // test.
  RunPostedWork();
}

}  // namespace
}  // namespace vp
