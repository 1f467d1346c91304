/*
 * Turns strings and Variants into JSON text; JsonValue sends string values through JsonString,
 * which escapes them and replaces bytes that are not valid UTF-8.
 */
#include "vp/platform/json.h"

#include <array>
#include <cmath>

#include "vp/platform/text.h"

namespace vp {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace

std::string JsonString(std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out = "\"";
  while (!text.empty()) {
    const char c = text.front();
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          if (u < 0x20) {
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
          } else {
            out += c;
          }
      }
      text.remove_prefix(1);
      continue;
    }
    const auto code_point = DecodeUtf8(text);
    // Only one byte is dropped per failure, so decoding resumes at the next byte: the truncated
    // pair E2 82 yields two replacement characters.
    if (!code_point) {
      out += kReplacementCharacter;
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, code_point->length));
      text.remove_prefix(code_point->length);
    }
  }
  out += '"';
  return out;
}

std::string JsonValue(const Variant& value) {
  switch (value.type()) {
    case VarType::kEmpty: return "null";
    case VarType::kI4: return value.ToString();
    // JSON has no infinity or NaN, and FormatDouble would write them as words, so they become
    // null.
    case VarType::kR8: return std::isfinite(value.r8()) ? FormatDouble(value.r8()) : "null";
    case VarType::kBool: return value.boolean() ? "true" : "false";
    case VarType::kBstr: return JsonString(value.bstr());
  }
  return "null";
}

}  // namespace vp
