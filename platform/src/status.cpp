/*
 * Gives status codes their readable text and their fixed-width hex form, for use in error
 * messages.
 */
#include "vp/platform/status.h"

#include <array>
#include <charconv>
#include <utility>

namespace vp {
namespace {

// The size must match the number of rows: too small does not compile, and too large adds rows with
// a zero code and empty text. The texts are literals, so the views that StatusMessage returns stay
// valid.
constexpr std::array<std::pair<Status, std::string_view>, 25> kStatusMessages{{
    {Status::kOk, "success"},
    {Status::kFalse, "success (false)"},
    {Status::kNotImplemented, "not implemented"},
    {Status::kNoInterface, "the object does not support that interface"},
    {Status::kFail, "unspecified failure"},
    {Status::kFileNotFound, "file not found"},
    {Status::kPathNotFound, "path not found"},
    {Status::kAccessDenied, "access denied"},
    {Status::kOutOfMemory, "out of memory"},
    {Status::kInvalidArgument, "invalid argument"},
    {Status::kModuleNotFound, "the library could not be loaded"},
    {Status::kEntryPointNotFound, "the library lacks a required entry point"},
    {Status::kMemberNotFound, "member not found"},
    {Status::kTypeMismatch, "type mismatch"},
    {Status::kUnknownName, "unknown name"},
    {Status::kException, "the method failed with an exception"},
    {Status::kOverflow, "value out of range"},
    {Status::kBadParamCount, "wrong number of arguments"},
    {Status::kClassNotAvailable, "the library does not provide that class"},
    {Status::kRegistryRead, "the class registry could not be read"},
    {Status::kRegistryWrite, "the class registry could not be written"},
    {Status::kClassNotRegistered, "class not registered"},
    {Status::kInvalidClassString, "invalid class string (neither a registered ProgID nor a CLSID)"},
    {Status::kSelfRegTypeLib, "the type library could not be registered or unregistered"},
    {Status::kSelfRegClass, "the classes could not be registered or unregistered"},
}};

}  // namespace

std::string_view StatusMessage(Status status) {
  for (const auto& [code, text] : kStatusMessages) {
    if (code == status) return text;
  }
  // A code missing from the table still tells success from failure, by Succeeded.
  return Succeeded(status) ? "success" : "unknown error";
}

std::string StatusCode(std::uint32_t code) {
  std::array<char, 8> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), code, 16);
  (void)ec;  // 8 hex digits always fit a 32-bit value
  // to_chars writes no terminator and no leading zeros, so the string is built up to end and
  // padded on the left: 0x1F gives "1f", six zeros go in front, and the result is 0x0000001f.
  const std::string hex(digits.data(), end);
  return "0x" + std::string(8 - hex.size(), '0') + hex;
}

std::string StatusCode(Status status) { return StatusCode(static_cast<std::uint32_t>(status)); }

}  // namespace vp
