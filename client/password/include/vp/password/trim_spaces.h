#pragma once
// Leading and trailing spaces removed, as the client engine trims texts (its
// members' arguments, and the names and passwords of the password table):
// tabs and other white space stay.

#include <string_view>

namespace vp::voxbridge {

inline std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace vp::voxbridge
