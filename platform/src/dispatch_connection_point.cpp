/*
 * Registers and removes event sinks for the one interface that events_ describes, turning any
 * other iid away before sinks_ is touched.
 */
#include "vp/platform/dispatch_connection_point.h"

#include <utility>

namespace vp {

Status DispatchConnectionPoint::Advise(const Guid& event_iid, Ref<IDispatch> sink, Cookie& cookie) noexcept {
  if (event_iid != events_->iid) return Status::kNoInterface;
  if (!sink) return Status::kInvalidArgument;
  try {
    // cookie is written only on success, and no exception may leave a noexcept method.
    cookie = sinks_.Advise(std::move(sink));
    return Status::kOk;
  } catch (...) {
    return Status::kOutOfMemory;
  }
}

Status DispatchConnectionPoint::Unadvise(const Guid& event_iid, Cookie cookie) noexcept {
  if (event_iid != events_->iid) return Status::kNoInterface;
  return sinks_.Unadvise(cookie) ? Status::kOk : Status::kInvalidArgument;
}

}  // namespace vp
