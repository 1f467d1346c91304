/*
 * Trims a user name, then tests it for emptiness, byte length and character content in that order,
 * and returns the trimmed name or an invalid-argument error with the first problem found.
 */
#include "vp/kit/user_name.h"

#include <string_view>

#include "vp/platform/text.h"

namespace vp::kit {
namespace {

// True when text is well-formed UTF-8 without surrogates and U+FFFE/U+FFFF
// and without control characters.
bool IsPrintableUtf8(std::string_view text) {
  while (!text.empty()) {
    const auto code_point = vp::DecodeUtf8(text);
    if (!code_point) return false;
    const char32_t code = code_point->value;
    if (code == 0xFFFE || code == 0xFFFF) return false;
    if (code < 0x20 || code == 0x7F) return false;
    // Drops the whole sequence just decoded, so the next pass starts at the following character.
    text.remove_prefix(code_point->length);
  }
  return true;
}

}  // namespace

Result<std::string> CheckUserName(const std::string& name) {
  std::string trimmed(vp::TrimSpaces(name));
  const char* problem = nullptr;
  if (trimmed.empty()) {
    problem = "the user name is empty";
  } else if (trimmed.size() > kMaxUserNameBytes) {
    // The size counts bytes, not characters: 51 two-byte letters make 102 bytes and are refused.
    problem = "the user name is longer than 100 bytes";
  } else if (!IsPrintableUtf8(trimmed)) {
    problem = "the user name must be UTF-8 text without control characters";
  }
  if (problem != nullptr) return Error{Error::Kind::kInvalidArgument, problem};
  return trimmed;
}

static_assert(kMaxUserNameBytes == 100, "the message above names the limit");

}  // namespace vp::kit
