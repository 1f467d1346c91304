#pragma once
// An error raised by a component's method, as automation callers receive it:
// a status code and a message. A method body throws it; Invoke turns it into
// a CallResult with that status and message, and a direct C++ caller catches
// it like any exception.
//
//   throw vp::AutomationError(vp::Status::kOverflow, "passwordret: Total does not fit a 32-bit long");

#include <stdexcept>
#include <string>

#include "vp/platform/status.h"

namespace vp {

class AutomationError : public std::runtime_error {
 public:
  AutomationError(Status status, const std::string& message) : std::runtime_error(message), status_(status) {}

  Status status() const noexcept { return status_; }

 private:
  Status status_;
};

}  // namespace vp
