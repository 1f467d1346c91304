#pragma once
// 128-bit class, interface and library identifiers, written as
// "{3D402CEA-EAFE-4FAA-8593-6310553D0C7D}".

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vp {

class Guid {
 public:
  constexpr Guid() = default;

  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either case;
  // the braces are optional). nullopt for anything else.
  static constexpr std::optional<Guid> Parse(std::string_view text) {
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    if (text.size() != 36) return std::nullopt;
    Guid guid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        if (text[i] != '-') return std::nullopt;
        ++i;
        continue;
      }
      const int high = HexValue(text[i]);
      const int low = HexValue(text[i + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      guid.bytes_[byte++] = static_cast<std::uint8_t>(high * 16 + low);
      i += 2;
    }
    return guid;
  }

  // Upper case, with braces.
  std::string ToString() const;

  bool IsNull() const { return *this == Guid(); }

  friend constexpr bool operator==(const Guid&, const Guid&) = default;
  friend constexpr auto operator<=>(const Guid&, const Guid&) = default;

 private:
  static constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  std::array<std::uint8_t, 16> bytes_{};  // in the order of the text form
};

// A GUID constant checked at compile time: a malformed literal does not compile.
consteval Guid MakeGuid(std::string_view text) {
  const auto guid = Guid::Parse(text);
  if (!guid) throw "malformed GUID literal";
  return *guid;
}

}  // namespace vp
