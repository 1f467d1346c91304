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
#include <utility>

#include "vp/platform/event_sink.h"
#include "vp/voxbridge/VoxEngine.h"

namespace vp::voxbridge {

using ProgressHandler = std::function<void(std::int32_t percentdone)>;

inline Ref<IDispatch> MakeVoxEngineSink(ProgressHandler on_training, ProgressHandler on_evaluation) {
  return MakeObject<LongEventSink>(
      kVoxEngineEventsInfo, [on_training = std::move(on_training), on_evaluation = std::move(on_evaluation)](
                                DispId event, std::int32_t percentdone) {
        const ProgressHandler& handler = event == kDispIdProgressofTraining ? on_training : on_evaluation;
        if (handler) handler(percentdone);
      });
}

}  // namespace vp::voxbridge
