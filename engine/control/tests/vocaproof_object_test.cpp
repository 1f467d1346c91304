// The engine control as a component object: type information, dispatch,
// events to dispatch sinks, property page and registration values.

#include "vp/control/vocaproof_object.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "vp/control/VocaproofPropPage.h"
#include "vp/control/vocaproof_registration.h"
#include "vp/platform/control.h"
#include "vp/testing/scoped_test_home.h"

namespace vp::vocaproof {
namespace {

// Records events as "ProgressTrain 0"; optionally runs an action on each.
class RecordingSink final : public Object<IDispatch> {
 public:
  // The log is borrowed, not copied, so the vector must outlive every event this sink receives.
  explicit RecordingSink(std::vector<std::string>& log) : log_(log) {}
  ~RecordingSink() override {
    // Runs in the destructor body, while the sink's own members still exist, so a test can look at
    // outside state at the exact moment of the last release.
    if (on_destroy) on_destroy();
  }
  std::function<void()> on_event;
  std::function<void()> on_destroy;

  // All three ids get the same IDispatch pointer: the events interface has no C++ methods of its
  // own here, its members are reached through Invoke.
  void* QueryInterface(const Guid& iid) noexcept override {
    if (iid == IUnknown::kIid || iid == IDispatch::kIid || iid == kIidDVocaproofEvents) return Hand<IDispatch>(this);
    return nullptr;
  }
  const InterfaceInfo& GetTypeInfo() const noexcept override { return kDVocaproofEventsInfo; }
  Status GetIDsOfNames(std::string_view name, DispId& dispid) const noexcept override {
    return GetIDsOfNamesFromTable(kDVocaproofEventsInfo, name, dispid);
  }
  // Turns one event into one log line. Id 1 with a single kI4 argument of 0 becomes "ProgressTrain
  // 0"; an id missing from the events table is logged as "?", and any other argument count or type
  // as "bad arguments", so a malformed event shows up as a log mismatch.
  CallResult Invoke(DispId dispid, std::span<const Variant> args) noexcept override {
    const MemberInfo* member = FindMember(kDVocaproofEventsInfo, dispid);
    log_.push_back(std::string(member != nullptr ? member->name : "?") + " " +
                   (args.size() == 1 && args[0].type() == VarType::kI4 ? args[0].ToString() : "bad arguments"));
    // The line is logged before the action runs, so it is there even when the action unadvises
    // sinks or drops the engine.
    if (on_event) on_event();
    // Fails on purpose: the tests still expect the engine's normal results, so a sink's error must
    // not change what the method returns.
    return CallResult::Error(Status::kFail, "ignored by the engine");
  }

 private:
  std::vector<std::string>& log_;
};

// The local reference ends with this function, so the caller gets the only one left; the lifetime
// tests depend on that. EXPECT is used because ASSERT cannot appear in a function that returns a
// value.
Ref<IVocaproofDual> NewControl(ModuleCounter& counter) {
  Ref<IUnknown> object;
  EXPECT_EQ(CreateControl(counter, object), Status::kOk);
  return object.As<IVocaproofDual>();
}

class VocaproofObjectTest : public ::testing::Test {
 protected:
  // Calls the way a late-bound client does: name to id, then Invoke. The result line is added
  // after Invoke returns, so events fired during the call stand before it in the log. An unknown
  // name returns early and logs nothing, while a call that Invoke rejects logs "=> error".
  CallResult CallByName(std::string_view name, std::vector<Variant> args) {
    DispId dispid = 0;
    if (const Status status = engine_->GetIDsOfNames(name, dispid); status != Status::kOk) return {status, {}, {}};
    const CallResult result = engine_->Invoke(dispid, args);
    log_.push_back(std::string(name) + " => " + (result.ok() ? result.value.ToString() : "error"));
    return result;
  }

  testing::ScopedTestHome home_;
  ModuleCounter counter_;
  // Declared after counter_, because its initializer uses the counter and the engine must be
  // destroyed before it.
  Ref<IVocaproofDual> engine_ = NewControl(counter_);
  // Shared by CallByName and most sinks, so a single list shows the order of events and returns.
  std::vector<std::string> log_;
};

TEST_F(VocaproofObjectTest, TypeInformationNamesTheSevenMethodsThenTheScorePartsAndTwoEvents) {
  ASSERT_TRUE(engine_);
  const InterfaceInfo& info = engine_->GetTypeInfo();
  EXPECT_EQ(info.name, "_DVocaproof");
  EXPECT_EQ(info.iid.ToString(), "{A3A9DD46-9A20-45D1-B8D2-F9E3FB8FEEC7}");
  EXPECT_EQ(info.help, "Dispatch interface for Vocaproof Control");
  const std::pair<std::string_view, DispId> methods[] = {{"AddTrain", 2},   {"DoEval", 3},     {"SetPath", 4},
                                                         {"RemoveTrain", 5}, {"RemoveUser", 6}, {"SaveConfig", 7},
                                                         {"LoadConfig", 8}};
  // The two members that explain the last DoEval's score come after them.
  const std::pair<std::string_view, DispId> parts[] = {{"LastVarianceSimilarity", 9}, {"LastTrajectorySimilarity", 10}};
  // 7 methods plus 2 score parts make 9 members. Together with the lookups below, this rules out
  // an extra, unlisted member.
  ASSERT_EQ(info.members.size(), std::size(methods) + std::size(parts));
  for (const auto& [name, dispid] : methods) {
    SCOPED_TRACE(std::string(name));
    DispId found = 0;
    ASSERT_EQ(engine_->GetIDsOfNames(name, found), Status::kOk);
    EXPECT_EQ(found, dispid);
    const MemberInfo* member = FindMember(info, dispid);
    EXPECT_EQ(member->help, "method " + std::string(name));
    EXPECT_EQ(member->result, name == "DoEval" ? VarType::kR8 : VarType::kI4);
  }
  for (const auto& [name, dispid] : parts) {
    SCOPED_TRACE(std::string(name));
    DispId found = 0;
    ASSERT_EQ(engine_->GetIDsOfNames(name, found), Status::kOk);
    EXPECT_EQ(found, dispid);
    const MemberInfo* member = FindMember(info, dispid);
    EXPECT_TRUE(member->params.empty());
    EXPECT_EQ(member->result, VarType::kR8);
    // Before any score the value is -1.0, which differs from the 0.0 that DoEval returns for an
    // empty user id.
    EXPECT_EQ(CallByName(std::string(name), {}).value, Variant(-1.0)) << "no DoEval has scored";
  }
  // Late-bound and direct callers must reach the same object through the same pointer, so the
  // queried IDispatch has to be the base of the dual interface.
  EXPECT_EQ(engine_.As<IDispatch>().get(), static_cast<IDispatch*>(engine_.get()));
  EXPECT_EQ(kDVocaproofEventsInfo.iid.ToString(), "{12553ED3-C3B3-40EB-9F69-55D08192899F}");
  EXPECT_EQ(FindMember(kDVocaproofEventsInfo, 1)->name, "ProgressTrain");
  EXPECT_EQ(FindMember(kDVocaproofEventsInfo, 2)->name, "ProgressEval");
  auto container = engine_.As<IConnectionPointContainer>();
  ASSERT_TRUE(container);
  ASSERT_EQ(container->SourceInterfaces().size(), 1u);
  // Compares addresses, not contents: the container must publish the very table that RecordingSink
  // uses to look up names.
  EXPECT_EQ(container->SourceInterfaces()[0], &kDVocaproofEventsInfo);
}

TEST_F(VocaproofObjectTest, EventsReachDispatchSinksInsideTheCall) {
  auto container = engine_.As<IConnectionPointContainer>();
  IConnectionPointContainer::Cookie cookie = 0;
  // The sink is a temporary here, so after Advise the connection holds the only reference to it.
  ASSERT_EQ(container->Advise(kIidDVocaproofEvents, MakeObject<RecordingSink>(log_), cookie), Status::kOk);
  // The sink itself answers to IDispatch, but the container accepts only its source interface. The
  // same cookie variable is passed to both refused calls, and the Unadvise further down needs it
  // to keep the value from the first one.
  EXPECT_EQ(container->Advise(IDispatch::kIid, MakeObject<RecordingSink>(log_), cookie), Status::kNoInterface);
  EXPECT_EQ(container->Advise(kIidDVocaproofEvents, Ref<IDispatch>(), cookie), Status::kInvalidArgument);

  EXPECT_EQ(CallByName("SetPath", {Variant(home_.Path("w"))}).value, Variant(1));
  EXPECT_EQ(CallByName("AddTrain", {Variant(""), Variant("a.wav")}).value, Variant(0));
  // The lower-case name is found as well, so lookup ignores case; the log keeps the spelling the
  // caller used.
  EXPECT_EQ(CallByName("doeval", {Variant(""), Variant("a.wav")}).value, Variant(0.0));
  EXPECT_EQ(CallByName("RemoveUser", {Variant("bob")}).value, Variant(0));
  // The dual interface calls the same engine directly.
  EXPECT_EQ(engine_->AddTrain("", ""), 0);
  // Each event comes before the "=>" line of its own call, which proves it fired inside the call.
  // SetPath and RemoveUser fire none, and the last entry has no result line because the direct
  // call bypasses CallByName.
  EXPECT_EQ(log_, (std::vector<std::string>{"SetPath => 1", "ProgressTrain 0", "AddTrain => 0", "ProgressEval 0",
                                            "doeval => 0", "RemoveUser => 0", "ProgressTrain 0"}));

  ASSERT_EQ(container->Unadvise(kIidDVocaproofEvents, cookie), Status::kOk);
  EXPECT_EQ(container->Unadvise(kIidDVocaproofEvents, cookie), Status::kInvalidArgument);
  log_.clear();
  // An empty wave file fails like an empty user id; with the sink gone only the result line
  // remains.
  CallByName("AddTrain", {Variant("u"), Variant("")});
  EXPECT_EQ(log_, std::vector<std::string>{"AddTrain => 0"});
}

TEST_F(VocaproofObjectTest, ASinkUnadvisedDuringAnEventMissesIt) {
  auto container = engine_.As<IConnectionPointContainer>();
  std::vector<std::string> second_log;
  auto first = MakeObject<RecordingSink>(log_);
  IConnectionPointContainer::Cookie first_cookie = 0;
  IConnectionPointContainer::Cookie second_cookie = 0;
  // Captures second_cookie by reference, since it is filled in only by the second Advise below. No
  // event fires before both sinks are connected. The test relies on sinks being called in the
  // order they were advised.
  first->on_event = [&] { container->Unadvise(kIidDVocaproofEvents, second_cookie); };
  ASSERT_EQ(container->Advise(kIidDVocaproofEvents, first, first_cookie), Status::kOk);
  ASSERT_EQ(container->Advise(kIidDVocaproofEvents, MakeObject<RecordingSink>(second_log), second_cookie),
            Status::kOk);
  // One event is due to two sinks. The first disconnects the second during its turn, so the engine
  // has to check that a sink is still connected just before calling it, not only when the round
  // starts.
  EXPECT_EQ(engine_->AddTrain("", "a.wav"), 0);
  EXPECT_EQ(log_, std::vector<std::string>{"ProgressTrain 0"});
  EXPECT_TRUE(second_log.empty());  // its owner may already be gone when its turn would come
}

TEST_F(VocaproofObjectTest, BadArgumentsNeverReachTheEngine) {
  auto container = engine_.As<IConnectionPointContainer>();
  IConnectionPointContainer::Cookie cookie = 0;
  ASSERT_EQ(container->Advise(kIidDVocaproofEvents, MakeObject<RecordingSink>(log_), cookie), Status::kOk);
  // The id is found, so the call gets as far as Invoke, which compares the argument count with the
  // member's parameter list and names the parameters in its message.
  const CallResult one_argument = CallByName("AddTrain", {Variant("alice")});
  EXPECT_EQ(one_argument.status, Status::kBadParamCount);
  EXPECT_EQ(one_argument.message, "AddTrain: wrong number of arguments: expected 2 (user_id, wave_file), got 1");
  EXPECT_EQ(CallByName("DoEval", {}).status, Status::kBadParamCount);
  // Stops at the name lookup, so unlike the two calls above it leaves no line in the log.
  EXPECT_EQ(CallByName("Train", {}).status, Status::kUnknownName);
  // Id 1 exists in the events interface only; the engine's own members start at 2.
  EXPECT_EQ(engine_->Invoke(1, {}).status, Status::kMemberNotFound);
  // Non-string arguments are converted to strings, as automation does.
  EXPECT_EQ(CallByName("RemoveUser", {Variant(12)}).value, Variant(0));
  // No method body ran: AddTrain and DoEval would have fired their 0 event.
  EXPECT_EQ(log_, (std::vector<std::string>{"AddTrain => error", "DoEval => error", "RemoveUser => 0"}));
}

// Each entry point that fires events must hold its own reference to the object until it returns,
// because a sink may release every outside reference meanwhile.
TEST_F(VocaproofObjectTest, ObjectOutlivesASinkThatDropsTheLastReference) {
  // Invoke takes a span, which does not own its elements, so the arguments live in the test's
  // scope for the whole call.
  const std::array<Variant, 2> args{Variant(""), Variant("a.wav")};
  const std::pair<const char*, std::function<void(IVocaproofDual&)>> calls[] = {
      {"Invoke", [&](IVocaproofDual& raw) { EXPECT_EQ(raw.Invoke(kDispIdAddTrain, args).value, Variant(0)); }},
      {"AddTrain", [](IVocaproofDual& raw) { EXPECT_EQ(raw.AddTrain("", "a.wav"), 0); }},
      {"DoEval", [](IVocaproofDual& raw) { EXPECT_EQ(raw.DoEval("", "a.wav"), 0.0); }},
  };
  // The fixture's engine uses the same counter and would keep CanUnload false after every call
  // below.
  engine_.reset();  // only the object under test counts
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    Ref<IVocaproofDual> engine = NewControl(counter_);
    auto container = engine.As<IConnectionPointContainer>();
    auto sink = MakeObject<RecordingSink>(log_);
    bool alive_during_call = false;
    // Drops both references the test holds, container and engine, then asks the counter whether
    // the object still lives. The sink is not made with the counter, so it cannot be what keeps
    // the count up, and the test's own reference to it keeps this function alive while it runs.
    sink->on_event = [&] {
      container.reset();
      engine.reset();  // the caller lets go while the method is still running
      alive_during_call = !counter_.CanUnload();
    };
    IConnectionPointContainer::Cookie cookie = 0;
    ASSERT_EQ(container->Advise(kIidDVocaproofEvents, sink, cookie), Status::kOk);
    // Dangling once the call returns, so the checks after it use only the empty Ref and the
    // counter.
    IVocaproofDual* raw = engine.get();  // the call runs on it; its reference goes during the call
    call(*raw);
    EXPECT_TRUE(alive_during_call);
    EXPECT_FALSE(engine);
    EXPECT_TRUE(counter_.CanUnload());  // the object is gone now that the call returned
  }
}

TEST_F(VocaproofObjectTest, CountsAsLiveUntilItsSinksAreReleased) {
  auto container = engine_.As<IConnectionPointContainer>();
  bool counted_when_released = false;
  auto sink = MakeObject<RecordingSink>(log_);
  // Samples the counter from inside the sink's destructor. The engine has to give up its count
  // only after its connections are released, or the module could count as unloadable while its
  // code is still running.
  sink->on_destroy = [&] { counted_when_released = !counter_.CanUnload(); };
  IConnectionPointContainer::Cookie cookie = 0;
  // Moved, so the connection owns the only reference. A copy left here would keep the sink alive
  // past the checks, and on_destroy would not have run by then.
  ASSERT_EQ(container->Advise(kIidDVocaproofEvents, std::move(sink), cookie), Status::kOk);
  // This is a second reference to the same object; while it exists, resetting engine_ would not
  // destroy anything.
  container.reset();
  engine_.reset();  // the engine releases its last sink while it is destroyed
  EXPECT_TRUE(counted_when_released);
  EXPECT_TRUE(counter_.CanUnload());
}

TEST_F(VocaproofObjectTest, ListsItsPropertyPage) {
  auto pages = engine_.As<ISpecifyPropertyPages>();
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->GetPages().size(), 1u);
  EXPECT_EQ(pages->GetPages()[0], kClsidPropPage);
  Ref<IUnknown> page;
  ASSERT_EQ(CVocaproofPropPage::Create(counter_, page), Status::kOk);
  EXPECT_EQ(static_cast<CVocaproofPropPage*>(page.get())->Caption(), "General");
  EXPECT_FALSE(page.As<IDispatch>());
  // The page and the engine share this counter, so the final check passes only when both have
  // given back their counts.
  EXPECT_FALSE(counter_.CanUnload());
  page.reset();
  pages.reset();
  engine_.reset();
  EXPECT_TRUE(counter_.CanUnload());
}

using testing::ReadText;

TEST(VocaproofRegistrationTest, RegistersAndRemovesExactlyTheModulesEntries) {
  testing::ScopedTestHome home;
  // Stands for another module's entry, which registering and unregistering must leave alone.
  const Guid foreign = MakeGuid("{00000000-1111-2222-3333-444444444444}");
  ASSERT_EQ(UpdateClassRegistry([&](ClassRegistry& registry) {
              registry.Put(ClassEntry{.clsid = foreign, .library = "/x/other.so", .prog_id = "Other.Thing.1"});
              registry.Put(ProgIdEntry{"Other.Thing.1", foreign});
              return true;
            }),
            Status::kOk);
  // Kept as raw text, so the comparison after UnregisterServer also catches changes in order or
  // formatting.
  const std::string foreign_only = ReadText(home.registry());

  ASSERT_EQ(RegisterServer("/opt/vp/vocaproof.so"), Status::kOk);
  ClassRegistry registry;
  ASSERT_EQ(ReadClassRegistry(registry), Status::kOk);
  const ClassEntry* control = registry.FindClass(kClsidControl);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->library, "/opt/vp/vocaproof.so");
  EXPECT_EQ(control->prog_id, "VOCAPROOF.VocaproofCtrl.1");
  EXPECT_EQ(control->user_type_name, "Vocaproof Control");
  EXPECT_EQ(control->threading_model, "Apartment");
  EXPECT_EQ(control->misc_status, 0x20491u);
  EXPECT_EQ(control->toolbox_bitmap, 1);
  EXPECT_FALSE(control->insertable);
  EXPECT_TRUE(control->control);
  EXPECT_EQ(control->type_library, kLibidVocaproofLib);
  EXPECT_EQ(control->type_library_version, "1.0");
  const ClassEntry* page = registry.FindClass(kClsidPropPage);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->prog_id, "VOCAPROOF.VocaproofPropPage.1");
  EXPECT_EQ(page->user_type_name, "Vocaproof Property Page");
  EXPECT_EQ(registry.FindProgId("VOCAPROOF.VocaproofCtrl.1"), kClsidControl);
  EXPECT_EQ(registry.FindProgId("VOCAPROOF.VocaproofPropPage.1"), kClsidPropPage);
  const TypeLibEntry* library = registry.FindTypeLib(kLibidVocaproofLib, "1.0");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->help, "Vocaproof ActiveX Control module");
  EXPECT_EQ(library->help_file, "Vocaproof.hlp");
  EXPECT_EQ(library->locale, 1033u);
  EXPECT_EQ(library->flags, kTypeLibControl);
  ASSERT_NE(registry.FindInterface(kIidDVocaproofEvents), nullptr);
  EXPECT_EQ(registry.FindInterface(kIidDVocaproofEvents)->help, "Event interface for Vocaproof Control");

  // Registering twice keeps one set of entries.
  ASSERT_EQ(RegisterServer("/opt/vp/vocaproof.so"), Status::kOk);
  ASSERT_EQ(ReadClassRegistry(registry), Status::kOk);
  // The foreign class, the control and the property page: 1 + 2 = 3. A repeated registration that
  // appended entries would give 5.
  EXPECT_EQ(registry.classes().size(), 3u);

  ASSERT_EQ(UnregisterServer(), Status::kOk);
  EXPECT_EQ(ReadText(home.registry()), foreign_only);
  EXPECT_EQ(UnregisterServer(), Status::kOk);  // nothing left to remove is no failure
}

TEST(VocaproofRegistrationTest, AFailedStepReturnsItsCodeAndChangesNothing) {
  testing::ScopedTestHome home;
  // A regular file used as a folder: no path below it can be opened or created, whatever the
  // user's permissions, so the registry step fails reliably.
  const std::string blocker = home.Path("file");
  std::ofstream(blocker) << "x";
  ::setenv("VOCAPROOF_CLASS_REGISTRY", (blocker + "/classes.xml").c_str(), 1);
  EXPECT_EQ(static_cast<std::uint32_t>(RegisterServer("/opt/vp/vocaproof.so")), 0x80040200u);
  // Removing reports the failure too: a registry that cannot be reached is not treated like one
  // with nothing left to remove.
  EXPECT_EQ(static_cast<std::uint32_t>(UnregisterServer()), 0x80040200u);
  EXPECT_EQ(RegisterServer(""), Status::kSelfRegTypeLib);
  // The failed calls must not have replaced the blocking file with a folder or a registry.
  EXPECT_EQ(ReadText(blocker), "x");
}

}  // namespace
}  // namespace vp::vocaproof
