#pragma once
// A dispatch sink for an outgoing interface whose events each carry one
// 32-bit value (progress events, say): every event it receives goes to one
// handler with the event's DISPID and value.
//
//   auto sink = vp::MakeObject<vp::LongEventSink>(kThingEventsInfo, [](vp::DispId event, std::int32_t value) {
//     ...
//   });
//   container->Advise(kThingEventsInfo.iid, sink, cookie);
//   ...
//   sink->Disconnect();  // the handler's owner goes: later events are ignored

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "vp/platform/dispatch.h"
#include "vp/platform/unknown.h"

namespace vp {

class LongEventSink final : public Object<IDispatch> {
 public:
  using Handler = std::function<void(DispId event, std::int32_t value)>;

  // events: the type information of the outgoing interface (must outlive the sink).
  LongEventSink(const InterfaceInfo& events, Handler handler) : events_(&events), handler_(std::move(handler)) {}

  // No later event reaches the handler, even while a source still holds the sink.
  void Disconnect() noexcept { handler_ = nullptr; }

  void* QueryInterface(const Guid& iid) noexcept override {
    if (iid == IUnknown::kIid || iid == IDispatch::kIid) return Hand<IDispatch>(this);
    return nullptr;
  }
  const InterfaceInfo& GetTypeInfo() const noexcept override { return *events_; }
  Status GetIDsOfNames(std::string_view name, DispId& dispid) const noexcept override {
    return GetIDsOfNamesFromTable(*events_, name, dispid);
  }
  // Checks that dispid is an event of the interface and that it brings one
  // value that converts to a 32-bit integer, then calls the handler. An
  // exception of the handler comes back as kException.
  CallResult Invoke(DispId dispid, std::span<const Variant> args) noexcept override {
    try {
      const MemberInfo* event = FindMember(*events_, dispid);
      if (event == nullptr) {
        return CallResult::Error(Status::kMemberNotFound, std::string(events_->name) + ": no such event");
      }
      Variant value;
      if (args.size() != 1 || args[0].ChangeType(VarType::kI4, value) != Status::kOk) {
        return CallResult::Error(Status::kBadParamCount,
                                 std::string(event->name) + ": one 32-bit argument expected");
      }
      if (handler_) handler_(dispid, value.i4());
      return CallResult{};
    } catch (const std::exception& e) {
      return CallResult::Error(Status::kException, e.what());
    }
  }

 private:
  const InterfaceInfo* events_;  // a constant table
  Handler handler_;
};

}  // namespace vp
