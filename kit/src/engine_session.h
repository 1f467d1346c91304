#pragma once
// One VoxEngine for one operation of the kit, created by its ProgID as any
// application creates it, with its progress events going to a callback.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vp/platform/dispatch.h"
#include "vp/platform/unknown.h"
#include "vp/voxbridge/VoxEngine.h"

namespace vp::kit {

class EngineSession {
 public:
  // Told each progress event of the engine: "training" or "evaluation", in percent.
  using ProgressSink = std::function<void(const char* event, int percent)>;

  // Creates the object and connects its events to progress (which may be
  // empty). Empty, why set, when the object cannot be created.
  static std::optional<EngineSession> Open(ProgressSink progress, std::string* why);

  EngineSession(EngineSession&& other) noexcept;
  EngineSession& operator=(EngineSession&&) = delete;
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;
  ~EngineSession();

  IVoxEngineDual& engine() { return *engine_; }

  // The last progress values seen since ResetProgress (-1: none yet).
  void ResetProgress() {
    seen_->training = -1;
    seen_->evaluation = -1;
  }
  int training_percent() const { return seen_->training; }
  int evaluation_percent() const { return seen_->evaluation; }

 private:
  struct Seen {
    int training = -1;
    int evaluation = -1;
    ProgressSink progress;
  };

  EngineSession(vp::Ref<IVoxEngineDual> engine, vp::Ref<vp::IDispatch> sink,
                vp::IConnectionPointContainer::Cookie cookie, std::shared_ptr<Seen> seen)
      : engine_(std::move(engine)), sink_(std::move(sink)), cookie_(cookie), seen_(std::move(seen)) {}

  vp::Ref<IVoxEngineDual> engine_;
  vp::Ref<vp::IDispatch> sink_;
  vp::IConnectionPointContainer::Cookie cookie_ = 0;
  std::shared_ptr<Seen> seen_;
};

// Why VoxEngine could not be created, with what to do about it.
std::string CannotCreateEngine(const std::string& why);

}  // namespace vp::kit
