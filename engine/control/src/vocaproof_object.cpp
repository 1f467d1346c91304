#include "vp/control/vocaproof_object.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "vp/control/VocaproofCtrl.h"
#include "vp/control/VocaproofPropPage.h"
#include "vp/platform/control.h"
#include "vp/platform/dispatch_connection_point.h"

namespace vp::vocaproof {
namespace {

constexpr std::array<DispatchEntry<IVocaproof>, 9> kThunks{{
    {kDispIdAddTrain, DispatchThunk<&IVocaproof::AddTrain>},
    {kDispIdDoEval, DispatchThunk<&IVocaproof::DoEval>},
    {kDispIdSetPath, DispatchThunk<&IVocaproof::SetPath>},
    {kDispIdRemoveTrain, DispatchThunk<&IVocaproof::RemoveTrain>},
    {kDispIdRemoveUser, DispatchThunk<&IVocaproof::RemoveUser>},
    {kDispIdSaveConfig, DispatchThunk<&IVocaproof::SaveConfig>},
    {kDispIdLoadConfig, DispatchThunk<&IVocaproof::LoadConfig>},
    {kDispIdLastVarianceSimilarity, DispatchThunk<&IVocaproof::LastVarianceSimilarity>},
    {kDispIdLastTrajectorySimilarity, DispatchThunk<&IVocaproof::LastTrajectorySimilarity>},
}};

constexpr std::array<const InterfaceInfo*, 1> kSourceInterfaces{&kDVocaproofEventsInfo};
constexpr std::array<Guid, 1> kPropertyPages{kClsidPropPage};

// Passes the engine's C++ events on to the dispatch sinks of _DVocaproofEvents.
class EventForwarder final : public IVocaproofEvents {
 public:
  explicit EventForwarder(const DispatchConnectionPoint& events) : events_(events) {}

  void ProgressTrain(long value) override { Fire(kDispIdProgressTrain, value); }
  void ProgressEval(long value) override { Fire(kDispIdProgressEval, value); }

 private:
  void Fire(DispId dispid, long value) {
    constexpr long kMin = std::numeric_limits<std::int32_t>::min();
    constexpr long kMax = std::numeric_limits<std::int32_t>::max();
    const std::array<Variant, 1> args{Variant(static_cast<std::int32_t>(std::clamp(value, kMin, kMax)))};
    events_.Fire(dispid, args);
  }

  const DispatchConnectionPoint& events_;  // a member of the object whose engine holds this forwarder
};

class VocaproofObject final
    : public Object<IVocaproofDual, IConnectionPointContainer, ISpecifyPropertyPages> {
 public:
  explicit VocaproofObject(ModuleCounter& counter) : token_(counter.Lock()) {
    ctrl_.Advise(std::make_shared<EventForwarder>(events_));
  }

  // IUnknown
  void* QueryInterface(const Guid& iid) noexcept override {
    if (iid == IUnknown::kIid) return Hand<IUnknown>(static_cast<IDispatch*>(this));
    if (iid == IDispatch::kIid) return Hand<IDispatch>(this);
    if (iid == IVocaproofDual::kIid) return Hand<IVocaproofDual>(this);
    if (iid == IConnectionPointContainer::kIid) return Hand<IConnectionPointContainer>(this);
    if (iid == ISpecifyPropertyPages::kIid) return Hand<ISpecifyPropertyPages>(this);
    return nullptr;
  }

  // IDispatch
  const InterfaceInfo& GetTypeInfo() const noexcept override { return kDVocaproofInfo; }
  Status GetIDsOfNames(std::string_view name, DispId& dispid) const noexcept override {
    return GetIDsOfNamesFromTable(kDVocaproofInfo, name, dispid);
  }
  CallResult Invoke(DispId dispid, std::span<const Variant> args) noexcept override {
    const auto self = KeepAlive();
    return InvokeFromTable<IVocaproof>(kDVocaproofInfo, kThunks, ctrl_, dispid, args);
  }

  // IVocaproof: the engine's own methods. The two that fire events keep the
  // object alive like Invoke does.
  long AddTrain(const std::string& user_id, const std::string& wave_file) override {
    const auto self = KeepAlive();
    return ctrl_.AddTrain(user_id, wave_file);
  }
  double DoEval(const std::string& user_id, const std::string& wave_file) override {
    const auto self = KeepAlive();
    return ctrl_.DoEval(user_id, wave_file);
  }
  long SetPath(const std::string& path) override { return ctrl_.SetPath(path); }
  long RemoveTrain(const std::string& user_id, const std::string& train_file) override {
    return ctrl_.RemoveTrain(user_id, train_file);
  }
  long RemoveUser(const std::string& user_id) override { return ctrl_.RemoveUser(user_id); }
  long SaveConfig(const std::string& filename) override { return ctrl_.SaveConfig(filename); }
  long LoadConfig(const std::string& filename) override { return ctrl_.LoadConfig(filename); }
  double LastVarianceSimilarity() override { return ctrl_.LastVarianceSimilarity(); }
  double LastTrajectorySimilarity() override { return ctrl_.LastTrajectorySimilarity(); }

  // IConnectionPointContainer
  std::span<const InterfaceInfo* const> SourceInterfaces() const noexcept override { return kSourceInterfaces; }
  Status Advise(const Guid& event_iid, Ref<IDispatch> sink, Cookie& cookie) noexcept override {
    return events_.Advise(event_iid, std::move(sink), cookie);
  }
  Status Unadvise(const Guid& event_iid, Cookie cookie) noexcept override {
    return events_.Unadvise(event_iid, cookie);
  }

  // ISpecifyPropertyPages
  std::span<const Guid> GetPages() const noexcept override { return kPropertyPages; }

 private:
  // A reference for the length of a call: a sink may drop the caller's last
  // reference during an event, and the object must stay until the call returns.
  Ref<VocaproofObject> KeepAlive() noexcept {
    AddRef();
    return Ref<VocaproofObject>::Adopt(this);
  }

  // First, so that it goes last: the module counts the object as live until
  // the engine and its sinks are gone.
  ModuleCounter::Token token_;
  DispatchConnectionPoint events_{kDVocaproofEventsInfo};
  CVocaproofCtrl ctrl_;  // after events_: its forwarder refers to them

};

}  // namespace

Status CreateControl(ModuleCounter& counter, Ref<IUnknown>& object) {
  object = MakeObject<VocaproofObject>(counter).As<IUnknown>();
  return Status::kOk;
}

}  // namespace vp::vocaproof
