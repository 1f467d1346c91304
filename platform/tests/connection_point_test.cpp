/*
 * Exercises two event sources: one calls a typed C++ method on its advised sinks, the other calls
 * dispatch sinks by DispId. Both kinds of sink append to a log owned by the test, so a single
 * comparison proves who was called, in which order and with what value. The on_event hook runs
 * inside a delivery, which lets a test change the subscriber list while a firing is still walking
 * it. The cookie handed out by Advise is what Unadvise later needs.
 */
#include "vp/platform/connection_point.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "vp/platform/dispatch_connection_point.h"

namespace vp {
namespace {

class IEvents {
 public:
  virtual ~IEvents() = default;
  virtual void Progress(long value) = 0;
};

// Keeps only a reference to the log, so the log has to outlive the sink; the tests declare it
// before the connection point for that reason.
class Sink final : public IEvents {
 public:
  Sink(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void Progress(long value) override {
    log_.push_back(name_ + ":" + std::to_string(value));
    // The entry is logged before the hook runs, so a sink that unadvises itself in the hook has
    // still recorded the event.
    if (on_event) on_event();
  }
  std::function<void()> on_event;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(ConnectionPointTest, FiresInAdviseOrderAndStopsAfterUnadvise) {
  std::vector<std::string> log;
  ConnectionPoint<IEvents> point;
  // The sinks are temporaries, so from here on the point's own reference is what keeps them alive.
  const auto a = point.Advise(std::make_shared<Sink>("a", log));
  const auto b = point.Advise(std::make_shared<Sink>("b", log));
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  point.Fire(&IEvents::Progress, 30L);
  EXPECT_TRUE(point.Unadvise(a));
  // A spent cookie is refused and leaves b subscribed, as the second firing shows.
  EXPECT_FALSE(point.Unadvise(a));
  point.Fire(&IEvents::Progress, 70L);
  EXPECT_EQ(log, (std::vector<std::string>{"a:30", "b:30", "b:70"}));
}

TEST(ConnectionPointTest, UnadviseAndAdviseDuringAFiring) {
  std::vector<std::string> log;
  ConnectionPoint<IEvents> point;
  auto a = std::make_shared<Sink>("a", log);
  auto b = std::make_shared<Sink>("b", log);
  auto c = std::make_shared<Sink>("c", log);
  const auto cookie_a = point.Advise(a);
  // Declared before the hook because the lambda captures it by reference; the real cookie is
  // stored further down, before the first firing.
  ConnectionPoint<IEvents>::Cookie cookie_b = 0;
  // a unadvises itself and b, and advises c, while the first event is delivered.
  a->on_event = [&] {
    point.Unadvise(cookie_a);
    point.Unadvise(cookie_b);
    point.Advise(c);
  };
  cookie_b = point.Advise(b);
  a.reset();  // the connection point keeps the sink alive
  // Observes b without owning it, so expiry proves that neither the point nor the finished firing
  // still holds it.
  std::weak_ptr<Sink> weak_b = b;
  b.reset();
  point.Fire(&IEvents::Progress, 0L);
  EXPECT_TRUE(weak_b.expired());  // the firing held b only until it was done
  point.Fire(&IEvents::Progress, 100L);
  // b, unadvised before its turn, misses the event; c, advised during it, gets only the next one.
  EXPECT_EQ(log, (std::vector<std::string>{"a:0", "c:100"}));
  EXPECT_EQ(point.size(), 1u);
}

constexpr std::array<ParamInfo, 1> kValueParam{{{"value", VarType::kI4}}};
constexpr std::array<MemberInfo, 1> kEventMembers{{{"Progress", 1, kValueParam, VarType::kEmpty, "event Progress"}}};
constexpr InterfaceInfo kEventsInfo{"_DEvents", MakeGuid("{0D3C1B2A-1111-4222-8333-944455556666}"), kEventMembers,
                                    "events"};

// A dispatch sink that logs "name:dispid:value".
class DispatchSink final : public Object<IDispatch> {
 public:
  DispatchSink(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  std::function<void()> on_event;

  // The events interface itself is not answered here, yet advising this sink for that interface
  // must succeed.
  void* QueryInterface(const Guid& iid) noexcept override {
    if (iid == IUnknown::kIid || iid == IDispatch::kIid) return Hand<IDispatch>(this);
    return nullptr;
  }
  const InterfaceInfo& GetTypeInfo() const noexcept override { return kEventsInfo; }
  Status GetIDsOfNames(std::string_view name, DispId& dispid) const noexcept override {
    return GetIDsOfNamesFromTable(kEventsInfo, name, dispid);
  }
  CallResult Invoke(DispId dispid, std::span<const Variant> args) noexcept override {
    log_.push_back(name_ + ":" + std::to_string(dispid) + ":" + (args.empty() ? "" : args[0].ToString()));
    if (on_event) on_event();
    // The sink reports failure for each event, and the firing must still go on to the next sink: b
    // logs its event after a has failed.
    return CallResult::Error(Status::kFail, "ignored");
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(DispatchConnectionPointTest, AdvisesByInterfaceAndFiresByDispId) {
  std::vector<std::string> log;
  DispatchConnectionPoint point(kEventsInfo);
  DispatchConnectionPoint::Cookie a = 0;
  DispatchConnectionPoint::Cookie b = 0;
  // A valid sink offered for the wrong interface and a null sink for the right one are told apart
  // by status.
  EXPECT_EQ(point.Advise(IDispatch::kIid, MakeObject<DispatchSink>("x", log), a), Status::kNoInterface);
  EXPECT_EQ(point.Advise(kEventsInfo.iid, Ref<IDispatch>(), a), Status::kInvalidArgument);
  auto first = MakeObject<DispatchSink>("a", log);
  ASSERT_EQ(point.Advise(kEventsInfo.iid, first, a), Status::kOk);
  ASSERT_EQ(point.Advise(kEventsInfo.iid, MakeObject<DispatchSink>("b", log), b), Status::kOk);
  EXPECT_NE(a, b);
  EXPECT_EQ(point.size(), 2u);

  const std::array<Variant, 1> args{Variant(40)};
  point.Fire(1, args);
  // Keeping first in the test allows the hook to be set after Advise, so only the second firing
  // loses b.
  first->on_event = [&] { point.Unadvise(kEventsInfo.iid, b); };  // b's turn has not come yet
  point.Fire(1, args);
  EXPECT_EQ(log, (std::vector<std::string>{"a:1:40", "b:1:40", "a:1:40"}));

  EXPECT_EQ(point.Unadvise(IDispatch::kIid, a), Status::kNoInterface);
  // The hook has already used up b's cookie, so it is now an invalid argument, while the live
  // cookie a fails above only because of its interface.
  EXPECT_EQ(point.Unadvise(kEventsInfo.iid, b), Status::kInvalidArgument);
  EXPECT_EQ(point.Unadvise(kEventsInfo.iid, a), Status::kOk);
  EXPECT_EQ(point.size(), 0u);
}

}  // namespace
}  // namespace vp
