#pragma once
// An event sink for VoxEngine's outgoing interface __VoxEngine, for C++
// applications: two callables receive ProgressofTraining and
// ProgressofEvaluation with their percentdone value.
//
//   auto sink = vp::voxbridge::MakeVoxEngineSink(
//       [](std::int32_t p) { std::printf("training %d%%\n", p); },
//       [](std::int32_t p) { std::printf("evaluation %d%%\n", p); });
//   vox.As<vp::IConnectionPointContainer>()->Advise(vp::voxbridge::kIidVoxEngineEvents, sink, cookie);

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "vp/platform/dispatch.h"
#include "vp/platform/unknown.h"
#include "vp/voxbridge/VoxEngine.h"

namespace vp::voxbridge {

class VoxEngineSink final : public Object<IDispatch> {
 public:
  using Handler = std::function<void(std::int32_t percentdone)>;

  VoxEngineSink(Handler on_training, Handler on_evaluation)
      : on_training_(std::move(on_training)), on_evaluation_(std::move(on_evaluation)) {}

  void* QueryInterface(const Guid& iid) noexcept override {
    if (iid == IUnknown::kIid || iid == IDispatch::kIid) return Hand<IDispatch>(this);
    return nullptr;
  }
  const InterfaceInfo& GetTypeInfo() const noexcept override { return kVoxEngineEventsInfo; }
  Status GetIDsOfNames(std::string_view name, DispId& dispid) const noexcept override {
    return GetIDsOfNamesFromTable(kVoxEngineEventsInfo, name, dispid);
  }
  CallResult Invoke(DispId dispid, std::span<const Variant> args) noexcept override {
    Variant value;
    if (args.size() != 1 || args[0].ChangeType(VarType::kI4, value) != Status::kOk) {
      return CallResult::Error(Status::kBadParamCount, "__VoxEngine: one 32-bit argument expected");
    }
    try {
      const Handler& handler = dispid == kDispIdProgressofTraining ? on_training_ : on_evaluation_;
      if (dispid != kDispIdProgressofTraining && dispid != kDispIdProgressofEvaluation) {
        return CallResult::Error(Status::kMemberNotFound, "__VoxEngine: no such event");
      }
      if (handler) handler(value.i4());
    } catch (const std::exception& e) {
      return CallResult::Error(Status::kException, e.what());
    }
    return CallResult{};
  }

 private:
  Handler on_training_;
  Handler on_evaluation_;
};

inline Ref<IDispatch> MakeVoxEngineSink(VoxEngineSink::Handler on_training, VoxEngineSink::Handler on_evaluation) {
  return MakeObject<VoxEngineSink>(std::move(on_training), std::move(on_evaluation));
}

}  // namespace vp::voxbridge
