/*
 * Answers an entry count or a password lookup with a kNotImplemented error, and returns text given
 * for lowering unchanged as an owned string.
 */
#include "password_lookup.h"

#include "vp/platform/automation_error.h"

namespace vp::voxbridge {

std::int32_t ParseEntryCount(std::string_view) { throw AutomationError(Status::kNotImplemented, "not yet"); }
std::string LowerCaseForUser(std::string_view utf8) { return std::string(utf8); }
std::string LookUpPassword(const settings::SettingsStore&, std::string_view, std::int32_t&) {
  throw AutomationError(Status::kNotImplemented, "not yet");
}

}  // namespace vp::voxbridge
