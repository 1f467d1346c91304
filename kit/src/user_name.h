#pragma once
// Which user names the kit accepts (vp/kit/user_name.h), in the form the
// kit's own operations use: the trimmed name, or empty with *why set.

#include <optional>
#include <string>
#include <utility>

#include "vp/kit/user_name.h"

namespace vp::kit {

inline std::optional<std::string> CheckUserName(const std::string& name, std::string* why) {
  Result<std::string> checked = CheckUserName(name);
  if (!checked) {
    if (why != nullptr) *why = checked.error().reason;
    return std::nullopt;
  }
  return std::move(*checked);
}

}  // namespace vp::kit
