#pragma once
// Status codes of the component layer. The values are the HRESULTs that the
// same conditions have under COM, so that codes printed by the tools or
// returned by module entry points read the same as on the original platform
// (for example 0x80040154 "class not registered").

#include <cstdint>
#include <string>
#include <string_view>

namespace vp {

enum class Status : std::uint32_t {
  kOk = 0x00000000,
  kFalse = 0x00000001,               // success, answer "no" (DllCanUnloadNow)
  kNotImplemented = 0x80004001,
  kNoInterface = 0x80004002,
  kFail = 0x80004005,
  kFileNotFound = 0x80070002,
  kPathNotFound = 0x80070003,
  kAccessDenied = 0x80070005,
  kOutOfMemory = 0x8007000E,
  kInvalidArgument = 0x80070057,
  kModuleNotFound = 0x8007007E,      // the library file could not be loaded
  kEntryPointNotFound = 0x8007007F,  // the library lacks a required entry point
  kMemberNotFound = 0x80020003,      // no member with that DISPID
  kTypeMismatch = 0x80020005,
  kUnknownName = 0x80020006,         // no member with that name
  kException = 0x80020009,           // a method body failed unexpectedly
  kOverflow = 0x8002000A,
  kBadParamCount = 0x8002000E,
  kClassNotAvailable = 0x80040111,   // the module does not serve that CLSID
  kRegistryRead = 0x80040150,        // the class registry could not be read
  kRegistryWrite = 0x80040151,       // the class registry could not be written
  kClassNotRegistered = 0x80040154,
  kInvalidClassString = 0x800401F3,  // neither a known ProgID nor a CLSID
  kSelfRegTypeLib = 0x80040200,      // DllRegisterServer / DllUnregisterServer: type library step
  kSelfRegClass = 0x80040201,        // DllRegisterServer / DllUnregisterServer: class step
};

// Success codes have the top bit clear (kOk, kFalse).
constexpr bool Succeeded(Status status) { return (static_cast<std::uint32_t>(status) & 0x80000000u) == 0; }

// The short English description of status, e.g. "class not registered".
std::string_view StatusMessage(Status status);

// "0x80040154" (always 8 hex digits, lower case).
std::string StatusCode(Status status);
std::string StatusCode(std::uint32_t code);

}  // namespace vp
