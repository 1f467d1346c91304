#pragma once
// JSON text for the scripting host's output.

#include <string>
#include <string_view>

#include "vp/platform/variant.h"

namespace vp {

// text as a JSON string with its quotes: '"' '\\' and control characters
// escaped (\n \r \t \b \f, others \u00XX); bytes that are not valid UTF-8
// become U+FFFD so that the output is always valid JSON.
std::string JsonString(std::string_view text);

// A variant as a JSON value: empty -> null, long -> integer, double -> the
// shortest text that reads back the same (non-finite -> null), Boolean ->
// true/false, string -> JsonString.
std::string JsonValue(const Variant& value);

}  // namespace vp
