/*
 * Formats a Guid as braced uppercase hex in stored byte order, with dashes before bytes 4, 6, 8
 * and 10.
 */
#include "vp/platform/guid.h"

namespace vp {

std::string Guid::ToString() const {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text = "{";
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes_[i] >> 4];
    text += kDigits[bytes_[i] & 0x0F];
  }
  text += '}';
  return text;
}

}  // namespace vp
