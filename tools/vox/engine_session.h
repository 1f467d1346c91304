#pragma once
// The kit's VoxEngine session for a vox command: its progress events are
// drawn by the command's output.

#include <optional>
#include <string>
#include <utility>

#include "kit/src/engine_session.h"
#include "output.h"

namespace vox {

class EngineSession : public vp::kit::EngineSession {
 public:
  // Creates the object with its events going to out (which must outlive the
  // session). Empty, why set, when the object cannot be created.
  static std::optional<EngineSession> Open(Output& out, std::string* why) {
    std::optional<vp::kit::EngineSession> session =
        vp::kit::EngineSession::Open([&out](const char* event, int percent) { out.Progress(event, percent); }, why);
    if (!session) return std::nullopt;
    return EngineSession(std::move(*session));
  }

 private:
  explicit EngineSession(vp::kit::EngineSession&& session) : vp::kit::EngineSession(std::move(session)) {}
};

using vp::kit::CannotCreateEngine;

}  // namespace vox
