/*
 * Creates an engine object, subscribes a callback sink to its progress events and returns both as
 * a movable session whose destructor unsubscribes. The callbacks and the session share one heap
 * block, so the percentages the callbacks write are those the session's getters return.
 */
#include "engine_session.h"

#include "vp/platform/module.h"
#include "vp/voxbridge/voxengine_sink.h"

namespace vp::kit {

std::optional<EngineSession> EngineSession::Open(ProgressSink progress, std::string* why) {
  vp::Ref<IVoxEngineDual> engine;
  if (vp::CreateObject(vp::voxbridge::kProgIdVoxEngine, engine, why) != vp::Status::kOk) return std::nullopt;
  auto seen = std::make_shared<Seen>();
  seen->progress = std::move(progress);
  // The sink holds the shared state, not the session: the session may move.
  vp::Ref<vp::IDispatch> sink = vp::voxbridge::MakeVoxEngineSink(
      [seen](std::int32_t percent) {
        seen->training = percent;
        if (seen->progress) seen->progress("training", percent);
      },
      [seen](std::int32_t percent) {
        seen->evaluation = percent;
        if (seen->progress) seen->progress("evaluation", percent);
      });
  vp::IConnectionPointContainer::Cookie cookie = 0;
  // The event source is another interface of the same object. If it is absent or Advise fails,
  // Open gives up and its engine reference is released on return.
  const vp::Ref<vp::IConnectionPointContainer> points = engine.As<vp::IConnectionPointContainer>();
  if (!points || points->Advise(vp::voxbridge::kIidVoxEngineEvents, sink, cookie) != vp::Status::kOk) {
    if (why != nullptr) *why = "VoxEngine does not offer its progress events";
    return std::nullopt;
  }
  return EngineSession(std::move(engine), std::move(sink), cookie, std::move(seen));
}

// Relies on the move leaving other.engine_ null, which the destructor tests; otherwise the
// moved-from session would cancel the subscription this one now holds.
EngineSession::EngineSession(EngineSession&& other) noexcept
    : engine_(std::move(other.engine_)),
      sink_(std::move(other.sink_)),
      cookie_(other.cookie_),
      seen_(std::move(other.seen_)) {}

EngineSession::~EngineSession() {
  if (!engine_) return;
  if (const auto points = engine_.As<vp::IConnectionPointContainer>()) {
    points->Unadvise(vp::voxbridge::kIidVoxEngineEvents, cookie_);
  }
}

std::string CannotCreateEngine(const std::string& why) {
  return "cannot create the client engine: " + why + " (run `vox setup`)";
}

}  // namespace vp::kit
