/*
 * Converts and formats Variant, a value that is empty, a 32-bit integer, a double, a Boolean or a
 * string. ChangeType does the main work: it reads the current type, gets the value through the
 * matching accessor and builds a new Variant of the wanted type. Text bound for a number goes
 * through ParseNumber, and a double bound for an integer through DoubleToI4. A failed conversion
 * returns a status and leaves the output as it was.
 */
#include "vp/platform/variant.h"

#include <array>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "vp/platform/text.h"

namespace vp {
namespace {

// Rounds half to even, as VariantChangeType does; kOverflow outside 32 bits.
Status DoubleToI4(double value, std::int32_t& out) {
  // Must come first: NaN would pass both range comparisons below and reach a cast with undefined
  // behavior.
  if (!std::isfinite(value)) return Status::kOverflow;
  const double below = std::floor(value);
  const double fraction = value - below;
  double rounded = below;
  // An exact half moves up only from an odd floor: 2.5 stays at 2, 3.5 goes to 4, and -2.5 has the
  // floor -3 and becomes -2.
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
  // The check follows rounding, since 2147483647.5 rounds to 2147483648 and no longer fits.
  if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return Status::kOverflow;
  }
  out = static_cast<std::int32_t>(rounded);
  return Status::kOk;
}

std::string FormatI4(std::int32_t value) {
  std::array<char, 16> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;  // 16 characters hold every 32-bit value
  return std::string(buffer.data(), end);
}

}  // namespace

std::string_view VarTypeName(VarType type) {
  switch (type) {
    case VarType::kEmpty: return "empty";
    case VarType::kI4: return "long";
    case VarType::kR8: return "double";
    case VarType::kBstr: return "string";
    case VarType::kBool: return "Boolean";
  }
  return "unknown";
}

std::string FormatDouble(double value) {
  std::array<char, 32> buffer{};  // the longest shortest form is 24 characters
  // Without a format argument to_chars gives the shortest digits that read back as the same
  // double; infinity and NaN come out as words.
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  (void)ec;
  return std::string(buffer.data(), end);
}

bool ParseNumber(std::string_view text, double& value) {
  text = TrimAsciiBlanks(text);
  // from_chars takes only '-'; a leading '+' is dropped, and then no second sign may follow.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) ||
                        (text.front() == '-' && !plus) || text.front() == '.')) {
    return false;  // rejects "inf", "nan", "+-1"
  }
  double parsed = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed,
                                         std::chars_format::general);
  // The whole text must be used, so "12abc" fails, and so does "1e999" as out of range. The finite
  // test stops "-inf", which the check above lets through. value changes only on success.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

VarType Variant::type() const {
  // The numbers are positions in value_'s list of alternatives, so reordering that list means
  // changing this switch.
  switch (value_.index()) {
    case 1: return VarType::kI4;
    case 2: return VarType::kR8;
    case 3: return VarType::kBool;
    case 4: return VarType::kBstr;
    default: return VarType::kEmpty;
  }
}

std::int32_t Variant::i4() const {
  // The assert reports a wrong type in debug builds; with NDEBUG set, std::get still throws
  // std::bad_variant_access.
  assert(type() == VarType::kI4 && "Variant does not hold a long");
  return std::get<std::int32_t>(value_);
}

double Variant::r8() const {
  assert(type() == VarType::kR8 && "Variant does not hold a double");
  return std::get<double>(value_);
}

bool Variant::boolean() const {
  assert(type() == VarType::kBool && "Variant does not hold a Boolean");
  return std::get<bool>(value_);
}

const std::string& Variant::bstr() const {
  assert(type() == VarType::kBstr && "Variant does not hold a string");
  return std::get<std::string>(value_);
}

Status Variant::ChangeType(VarType to, Variant& out) const {
  // Same type is a plain copy, which is why the inner switches have nothing to do for their own
  // target type.
  if (to == type()) {
    out = *this;
    return Status::kOk;
  }
  switch (to) {
    case VarType::kEmpty:
      out = Variant();
      return Status::kOk;
    case VarType::kBstr:
      out = Variant(ToString());
      return Status::kOk;
    case VarType::kI4: {
      std::int32_t result = 0;
      switch (type()) {
        case VarType::kEmpty: break;
        case VarType::kR8:
          if (auto status = DoubleToI4(r8(), result); status != Status::kOk) return status;
          break;
        case VarType::kBool: result = boolean() ? kVariantTrue : kVariantFalse; break;
        case VarType::kBstr: {
          double number = 0.0;
          // " 2.5 " ends as 2 and "1e10" overflows; an empty string is a mismatch, unlike an empty
          // Variant, which gives 0.
          if (!ParseNumber(bstr(), number)) return Status::kTypeMismatch;
          if (auto status = DoubleToI4(number, result); status != Status::kOk) return status;
          break;
        }
        case VarType::kI4: break;  // handled above
      }
      out = Variant(result);
      return Status::kOk;
    }
    case VarType::kR8: {
      double result = 0.0;
      switch (type()) {
        case VarType::kEmpty: break;
        case VarType::kI4: result = i4(); break;
        case VarType::kBool: result = boolean() ? kVariantTrue : kVariantFalse; break;
        case VarType::kBstr:
          if (!ParseNumber(bstr(), result)) return Status::kTypeMismatch;
          break;
        case VarType::kR8: break;  // handled above
      }
      out = Variant(result);
      return Status::kOk;
    }
    case VarType::kBool: {
      bool result = false;
      switch (type()) {
        case VarType::kEmpty: break;
        case VarType::kI4: result = i4() != 0; break;
        case VarType::kR8: result = r8() != 0.0; break;
        case VarType::kBstr: {
          const auto text = TrimAsciiBlanks(bstr());
          double number = 0.0;
          // The words are tried before numbers, in any letter case; "0.0" is then false and "-3"
          // true.
          if (EqualsIgnoringAsciiCase(text, "true")) {
            result = true;
          } else if (EqualsIgnoringAsciiCase(text, "false")) {
            result = false;
          } else if (ParseNumber(text, number)) {
            result = number != 0.0;
          } else {
            return Status::kTypeMismatch;
          }
          break;
        }
        case VarType::kBool: break;  // handled above
      }
      out = FromBool(result);
      return Status::kOk;
    }
  }
  return Status::kTypeMismatch;
}

std::string Variant::ToString() const {
  switch (type()) {
    case VarType::kEmpty: return {};
    case VarType::kI4: return FormatI4(i4());
    case VarType::kR8: return FormatDouble(r8());
    // Booleans are written as their number, not as a word, so ParseNumber accepts the text.
    case VarType::kBool: return FormatI4(boolean() ? kVariantTrue : kVariantFalse);
    case VarType::kBstr: return bstr();
  }
  return {};
}

}  // namespace vp
