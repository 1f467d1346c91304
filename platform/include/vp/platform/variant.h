#pragma once
// The automation variant: empty, 32-bit integer, double, Boolean or UTF-8
// string, with the conversions of COM's VariantChangeType.
//
// Conversions (ChangeType), independent of the C locale:
//
//   from \ to | long (I4)          | double (R8)     | Boolean          | string
//   ----------+--------------------+-----------------+------------------+---------------------
//   empty     | 0                  | 0.0             | false            | ""
//   long      | same               | exact           | != 0             | decimal
//   double    | rounded half to    | same            | != 0             | shortest text that
//             | even; overflow     |                 |                  | reads back the same
//             | outside 32 bits    |                 |                  |
//   Boolean   | -1 / 0             | -1.0 / 0.0      | same             | "-1" / "0"
//   string    | parsed as a number | parsed as a     | "true"/"false"   | same
//             | then as double     | number          | (any case) or a  |
//             |                    |                 | number != 0      |
//
// A string is parsed after trimming blanks (space, tab, CR, LF): an optional
// sign, digits with an optional fraction and exponent ("12", " -3 ", "1.5e3").
// Anything else (also "", "0x10", "inf", "12abc") is a type mismatch.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "vp/platform/status.h"

namespace vp {

// The numbers are COM's VARTYPE values.
enum class VarType : std::uint16_t { kEmpty = 0, kI4 = 3, kR8 = 5, kBstr = 8, kBool = 11 };

// "empty", "long", "double", "string", "Boolean".
std::string_view VarTypeName(VarType type);

// Automation Booleans as integers.
inline constexpr std::int32_t kVariantTrue = -1;
inline constexpr std::int32_t kVariantFalse = 0;

class Variant {
 public:
  Variant() = default;
  Variant(std::int32_t value) : value_(value) {}  // NOLINT: implicit like VARIANT's constructors
  Variant(double value) : value_(value) {}        // NOLINT
  Variant(std::string value) : value_(std::move(value)) {}  // NOLINT
  Variant(std::string_view value) : value_(std::string(value)) {}  // NOLINT
  Variant(const char* value) : value_(std::string(value)) {}  // NOLINT
  static Variant FromBool(bool value) {
    Variant v;
    v.value_ = value;
    return v;
  }

  VarType type() const;
  bool empty() const { return type() == VarType::kEmpty; }

  // The held value; each requires the variant to hold that type (checked by assert).
  std::int32_t i4() const;
  double r8() const;
  bool boolean() const;
  const std::string& bstr() const;

  // Converts to `to` as the table above says. On kTypeMismatch or kOverflow
  // `out` is left unchanged.
  Status ChangeType(VarType to, Variant& out) const;

  // The value as text (ChangeType to string, which always succeeds).
  std::string ToString() const;

  void swap(Variant& other) noexcept { value_.swap(other.value_); }

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  std::variant<std::monostate, std::int32_t, double, bool, std::string> value_;
};

// Shortest decimal text that reads back as the same double ("0.1", "1e+300",
// "-0", "inf", "nan"), from std::to_chars.
std::string FormatDouble(double value);

// Parses a whole string as a number (blanks around it allowed, see above).
// False for anything else, and for non-finite results.
bool ParseNumber(std::string_view text, double& value);

}  // namespace vp
