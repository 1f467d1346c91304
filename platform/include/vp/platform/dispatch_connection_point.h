#pragma once
// One outgoing dispatch interface of an object: the dispatch sinks advised to
// it and the firing of its events by DISPID. An object serving
// IConnectionPointContainer keeps one per outgoing interface and forwards
// Advise and Unadvise to it:
//
//   vp::DispatchConnectionPoint events_{kDThingEventsInfo};
//   vp::Status Advise(const vp::Guid& iid, vp::Ref<vp::IDispatch> sink, Cookie& cookie) noexcept override {
//     return events_.Advise(iid, std::move(sink), cookie);
//   }
//   ...
//   const vp::Variant args[] = {vp::Variant(50)};
//   events_.Fire(kDispIdProgress, args);
//
// Firing calls each sink's Invoke(dispid, args) synchronously, in the order
// the sinks were advised, and ignores the results. Sinks may advise and
// unadvise from inside an event, with ConnectionPoint's rules: a sink
// unadvised before its turn is skipped, a sink advised during a firing gets
// the next event.

#include <cstddef>
#include <span>

#include "vp/platform/connection_point.h"
#include "vp/platform/dispatch.h"

namespace vp {

class DispatchConnectionPoint {
 public:
  using Cookie = IConnectionPointContainer::Cookie;

  // events: the type information of the outgoing interface (must outlive this).
  explicit DispatchConnectionPoint(const InterfaceInfo& events) : events_(&events) {}
  DispatchConnectionPoint(const DispatchConnectionPoint&) = delete;
  DispatchConnectionPoint& operator=(const DispatchConnectionPoint&) = delete;

  const InterfaceInfo& info() const { return *events_; }

  // Connects sink when event_iid is this interface's IID. kNoInterface for
  // another IID, kInvalidArgument for an empty sink, kOutOfMemory.
  Status Advise(const Guid& event_iid, Ref<IDispatch> sink, Cookie& cookie) noexcept;
  // kNoInterface for another IID, kInvalidArgument when no such connection exists.
  Status Unadvise(const Guid& event_iid, Cookie cookie) noexcept;

  // Delivers event dispid with args to the connected sinks. Throws only
  // std::bad_alloc (the list of sinks is copied for the firing).
  void Fire(DispId dispid, std::span<const Variant> args) const {
    sinks_.Fire(&IDispatch::Invoke, dispid, args);  // an event carries no result back
  }

  std::size_t size() const { return sinks_.size(); }

 private:
  const InterfaceInfo* events_;  // a constant table
  ConnectionPoint<IDispatch, Ref<IDispatch>> sinks_;
};

}  // namespace vp
